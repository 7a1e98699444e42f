#pragma once

#include <QKeySequence>

#include <QLabel>
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

// A button whose label is the translated Arabic text, translated again when the language changes.
void tovraTranslatedText(QAbstractButton *button, const QString &arabicText);
// A tooltip shown translated, translated again when the language changes.
void tovraTranslatedToolTip(QWidget *widget, const QString &arabicText, const QKeySequence &shortcut = {});

// `text` laid out in at most `maxLines` lines of `width` at `font`; the last line ends in an
// ellipsis when the text does not fit.
QString tovraElidedLines(const QString &text, const QFont &font, int width, int maxLines);

// A label for a data value (a name, an address): shown exactly as typed, never translated,
// cut with an ellipsis after `maxLines` lines at the label's width. The full text is its tooltip
// and its accessible name.
class TovraElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TovraElidedLabel(int maxLines = 1, QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return _full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _show();

    QString _full;
    int _maxLines;
};

// The name a screen reader says for a control without a text of its own, translated like a
// tooltip.
void tovraTranslatedAccessibleName(QWidget *widget, const QString &arabicText);
// A label for a field of a form, its buddy the field, so that a screen reader names the field by
// it; the Arabic text is translated again when the language changes.
QLabel *tovraFieldLabel(QWidget *field, const QString &arabicLabel);
// Gives screen readers the program's own accessible interfaces: sheets as dialogs, a window
// with a sheet open offering only the sheet, and the widgets inside item views. Run before
// the first window is shown.
void tovraInstallAccessibility();
