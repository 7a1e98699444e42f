#pragma once

#include "tovra_pay.h"
#include "widgets/tovra_sheet.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>

#include <QCoro/QCoroTask>

#include <functional>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;

using TovraPayRpc = std::function<QCoro::Task<QJsonValue>(QString procedure, QJsonObject parameters)>;

// Asks before a run is posted: the period, the site, how many people and the total. Its result
// is true when the user confirms.
class TovraPayPostSheet : public TovraSheet
{
    Q_OBJECT

public:
    TovraPayPostSheet(QWidget *owner, const TovraPayRun &run, const QString &siteName);
};

// Records one entry of a person's ledger, or the reversal of one (then only its reason is
// asked). It saves itself under a client-made id that it keeps until the server confirmed the
// entry: after a lost answer it stays open with its values and saving again sends the same id.
// Its result is true once the entry is recorded.
class TovraLedgerEntrySheet : public TovraSheet
{
    Q_OBJECT

public:
    TovraLedgerEntrySheet(QWidget *owner, TovraPayRpc rpc, QString personId, const QString &personName,
        const QDate &today, std::optional<TovraLedgerLine> reversed = std::nullopt);

    // The id the entry is sent under; empty before the first save.
    const QString &entryId() const { return _entryId; }

private:
    QCoro::Task<> _save();
    // The arguments of the call, or none with the error line set.
    std::optional<QJsonObject> _arguments();
    void _setFieldsEnabled(bool enabled);

    TovraPayRpc _rpc;
    QString _personId;
    std::optional<TovraLedgerLine> _reversed;
    QString _entryId;
    QComboBox *_type = nullptr;
    QLineEdit *_amount = nullptr;
    QDateEdit *_day = nullptr;
    QLineEdit *_reason = nullptr;
    QPushButton *_saveButton = nullptr;
};

// Sets a person's pay rate from a day on (a rate already set for that day is replaced), after
// the rates it had and since when. Its result is true once the server holds it.
class TovraPayRateSheet : public TovraSheet
{
    Q_OBJECT

public:
    struct Rate
    {
        QDate from;
        QString rate;
    };
    TovraPayRateSheet(QWidget *owner, TovraPayRpc rpc, QString personId, const QString &personName,
        const QDate &today, const QList<Rate> &history);

private:
    QCoro::Task<> _save();

    TovraPayRpc _rpc;
    QString _personId;
    QLineEdit *_rate = nullptr;
    QDateEdit *_from = nullptr;
    QPushButton *_saveButton = nullptr;
};
