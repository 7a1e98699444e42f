#pragma once

#include <QWidget>

// A card made of widgets: the same rounded translucent panel the card delegate paints, so
// forms and summaries read over the marble like the cards of a list.
class TovraPanel : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
};
