/*
 * Lays out a statement panel once and then refills it from the values it is given: either a single
 * message, or a summary with pay line, totals, balance and notice. The constructor creates the
 * labels, buttons and chips; show() only sets texts and switches visibility, so the same widgets
 * serve one load after another. The ledger entries go to the card list passed in, which show()
 * fills or empties in step with the summary. Chips are found by position, so their order has to
 * agree with tovraLedgerEntryTypes() and with the computed totals.
 */
#include "tovra_account_statement_widget.h"

#include "tovra_account_statement.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_flow_layout.h"
#include "widgets/tovra_widgets.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A chip of one total: its text is composed from a label and an amount and stays as composed.
QLabel *chip(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(u"statement-total"_s);
    // Plain text keeps a character such as < in the composed text from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(12, 4, 12, 4);
    label->setStyleSheet(
        u"QLabel { border: 1px solid palette(mid); border-radius: 8px; background: palette(button); }"_s);
    return label;
}

} // namespace

// The card list is only remembered here, neither reparented nor added to this layout, so it must
// still exist whenever show() is called.
TovraAccountStatement::TovraAccountStatement(TovraCardList *entries, QWidget *parent)
    : TovraPanel(parent), _entries(entries)
{
    setObjectName(u"account-statement"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);

    _message = new TovraText(QString(), this);
    _message->setObjectName(u"statement-message"_s);
    _message->setWordWrap(true);
    layout->addWidget(_message);

    _summary = new QWidget(this);
    auto *summary = new QVBoxLayout(_summary);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(8);
    auto *heading = new TovraText(u"كشف الحركات المسجلة"_s, _summary);
    heading->setObjectName(u"statement-heading"_s);
    QFont large = heading->font();
    large.setPointSize(16);
    large.setBold(true);
    heading->setFont(large);
    auto *headingRow = new QHBoxLayout;
    headingRow->addWidget(heading, 1);
    // Both print buttons are children of _summary, so they disappear with it when there is no
    // statement to print.
    _print = new QPushButton(_summary);
    _print->setObjectName(u"statement-print"_s);
    tovraTranslatedText(_print, u"طباعة الكشف"_s);
    headingRow->addWidget(_print, 0, Qt::AlignVCenter);
    _printSlip = new QPushButton(_summary);
    _printSlip->setObjectName(u"statement-print-slip"_s);
    tovraTranslatedText(_printSlip, u"طباعة قسيمة الأجر"_s);
    headingRow->addWidget(_printSlip, 0, Qt::AlignVCenter);
    summary->addLayout(headingRow);
    _payLine = new TovraText(QString(), _summary);
    _payLine->setObjectName(u"statement-pay-line"_s);
    summary->addWidget(_payLine);
    // The sentence also says that having no recorded entries does not prove a zero balance.
    _empty = new TovraText(u"لا توجد حركات مسجلة لهذا الشخص. هذا لا يؤكد أن رصيده صفر."_s, _summary);
    _empty->setObjectName(u"statement-empty"_s);
    _empty->setWordWrap(true);
    summary->addWidget(_empty);
    _chips = new QWidget(_summary);
    _chips->setObjectName(u"statement-totals"_s);
    _chipLayout = new TovraFlowLayout(_chips, 8);
    // One empty chip per entry type, in the order of the type list. show() casts the layout's
    // items to QLabel by index, so nothing but chips may be added to this layout.
    for (qsizetype i = 0; i < tovraLedgerEntryTypes().size(); ++i)
        _chipLayout->addWidget(chip(QString(), _chips));
    summary->addWidget(_chips);
    _warning = new TovraText(u"توجد حركة بقيمة أو نوع غير معتمد؛ تعذر تأكيد الإجماليات."_s, _summary);
    _warning->setObjectName(u"statement-warning"_s);
    _warning->setWordWrap(true);
    _warning->setForegroundRole(QPalette::BrightText);
    summary->addWidget(_warning);
    _balance = new TovraText(QString(), _summary);
    _balance->setObjectName(u"statement-balance"_s);
    QFont bold = _balance->font();
    bold.setBold(true);
    _balance->setFont(bold);
    summary->addWidget(_balance);
    _notice = new TovraText(QString(), _summary);
    _notice->setObjectName(u"statement-notice"_s);
    _notice->setWordWrap(true);
    summary->addWidget(_notice);
    layout->addWidget(_summary);
}

// This overload hides QWidget::show() by name, so the call without arguments has to go through a
// QWidget pointer or qualifier.
void TovraAccountStatement::show(bool hasPerson, const TovraRows &entries,
    const std::optional<QJsonValue> &payRate, const std::optional<QString> &wageType,
    const std::optional<QString> &error)
{
    const TovraStatementState state = tovraStatementState(hasPerson, error);
    _message->setVisible(state != TovraStatementState::Shown);
    _summary->setVisible(state == TovraStatementState::Shown);
    if (state == TovraStatementState::NoPerson)
        _message->setSourceText(u"لا يوجد ملف شخص نشط مرتبط بحسابك لعرض كشفه."_s);
    if (state == TovraStatementState::Unavailable)
        _message->setSourceText(u"تعذر تحميل كشف الحساب. أعد تحديث البيانات للمحاولة."_s);
    if (state != TovraStatementState::Shown) {
        // Nothing of an earlier load remains under the message.
        _entries->setRecords(TovraRows());
        // The summary's labels keep their earlier texts, but they are hidden with it until a later
        // call reaches the code below.
        return;
    }

    _payLine->setSourceText(tovraPayLine(payRate, wageType));
    // One of three parts is shown: the empty note without entries, the chips when the totals are
    // confirmed, or the warning when they are not.
    const TovraStatementTotals totals = tovraStatementTotals(entries);
    _empty->setVisible(entries.isEmpty());
    _chips->setVisible(!entries.isEmpty() && totals.confirmed);
    _warning->setVisible(!entries.isEmpty() && !totals.confirmed);
    // Name, amount and chip share one index, so the totals may not outnumber the entry types.
    for (qsizetype i = 0; i < totals.totals.size(); ++i) {
        auto *label = static_cast<QLabel *>(_chipLayout->itemAt(int(i))->widget());
        label->setText(tovraTotalText(tovraLedgerEntryTypes().at(i).second, totals.totals.at(i).second));
    }
    const std::optional<TovraStatementBalance> balance = tovraStatementBalance(entries);
    _balance->setVisible(balance.has_value());
    if (balance)
        _balance->setSourceText(tovraBalanceText(*balance));
    _notice->setSourceText(tovraStatementNotice(balance));
    _entries->setRecords(entries);
}

TovraCard tovraLedgerCard(const TovraRow &entry, qsizetype)
{
    // Composed from a label, an amount, a reason and a date: shown as composed in both languages.
    TovraCard card;
    card.title = TovraCardText::data(tovraLedgerEntryTitle(entry));
    // An entry text "A\nB" becomes two subtitle lines; an empty text still gives one empty line.
    const QStringList lines = tovraLedgerEntryLines(entry).split(u'\n');
    for (const QString &line : lines)
        card.subtitle.append(TovraCardText::data(line));
    card.searchText = card.title.text;
    return card;
}
