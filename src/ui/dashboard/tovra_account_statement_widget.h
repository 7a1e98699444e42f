#pragma once

#include "tovra_validation.h"

#include "widgets/tovra_panel.h"
#include <QJsonValue>

#include <optional>

class QPushButton;
class QVBoxLayout;
class TovraCardList;
class TovraFlowLayout;
class TovraText;
struct TovraCard;

// The statement of the account's own ledger: the pay line, a total per transaction type (or the
// warning that one entry cannot be read), the notice, and one card per entry. The summary is
// this widget; the entries are cards of the list it is given, so twenty thousand of them scroll
// with the page without a widget each. It never calls the backend.
class TovraAccountStatement : public TovraPanel
{
    Q_OBJECT

public:
    TovraAccountStatement(TovraCardList *entries, QWidget *parent = nullptr);

    void show(bool hasPerson, const TovraRows &entries, const std::optional<QJsonValue> &payRate,
        const std::optional<QString> &wageType, const std::optional<QString> &error);
    // "طباعة الكشف": shown with the statement, it asks for a period and previews it for print.
    QPushButton *printButton() const { return _print; }
    // "طباعة قسيمة الأجر": the pay slip of a period, asked for the same way.
    QPushButton *printSlipButton() const { return _printSlip; }

private:
    TovraCardList *_entries;
    TovraText *_message; // no person / unavailable
    QWidget *_summary;
    TovraText *_payLine;
    TovraText *_empty;
    QWidget *_chips;
    TovraFlowLayout *_chipLayout;
    TovraText *_warning;
    TovraText *_balance; // once pay is posted for the person
    TovraText *_notice;
    QPushButton *_print;
    QPushButton *_printSlip;
};

// The card of one ledger entry: type and amount, then the reason and the date.
TovraCard tovraLedgerCard(const TovraRow &entry, qsizetype index);
