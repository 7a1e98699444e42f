/*
 * Measures and draws one card as a stack of rows, and puts its action widget in the space left for
 * it. sizeHint adds up the heights, paint walks down the same stack while drawing, and
 * updateEditorGeometry walks it once more to find where the buttons go. A changed distance or
 * order therefore has to be changed in all three, or text and buttons drift apart. The view
 * supplies the heights of slot and action widgets through two callbacks, and line heights come
 * from a cache the three methods share.
 */
#include "tovra_card_delegate.h"

#include "tovra_localization_widgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

const TovraCard *cardOf(const QModelIndex &index)
{
    return TovraRowsModel::cardAt(index);
}

// Translation happens at each use, so a card keeps its source text and a language change needs no
// new card.
QString shownText(const QWidget *position, const TovraCardText &text)
{
    return text.translated ? tovraTranslate(position, text.text) : text.text;
}

// A chip row adds 6 + 26 = 32 pixels to a card, however many chips it has.
constexpr int chipHeight = 26;
constexpr int chipGap = 6;

QFont titleFont(QFont font)
{
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.08);
    return font;
}

} // namespace

TovraCardDelegate::TovraCardDelegate(QAbstractItemView *view, Make make, Update update)
    : TovraCellWidgets(view, std::move(make), std::move(update))
{ }

int TovraCardDelegate::_lineHeight(const QFont &font) const
{
    // The font is the key, so the title's bold copy gets an entry of its own. The 4 extra pixels
    // are the space between lines: a font 17 pixels high gives a line of 21.
    auto found = _lineHeights.constFind(font);
    if (found == _lineHeights.cend())
        found = _lineHeights.insert(font, QFontMetrics(font).height() + 4);
    return found.value();
}

