#pragma once

#include <QPushButton>

// The filled button of a page or dialog's main action: a rounded pill in the primary colour
// with its icon and text in the colour on primary, painted from the palette, so it follows
// the theme without a style sheet.
class TovraFilledButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TovraFilledButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
