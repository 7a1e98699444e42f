#pragma once

#include <QLayout>
#include <QList>

// Lays its items side by side from the start side and wraps to a new line when the width runs
// out, like words in a paragraph. Follows the layout direction.
class TovraFlowLayout : public QLayout
{
public:
    explicit TovraFlowLayout(QWidget *parent = nullptr, int spacing = 12);
    ~TovraFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _layOut(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect &rect) override;

private:
    int _layOut(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    int _gap;
};
