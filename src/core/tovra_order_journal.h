#pragma once

#include "tovra_preferences.h"
#include "tovra_validation.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Makes sending a manufacturing order safe to repeat. The client picks the order's row id
// itself and keeps the whole attempt on the device before anything is sent; it inserts only
// when no row of that id exists, reads the row back, and forgets the attempt only once the
// server holds exactly that order. A retry after a lost answer completes the same order.

// JSON whose objects keep their keys in the order written and whose numbers keep apart
// integers and reals, so a payload goes out as "id", "created_by", ... with 120.0 for a whole
// length. Qt's JSON types sort keys and print a whole real without its fraction.
using TovraJson = nlohmann::ordered_json;

// One size as the record that is stored and sent: stone, finish, length_cm, width_cm (reals)
// and qty (an integer), in that order.
TovraJson tovraOrderLineJson(const TovraOrderLine &line);
TovraJson tovraOrderLinesJson(const QList<TovraOrderLine> &lines);

// A value as the backend client decoded it. Qt's reader already turned a whole real such as
// 120.0 into an integer; rows are only compared through _canonical, where the two are alike.
TovraJson tovraJson(const QJsonValue &value);

// How a stored value reads in a field: a text as it is, an integer by its digits, a real with
// its fraction (120.0), anything else as compact JSON, null as an empty text.
QString tovraJsonText(const TovraJson &value);

// One pending attempt.
struct TovraOrderDraft
{
    QString id;
    QString createdBy;
    QString projectId;
    QString priority; // normal, urgent or emergency
    TovraJson lines; // an array of line records, exactly as written or stored

    // The row to insert: id, created_by, project_id, priority, lines, in that order.
    TovraJson payload() const;
    // The payload as compact UTF-8 JSON, the bytes that are sent.
    QByteArray payloadBytes() const;
    // True when a row read from the server holds exactly this attempt. Only the five payload
    // keys count; key order and 120 against 120.0 do not.
    bool matches(const QJsonObject &row) const;
    // True when these equal the attempt's project, priority and lines; account and id aside.
    bool matchesInput(
        const QString &projectId, const QString &priority, const QList<TovraOrderLine> &lines) const;
};

// Where pending attempts are kept: texts by key. write and remove fail with the journal's
// texts when the store reports that nothing changed.
class TovraOrderStorage
{
public:
    virtual ~TovraOrderStorage() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Pending attempts in the device preference store, beside the appearance, language and sound.
class TovraPreferencesOrderStorage : public TovraOrderStorage
{
public:
    explicit TovraPreferencesOrderStorage(TovraPreferences &preferences) : _preferences(preferences) { }
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    TovraPreferences &_preferences;
};

// The journal of one signed-in account, built for each new-order action.
class TovraOrderJournal
{
public:
    // Inserts the payload bytes into tovra_manufacturing_orders, unchanged; completes or fails.
    using Insert = std::function<QCoro::Task<>(QByteArray payload)>;
    // The account's order row of that id, or none; never a row of another id.
    using Fetch = std::function<QCoro::Task<std::optional<QJsonObject>>(QString id)>;
    using NewId = std::function<QString()>;

    // The storage must outlive every submit of the journal (the program's preference store
    // lives as long as the application shell); the operations are kept by the journal.
    TovraOrderJournal(QString userId, TovraOrderStorage &storage, Insert insert, Fetch fetch,
        NewId newId = &TovraOrderJournal::_uuid);

    // "tovra.pending_order.v1." followed by the account id.
    QString key() const;
    // The stored attempt, or none. A record that fails any check raises the unreadable text
    // and stays as it is.
    QCoro::Task<std::optional<TovraOrderDraft>> load();
    // Completes once the order is confirmed on the server; fails otherwise, keeping the attempt.
    QCoro::Task<> submit(QString projectId, QString priority, QList<TovraOrderLine> lines);
    bool submitting() const { return _state->_submitting; }
    // The id of the order the last submit confirmed, or empty before any.
    QString confirmed() const { return _state->_confirmed; }
    // What became of an attempt the user asked to discard.
    enum class Discarded {
        Forgotten, // the server holds no row of its id; the device no longer keeps it
        Sent, // the server holds exactly that order after all; it counts as confirmed
    };
    // Forgets the stored attempt once a read found no row of its id on the server. A row found
    // that holds the attempt confirms it instead; a row that differs, or no answer, fails and
    // keeps the attempt.
    QCoro::Task<Discarded> discard();

    // A random version 4 UUID from the system's secure source, lower-case.
    static QString _uuid();
    // The JSON text two values compare by: keys sorted by UTF-16 code units at every level,
    // every finite whole number as an integer (120.0 and 120 alike), compact.
    static QString _canonical(const TovraJson &value);

private:
    // Everything a running submit touches lives here and is shared with it, so a journal that
    // its screen drops in the middle of a submit leaves that submit valid state to finish with.
    struct State
    {
        QString userId;
        TovraOrderStorage *storage;
        Insert insert;
        Fetch fetch;
        NewId newId;
        bool _submitting = false;
        QString _confirmed;
        // The unconfirmed attempt this journal last loaded or wrote. Another journal of the
        // account (a second window) may confirm it and remove the record; a re-check here then
        // finds no record and must finish that attempt, not start a second order.
        std::optional<TovraOrderDraft> _seen;
    };

    static QCoro::Task<std::optional<TovraOrderDraft>> _load(std::shared_ptr<State> state);
    static QCoro::Task<> _submit(
        std::shared_ptr<State> state, QString projectId, QString priority, QList<TovraOrderLine> lines);
    static QCoro::Task<Discarded> _discard(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};

// Builds the journal's two backend operations the way the orders page hands them in: each
// first asks who is signed in now and, unless it is still the journal's account, fails with
// "تغير الحساب" without touching the backend.
TovraOrderJournal::Insert tovraAccountCheckedInsert(
    QString userId, std::function<std::optional<QString>()> signedInUser, TovraOrderJournal::Insert insert);
TovraOrderJournal::Fetch tovraAccountCheckedFetch(
    QString userId, std::function<std::optional<QString>()> signedInUser, TovraOrderJournal::Fetch fetch);

// What the order dialog tells the user when a submit fails.
enum class TovraOrderFailure {
    LineLimit, // the server refused the lines by the check constraint: it still allows only 20
    Refused, // any other refusal of the table interface
    Unconfirmed, // no answer, an account change, or the journal's own failure
};
TovraOrderFailure tovraOrderFailure(const std::exception_ptr &failure);
QString tovraOrderFailureText(TovraOrderFailure failure);
inline QString tovraOrderFailureText(const std::exception_ptr &failure)
{
    return tovraOrderFailureText(tovraOrderFailure(failure));
}
