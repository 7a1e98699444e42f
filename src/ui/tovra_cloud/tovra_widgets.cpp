/*
 * Puts translated text on a widget and leaves a reader there to renew it.
 */
#include "tovra_widgets.h"

#include "tovra_localization_widgets.h"

#include <QAbstractButton>
#include <QPointer>

void tovraTranslatedText(QAbstractButton *button, const QString &arabicText)
{
    // Set directly because constructing a reader does not call its refresh.
    button->setText(tovraTranslate(button, arabicText));
    new TovraLocaleReader(
        button, [button, arabicText] { button->setText(tovraTranslate(button, arabicText)); });
}

void tovraTranslatedToolTip(QWidget *widget, const QString &arabicText)
{
    widget->setToolTip(tovraTranslate(widget, arabicText));
    // The widget owns the reader, so the captured pointer stays valid.
    new TovraLocaleReader(
        widget, [widget, arabicText] { widget->setToolTip(tovraTranslate(widget, arabicText)); });
}
