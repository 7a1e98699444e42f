#include "tovra_account_statement.h"
#include "tovra_test_backend.h"
#include "tovra_test_client.h"

#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

// The rules the client keeps a copy of to answer at once, each compared with the server's own
// through the backend client, so the two cannot drift apart.
class TestRuleCopies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
        _client = std::make_unique<TovraTestClient>(TovraTestBackend::url());
        _client->signIn(u"accounts"_s);
    }

    // The sign of each entry type in a balance: the statement's and the server's (pay runs,
    // and the office's balance) are the same for every type the ledger holds.
    void ledgerSigns()
    {
        const QJsonObject server = awaitTask(_client->backend->rpc(u"tovra_ledger_signs"_s)).toObject();
        QStringList types;
        for (const auto &[type, label] : tovraLedgerEntryTypes()) {
            types.append(type);
            QVERIFY2(server.value(type).toInt() == tovraLedgerSign(type), qPrintable(type));
            QVERIFY(tovraLedgerSign(type) != 0);
        }
        QStringList served = server.keys();
        served.sort();
        types.sort();
        QCOMPARE(served, types);
    }

private:
    std::unique_ptr<TovraTestClient> _client;
};

QTEST_GUILESS_MAIN(TestRuleCopies)
#include "test_rule_copies.moc"
