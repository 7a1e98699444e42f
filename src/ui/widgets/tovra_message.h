#pragma once

#include <QFrame>
#include <QPointer>
#include <QTimer>

class TovraText;

// Shows `arabicText`, translated for the language at `position`, in the message bar at the
// bottom of position's top-level window. A window has one bar: a new message replaces the
// one shown, and the bar hides itself a few seconds after the last message. This is how
// screens report the outcome of an action outside dialogs.
void tovraMessage(QWidget *position, const QString &arabicText);

// The bar itself, named "tovra-message-bar"; its text label is "tovra-message-text".
class TovraMessageBar : public QFrame
{
    Q_OBJECT

public:
    static constexpr int shownMilliseconds = 4000;

    explicit TovraMessageBar(QWidget *window);

    // The bar of a window, made on first use.
    static TovraMessageBar *of(QWidget *window);

    void show(const QString &arabicText);
    QString sourceText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _place();

    TovraText *_text;
    QTimer _timer;
};
