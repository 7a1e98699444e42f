/*
 * Small pieces the pay tabs build on: they turn a failure into a text or into the question of
 * sending again, make read-only tables, and keep dates and signed numbers readable in a
 * right-to-left page. For a table they work together: tovraPayTable makes the view,
 * tovraPayHeadings names the model's columns and tovraPayCell makes the items of its rows. The
 * functions share no state.
 */
#include "tovra_pay_parts.h"

#include "tovra_await.h"
#include "tovra_errors.h"
#include "tovra_localization.h"
#include "tovra_localization_widgets.h"
#include "tovra_pay.h"
#include "widgets/tovra_widgets.h"

#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QUuid>

using namespace Qt::StringLiterals;

QString tovraPayFailureText(const std::exception_ptr &failure)
{
    try {
        // Rethrowing is how the type behind an exception_ptr is reached, so `failure` must not be
        // null. A refusal without a known text, like any other type, goes on to the general
        // message below.
        std::rethrow_exception(failure);
    } catch (const DatabaseError &refused) {
        if (const std::optional<QString> text = tovraPayRefusalText(refused.message()))
            return *text;
    } catch (...) { }
    return u"تعذر الحفظ: "_s + tovraIsolated(tovraFailureText(failure));
}

bool tovraPayAnswerLost(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError &) {
        return true;
    } catch (...) {
        return false;
    }
}

QTableView *tovraPayTable(const QString &name, const QString &arabicName, QWidget *parent)
{
    auto *table = new QTableView(parent);
    table->setObjectName(name);
    tovraTranslatedAccessibleName(table, arabicName);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().lineSpacing() + 16);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setMinimumSectionSize(64);
    return table;
}

void tovraPayHeadings(QStandardItemModel *model, QWidget *position, const QStringList &arabic)
{
    // Captured by value, because the locale reader may run this after the call has returned. The
    // model must live as long as `position`.
    const auto show = [model, position, arabic] {
        QStringList shown;
        for (const QString &heading : arabic)
            shown.append(tovraTranslate(position, heading));
        model->setHorizontalHeaderLabels(shown);
    };
    new TovraLocaleReader(position, show);
    show();
}

QStandardItem *tovraPayCell(const QString &text, bool number)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    if (number)
        item->setTextAlignment(Qt::AlignVCenter | Qt::AlignTrailing);
    return item;
}

QLabel *tovraPayFieldLabel(QWidget *field, const QString &label)
{
    return tovraFieldLabel(field, label);
}

QString tovraPayNewId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TovraPayDateEdit::TovraPayDateEdit(const QDate &day, QWidget *parent) : QDateEdit(day, parent)
{
    setLocale(QLocale(QLocale::English));
    setLayoutDirection(Qt::LeftToRight);
    setCalendarPopup(true);
    setDisplayFormat(u"yyyy-MM-dd"_s);
}

bool TovraPayDateEdit::focusNextPrevChild(bool next)
{
    return QWidget::focusNextPrevChild(next);
}

void TovraPayNumberDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The alignment is mirrored while the option still has the view's direction: in a
    // right-to-left view a trailing number becomes left-aligned. With the direction forced first,
    // it would land on the right.
    option->displayAlignment = QStyle::visualAlignment(option->direction, option->displayAlignment);
    option->direction = Qt::LeftToRight;
}

QString tovraPayLeftToRight(const QString &text)
{
    // U+2066 and U+2069 open and close a left-to-right isolate. They become part of the string, so
    // the result is for display, not for sending or parsing.
    return QChar(0x2066) + text + QChar(0x2069);
}
