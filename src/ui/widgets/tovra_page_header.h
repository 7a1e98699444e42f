#pragma once

#include <QWidget>

#include <functional>

class QPushButton;
class TovraText;

// The title row of a page: the title in large bold type (23 points) and, when the page offers
// one, a filled button with a plus icon that runs `add`. The title is named "page-title", the
// button "page-add".
class TovraPageHeader : public QWidget
{
    Q_OBJECT

public:
    TovraPageHeader(const QString &title, QWidget *parent = nullptr);
    TovraPageHeader(
        const QString &title, const QString &button, std::function<void()> add, QWidget *parent = nullptr);

    void setTitle(const QString &arabicTitle);
    QString title() const;
    // Shows or hides the add button (pages offer it only to some roles).
    void setAddVisible(bool visible);
    QPushButton *addButton() const { return _add; }

private:
    TovraText *_title;
    QPushButton *_add = nullptr;
};
