#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

// A button whose label is the translated Arabic text, translated again when the language changes.
void tovraTranslatedText(QAbstractButton *button, const QString &arabicText);
// A tooltip shown translated, translated again when the language changes.
void tovraTranslatedToolTip(QWidget *widget, const QString &arabicText);
