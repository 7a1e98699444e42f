#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a knob, its title beside it on the start side. It is
// a checkable button, so keyboards and screen readers treat it like a check box.
class TovraSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TovraSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