QSize TovraCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // A row spans the viewport; the option's rectangle serves only when the option carries no item
    // view.
    const int width = view ? view->viewport()->width() : option.rect.width();
    const auto slot = TovraRowsModel::Slot(index.data(TovraRowsModel::SlotRole).toInt());
    // A slot row is exactly as high as its widget, with no padding or gap, and has no height while
    // the callback is unset.
    if (slot != TovraRowsModel::Slot::None)
        return { width, slotHeight ? slotHeight(slot) : 0 };
    const QFont font = option.font;
    // With a title line of 24 and text lines of 20, two subtitle lines and chips give 28 + 24 + 40
    // + 32 = 124; the callers add the gap of 8, which makes the row 132.
    const auto closedHeight = [&](int subtitleLines, bool chips) {
        return 2 * padding + _lineHeight(titleFont(font)) + subtitleLines * _lineHeight(font)
            + (chips ? chipGap + chipHeight : 0);
    };
    // A closed card of a list whose closed cards are alike is measured without composing it.
    const QVariant shape = index.data(TovraRowsModel::ClosedShapeRole);
    // The shape packs two facts into one number: twice the subtitle lines, plus one when there are
    // chips. 5 means two lines with chips, 4 means two lines without.
    if (shape.isValid())
        return { width, closedHeight(shape.toInt() / 2, shape.toInt() % 2 == 1) + gap };
    const TovraCard *card = cardOf(index);
    if (!card)
        return { width, 0 };
    int height = closedHeight(int(card->subtitle.size()), !card->chips.isEmpty());
    if (index.data(TovraRowsModel::OpenRole).toBool()) {
        height += 8 + int(card->details.size()) * _lineHeight(font);
        if (!card->actions.isEmpty()) {
            // The real row is measured when the view holds one, because its buttons decide the
            // height; until then actionRowHeight keeps the room.
            QWidget *row = actionRow ? actionRow(index) : nullptr;
            const int textWidth = width - 2 * padding - (card->icon ? iconSize + 12 : 0);
            height += row
                ? (row->hasHeightForWidth() ? row->heightForWidth(textWidth) : row->sizeHint().height())
                : actionRowHeight;
        }
        if (card->note) {
            const int textWidth = width - 2 * padding - (card->icon ? iconSize + 12 : 0);
            // The rectangle is tall enough that only its width limits the wrapping, and the floor
            // of 40 keeps that width positive in a very narrow view.
            const QRect bounds = QFontMetrics(font).boundingRect(
                QRect(0, 0, qMax(textWidth, 40), 10'000), Qt::TextWordWrap, card->note->text);
            height += 6 + bounds.height();
        }
    }
    return { width, height + gap };
}

void TovraCardDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TovraCard *card = cardOf(index);
    if (!card)
        return;
    const QWidget *view = option.widget;
    const QPalette &palette = option.palette;
    const bool rightToLeft = option.direction == Qt::RightToLeft;
    const bool open = index.data(TovraRowsModel::OpenRole).toBool();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Half the gap is left above and half below, so two neighbouring panels stand 4 + 4 = 8 pixels
    // apart.
    const QRectF panel = QRectF(option.rect).adjusted(1, gap / 2.0, -1, -gap / 2.0);
    QColor fill = palette.color(QPalette::AlternateBase);
    // Only a card that can be opened reacts to the pointer. A dark fill needs a stronger step
    // (130%) than a light one (104%) for the change to show.
    if (option.state & QStyle::State_MouseOver && card->openable())
        fill = fill.lighter(fill.lightness() < 128 ? 130 : 104);
    painter->setPen(QPen(palette.color(QPalette::Midlight), 1));
    painter->setBrush(fill);
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp
    // under antialiasing.
    painter->drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(panel.adjusted(1, 1, -1, -1), 13, 13);
    }

    QRect inner = panel.toRect().adjusted(padding, padding, -padding, -padding);
    if (card->icon) {
        // alignedRect mirrors AlignLeft by the layout direction, so the icon lands on the right in
        // a right-to-left view.
        const QRect iconRect = QStyle::alignedRect(
            option.direction, Qt::AlignTop | Qt::AlignLeft, QSize(iconSize, iconSize), inner);
        painter->drawPixmap(
            iconRect, tovraIconPixmap(*card->icon, iconSize, palette.color(QPalette::Highlight)));
        // The icon and its margin take 28 + 12 = 40 pixels from the start side, and everything
        // drawn later stays inside what remains.
        if (rightToLeft)
            inner.setRight(inner.right() - iconSize - 12);
        else
            inner.setLeft(inner.left() + iconSize + 12);
    }
    // Room for the arrow is taken from the title line alone; the lines below it use the full
    // width.
    const int indicator = card->openable() ? 22 : 0;
    // Absolute: the painter mirrors a relative alignment once more in a right-to-left view.
    const Qt::Alignment start
        = Qt::AlignVCenter | Qt::AlignAbsolute | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const int flags = int(start) | Qt::TextSingleLine;
    const auto drawLine = [&](const QFont &font, const QColor &color, const TovraCardText &text, int y,
                              int width) {
        const int height = _lineHeight(font);
        QRect line(inner.left(), y, width, height);
        // A line narrower than the inner area, such as the title beside the arrow, has to be
        // pushed to the right edge to begin at the start side.
        if (rightToLeft)
            line.moveRight(inner.right());
        painter->setFont(font);
        painter->setPen(color);
        // The text is cut after translation, since the translated text is the one that must fit.
        const QString shown = QFontMetrics(font).elidedText(shownText(view, text), Qt::ElideRight, width);
        painter->drawText(line, flags, shown);
        return height;
    };

    int y = inner.top();
    const QFont bold = titleFont(option.font);
    y += drawLine(bold, palette.color(QPalette::Text), card->title, y, inner.width() - indicator);
    if (indicator) {
        const QRect arrow = QStyle::alignedRect(
            option.direction, Qt::AlignTop | Qt::AlignRight, QSize(20, 20), inner.adjusted(0, 1, 0, 0));
        painter->drawPixmap(arrow,
            tovraIconPixmap(open ? TovraIcon::ExpandLess : TovraIcon::ExpandMore, 20,
                palette.color(QPalette::PlaceholderText)));
    }
    for (const TovraCardText &line : card->subtitle)
        y += drawLine(option.font, palette.color(QPalette::PlaceholderText), line, y, inner.width());

    if (!card->chips.isEmpty()) {
        y += chipGap;
        const QFontMetrics metrics(option.font);
        int x = rightToLeft ? inner.right() : inner.left();
        for (const TovraCardText &chip : card->chips) {
            const QString text = shownText(view, chip);
            // A text 50 pixels wide gets a chip of 74. A chip never exceeds the inner width; a
            // longer text is cut inside it.
            const int width = qMin(metrics.horizontalAdvance(text) + 24, inner.width());
            const int left = rightToLeft ? x - width : x;
            // The first chip that does not fit ends the row, and later ones are not tried even if
            // shorter. QRect::right() is one less than left plus width, hence the + 1: in an area
            // from 0 to 99, a chip at 30 may be 70 wide but not 71.
            if (rightToLeft ? left < inner.left() : left + width > inner.right() + 1)
                break;
            const QRectF box(left, y, width, chipHeight);
            painter->setPen(QPen(palette.color(QPalette::Mid), 1));
            painter->setBrush(palette.color(QPalette::Button));
            painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            painter->setPen(palette.color(QPalette::ButtonText));
            painter->setFont(option.font);
            painter->drawText(box, Qt::AlignCenter, metrics.elidedText(text, Qt::ElideRight, width - 16));
            x = rightToLeft ? left - chipGap : left + width + chipGap;
        }
        y += chipHeight;
    }

    if (open) {
        y += 8;
        for (const TovraCardText &line : card->details)
            y += drawLine(option.font, palette.color(QPalette::Text), line, y, inner.width());
        if (!card->actions.isEmpty()) {
            // Nothing is drawn here: y only skips the room that the action widget covers, chosen
            // as in sizeHint.
            QWidget *row = actionRow ? actionRow(index) : nullptr;
            y += row
                ? (row->hasHeightForWidth() ? row->heightForWidth(inner.width()) : row->sizeHint().height())
                : actionRowHeight;
        }
        if (card->note) {
            y += 6;
            painter->setFont(option.font);
            painter->setPen(palette.color(QPalette::PlaceholderText));
            // Vertical centring is removed so the wrapped note starts right under the actions,
            // while the absolute horizontal side is kept.
            painter->drawText(QRect(inner.left(), y, inner.width(), inner.bottom() - y + padding),
                int(start & ~Qt::AlignVCenter) | Qt::AlignTop | Qt::TextWordWrap,
                shownText(view, *card->note));
        }
    }
    painter->restore();
}

void TovraCardDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The only editors are the action rows of opened cards: they sit under the detail lines.
    const TovraCard *card = cardOf(index);
    // With no card there is no stack to measure, so the widget fills the cell.
    if (!card) {
        editor->setGeometry(option.rect);
        return;
    }
    const QFont font = option.font;
    // These are paint's insets in whole numbers: 1 + 14 = 15 at the sides and 4 + 14 = 18 at the
    // top.
    QRect inner = option.rect.adjusted(1 + padding, gap / 2 + padding, -1 - padding, -gap / 2 - padding);
    if (card->icon) {
        if (option.direction == Qt::RightToLeft)
            inner.setRight(inner.right() - iconSize - 12);
        else
            inner.setLeft(inner.left() + iconSize + 12);
    }
    // With a title line of 24, text lines of 20, two subtitle lines, chips and three details, the
    // buttons start 18 + 24 + 40 + 32 + 8 + 60 = 182 pixels below the row's top.
    int y = inner.top() + _lineHeight(titleFont(font)) + int(card->subtitle.size()) * _lineHeight(font);
    if (!card->chips.isEmpty())
        y += chipGap + chipHeight;
    y += 8 + int(card->details.size()) * _lineHeight(font);
    const int height
        = editor->hasHeightForWidth() ? editor->heightForWidth(inner.width()) : editor->sizeHint().height();
    editor->setGeometry(inner.left(), y, inner.width(), height);
}
