/*
 * Keeps the visible texts, tooltips and accessible names of widgets in step with the interface
 * language, and cuts long data values to the lines a label has. The Arabic source of each
 * translated text is stored as a dynamic property on its widget, and one locale reader per
 * property translates it again from there. Elided labels stay outside that path: they keep the
 * full value and work out the shown lines again whenever the text or the size changes.
 */
#include "tovra_widgets.h"

#include "tovra_localization_widgets.h"
#include "widgets/tovra_sheet.h"
#include "widgets/tovra_view_accessible.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QTextLayout>

namespace {

// One reader per widget and kind of text: a later call only changes the Arabic source, so a
// button whose label changes with its state does not collect readers.
void translated(QWidget *widget, const char *property, const QString &arabicText,
    void (*apply)(QWidget *, const QString &))
{
    // Asked before the property is set below: afterwards it is valid even for an empty text, and
    // no reader would ever be made.
    const bool reading = widget->property(property).isValid();
    widget->setProperty(property, arabicText);
    apply(widget, tovraTranslate(widget, arabicText));
    if (reading)
        return;
    // The reader takes the source from the property at the time it runs, so it applies the latest
    // text. It keeps the `property` pointer itself, so callers must pass a string that lives as
    // long as the program, such as a literal.
    new TovraLocaleReader(widget, [widget, property, apply] {
        apply(widget, tovraTranslate(widget, widget->property(property).toString()));
    });
}

} // namespace

void tovraTranslatedText(QAbstractButton *button, const QString &arabicText)
{
    translated(button, "tovraTextSource", arabicText,
        [](QWidget *widget, const QString &text) { static_cast<QAbstractButton *>(widget)->setText(text); });
}

void tovraTranslatedToolTip(QWidget *widget, const QString &arabicText, const QKeySequence &shortcut)
{
    // Stored before translated() runs, because that applies the tooltip at once and its function,
    // which captures nothing, can only find the shortcut on the widget.
    widget->setProperty("tovraToolTipShortcut", shortcut.toString(QKeySequence::PortableText));
    translated(widget, "tovraToolTipSource", arabicText, [](QWidget *target, const QString &text) {
        // An icon-only button is known by its tooltip to screen readers and GUI checks, without
        // the shortcut, which they read apart.
        auto *button = qobject_cast<QAbstractButton *>(target);
        // A name set elsewhere is kept. The name is replaced only when it is empty or came from
        // the previous tooltip: "Save" beside "Save" or "Save (Ctrl+S)" follows the new text. The
        // old tooltip is needed for this, so setToolTip() comes last.
        if (button && button->text().isEmpty()
            && (button->accessibleName().isEmpty() || button->accessibleName() == button->toolTip()
                || button->toolTip().startsWith(button->accessibleName() + QStringLiteral(" ("))))
            button->setAccessibleName(text);
        const QKeySequence keys(
            target->property("tovraToolTipShortcut").toString(), QKeySequence::PortableText);
        // Key names read left to right in either language.
        target->setToolTip(keys.isEmpty() ? text
                                          : text + QStringLiteral(" (") + QChar(0x2066)
                    + keys.toString(QKeySequence::NativeText) + QChar(0x2069) + QLatin1Char(')'));
    });
}

QString tovraElidedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    if (width <= 0 || maxLines <= 0)
        return {};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 2, the first line is added whole below and the second arrives here with
        // all the remaining text. With maxLines 1 this happens on the first pass.
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the rest of the text, cut to fit.
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join(u'\n');
}

TovraElidedLabel::TovraElidedLabel(int maxLines, QWidget *parent) : QLabel(parent), _maxLines(maxLines)
{
    // Data is shown as typed, so markup in a value must not be interpreted. The ignored width
    // keeps a long value from widening the layout.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tovraAlignToLayout(this);
}

void TovraElidedLabel::setFullText(const QString &text)
{
    _full = text;
    setToolTip(text);
    setAccessibleName(text);
    _show();
}

QSize TovraElidedLabel::minimumSizeHint() const
{
    return { 0, QLabel::minimumSizeHint().height() };
}

void TovraElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    _show();
}

void TovraElidedLabel::_show()
{
    // Cut from the full text, not from what is shown, so a wider label gets its words back. The
    // width is at least 1 because tovraElidedLines() returns nothing for 0.
    const QString shown = tovraElidedLines(_full, font(), qMax(contentsRect().width(), 1), _maxLines);
    if (shown != text())
        setText(shown);
}

void tovraTranslatedAccessibleName(QWidget *widget, const QString &arabicText)
{
    translated(widget, "tovraAccessibleSource", arabicText,
        [](QWidget *target, const QString &text) { target->setAccessibleName(text); });
}

void tovraInstallAccessibility()
{
    TovraSheet::installAccessibility();
    TovraViewAccessible::install();
}

QLabel *tovraFieldLabel(QWidget *field, const QString &arabicLabel)
{
    // The label becomes a sibling of the field, so the field needs its parent before this call.
    auto *shown = new QLabel(field->parentWidget());
    shown->setBuddy(field);
    (new TovraFieldDecorator(field, shown))->setDecoration({ arabicLabel, {}, {}, {} });
    return shown;
}
