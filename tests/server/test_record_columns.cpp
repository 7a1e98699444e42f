// The records' descriptions (tovra_records.h) against the server they are read from: every column
// a record asks for is one the server lets a signed-in account read, and the workspace digest
// the record names moves when any of its columns changes. A list the step after an order change
// keeps because its digest stood still then holds what a read would give; a column added to a
// record but not to the digest would go stale there without a word.
//
// The changes run straight on the database, each in a transaction that is rolled back, with the
// digest asked for inside it the way the REST service runs the call: in the API role, with the
// owner's claims, so row security shows it every row.

#include "server_fixture.h"
#include "tovra_records.h"
#include "tovra_test_accounts.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

using namespace ServerFixture;

namespace {

struct Described
{
    QString table;
    QStringList columns; // every column asked for, those read apart included
    QString digestKey;
};

template <typename Record> Described describedOf()
{
    Described described{ Record::table, {}, Record::digestKey };
    for (const TovraColumn<Record> &column : Record::described)
        described.columns.append(column.name);
    return described;
}

const QList<Described> records{ describedOf<TovraEntityRecord>(), describedOf<TovraCustomerRecord>(),
    describedOf<TovraPersonRecord>(), describedOf<TovraProjectRecord>(), describedOf<TovraOrderRecord>() };

// One transaction on a connection of its own, rolled back when it ends.
class Transaction
{
public:
    Transaction() : _db(TovraTestAccounts::database(u"tovra-record-columns"_s))
    {
        if (!_db.transaction())
            qFatal("cannot begin: %s", qPrintable(_db.lastError().text()));
    }
    ~Transaction() { _db.rollback(); }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // The first column of the first row, or the error's text in `error`.
    QVariant run(const QString &statement, const QVariantList &values = {}, QString *error = nullptr,
        int *affected = nullptr)
    {
        QSqlQuery query(_db);
        // Only a statement with values is prepared: the driver prepares by name, which takes no
        // utility statement (set, savepoint).
        bool ok = values.isEmpty() ? query.exec(statement) : query.prepare(statement);
        if (ok && !values.isEmpty()) {
            for (const QVariant &value : values)
                query.addBindValue(value);
            ok = query.exec();
        }
        if (!ok) {
            if (!error)
                qFatal("%s failed: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            *error = query.lastError().databaseText();
            return {};
        }
        if (affected)
            *affected = query.numRowsAffected();
        return query.next() ? query.value(0) : QVariant();
    }

    QString identifier(const QString &name) const
    {
        return _db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
    }

    // The digest's value under `key` as an account of these claims is given it.
    QVariant digest(const QJsonObject &claims, const QString &key)
    {
        run(u"set local role authenticated"_s);
        run(u"select set_config('request.jwt.claims', ?, true)"_s,
            { QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact)) });
        const QVariant value = run(u"select public.tovra_workspace_digest() ->> ?"_s, { key });
        run(u"reset role"_s);
        return value;
    }

private:
    QSqlDatabase _db;
};

} // namespace

class TestRecordColumns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        requireBackend();
        const QString accessToken = token(u"owner"_s);
        QVERIFY(!accessToken.isEmpty());
        _owner = claimsOf(accessToken);
    }

    // Each column a record asks for exists and is granted to signed-in accounts: a read of one
    // that is not fails the whole list.
    void columnsAreGranted_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        for (const Described &record : records)
            QTest::newRow(qPrintable(record.table)) << record.table << record.columns;
    }

    void columnsAreGranted()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        const QStringList granted
            = sql(u"select coalesce(string_agg(column_name::text, ','), '') from information_schema.columns "
                  u"where table_schema = 'public' and table_name = ? and has_column_privilege("
                  u"'authenticated', format('%I.%I', table_schema, table_name), column_name, 'SELECT')"_s,
                { table })
                  .toString()
                  .split(u',', Qt::SkipEmptyParts);
        QStringList missing;
        for (const QString &column : columns) {
            if (!granted.contains(column))
                missing.append(column);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(u"not granted to authenticated: "_s + missing.join(u", "_s)));
    }

    // A change of any column of a digested record moves the record's digest.
    void digestCoversEveryColumn_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("digestKey");
        for (const Described &record : records) {
            if (record.digestKey.isEmpty())
                continue;
            for (const QString &column : record.columns)
                QTest::newRow(qPrintable(record.table + u'.' + column))
                    << record.table << column << record.digestKey;
        }
    }

    void digestCoversEveryColumn()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, digestKey);
        Transaction transaction;
        const QString target
            = transaction.run(u"select min(id::text) from public.%1"_s.arg(transaction.identifier(table)))
                  .toString();
        QVERIFY2(!QUuid::fromString(target).isNull(), "the table holds no row");
        const QVariant before = transaction.digest(_owner, digestKey);
        QVERIFY2(!before.isNull(), "the digest has no such key");
        QVERIFY2(
            changeColumn(transaction, table, column, target), "no other value could be stored in the column");
        QVERIFY2(transaction.digest(_owner, digestKey) != before,
            qPrintable(u"the digest's \"%1\" stays the same when %2 changes"_s.arg(digestKey, column)));
    }

private:
    // Stores another value in the column of one row: another row's value where constraints
    // allow it (a reference, a value of a set), else one made from the value held (a unique code,
    // a date, a time). A key other rows refer to is changed with their references unchecked.
    static bool changeColumn(
        Transaction &transaction, const QString &table, const QString &column, const QString &id)
    {
        const QString c = transaction.identifier(column);
        const QString t = u"public."_s + transaction.identifier(table);
        const QStringList values{
            u"(select o.{c} from {t} o where o.{c} is not null and o.{c} is distinct from target.{c} limit 1)"_s,
            u"coalesce(target.{c}, '') || '~'"_s,
            u"coalesce(target.{c}, current_date) + 1"_s,
            u"coalesce(target.{c}, now()) + interval '1 day'"_s,
            u"coalesce(target.{c}, 0) + 1"_s,
            u"gen_random_uuid()"_s,
        };
        for (const bool unchecked : { false, true }) {
            for (const QString &value : values) {
                transaction.run(u"savepoint change"_s);
                if (unchecked)
                    transaction.run(u"set local session_replication_role = replica"_s);
                const QString expression = QString(value).replace(u"{c}"_s, c).replace(u"{t}"_s, t);
                QString error;
                int affected = 0;
                // Not prepared, so that a refused change leaves no statement behind in the
                // transaction it aborted; the id is the database's own, a uuid.
                transaction.run(u"update %1 as target set %2 = %3 where target.id = '%4' "
                                u"and target.%2 is distinct from %3"_s.arg(t, c, expression, id),
                    {}, &error, &affected);
                if (error.isEmpty() && affected == 1) {
                    transaction.run(u"release savepoint change"_s);
                    return true;
                }
                transaction.run(u"rollback to savepoint change"_s);
            }
        }
        return false;
    }

    QJsonObject _owner;
};

QTEST_GUILESS_MAIN(TestRecordColumns)
#include "test_record_columns.moc"
