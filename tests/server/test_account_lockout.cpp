// An account loses its access at once when the owner disables it or its sessions end: with the
// access token it held before, reads give nothing, writes and procedures are refused and the
// realtime channel it joined delivers nothing; enabling it gives the same token its access back.

#include "realtime_socket.h"
#include "server_fixture.h"

#include <QJsonArray>

using namespace ServerFixture;

namespace {

const QString strongPassword = u"Marble-Quarry-2026"_s;

Reply manage(const QJsonObject &body)
{
    QList<QPair<QByteArray, QByteArray>> headers = keyHeaders(token(u"owner"_s));
    return call("POST", u"/functions/v1/tovra-manage-user"_s, headers, json(body));
}

// What an access token can still do: read customers and its own role, add a customer, call an
// attendance procedure.
struct Reach
{
    int customersRead = 0;
    int rolesRead = 0;
    int insertStatus = 0;
    int procedureStatus = 0;
};

Reach reach(const QString &accessToken)
{
    Reach seen;
    seen.customersRead
        = int(call("GET", u"/rest/v1/tovra_customers?select=id&limit=3"_s, keyHeaders(accessToken))
                  .json()
                  .toArray()
                  .size());
    seen.rolesRead = int(call("GET", u"/rest/v1/tovra_access_roles?select=role"_s, keyHeaders(accessToken))
                             .json()
                             .toArray()
                             .size());
    const QJsonObject customer{
        { u"customer_code"_s, QString(u"LOCK-"_s + QUuid::createUuid().toString(QUuid::Id128).left(10)) },
        { u"customer_name"_s, u"عميل للاختبار"_s }
    };
    seen.insertStatus
        = call("POST", u"/rest/v1/tovra_customers"_s, keyHeaders(accessToken), json(customer)).status;
    seen.procedureStatus = call("POST", u"/rest/v1/rpc/tovra_attendance_staff"_s, keyHeaders(accessToken),
        json({ { u"p_project"_s, projectOne }, { u"p_entity"_s, QJsonValue(QJsonValue::Null) } }))
                               .status;
    return seen;
}

QString newOrder()
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject order{ { u"id"_s, id }, { u"created_by"_s, u"a0000000-0000-4000-8000-000000000001"_s },
        { u"project_id"_s, projectOne }, { u"priority"_s, u"normal"_s },
        { u"lines"_s,
            QJsonArray{ QJsonObject{ { u"stone"_s, u"رخام"_s }, { u"finish"_s, u"مصقول"_s },
                { u"length_cm"_s, 60 }, { u"width_cm"_s, 40 }, { u"qty"_s, 2 } } } } };
    const Reply reply
        = call("POST", u"/rest/v1/tovra_manufacturing_orders"_s, keyHeaders(token(u"owner"_s)), json(order));
    return reply.status == 201 ? id : QString();
}

} // namespace

class TestAccountLockout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requireBackend(); }

    void lockedOutAndBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("disabled by the owner") << u"disabled"_s;
        QTest::newRow("every session signed out") << u"signed out"_s;
    }
    void lockedOutAndBack()
    {
        QFETCH(QString, how);
        const QString email = uniqueEmail(u"lockout"_s);
        const QString id = createUser(email, strongPassword, { u"accounts_manager"_s });
        const QString accessToken = signInWith(email, strongPassword).value(u"access_token"_s).toString();
        QVERIFY(!accessToken.isEmpty());

        const Reach before = reach(accessToken);
        QVERIFY(before.customersRead > 0);
        QCOMPARE(before.rolesRead, 1);
        QCOMPARE(before.insertStatus, 201);
        QCOMPARE(before.procedureStatus, 200);

        RealtimeSocket socket;
        QVERIFY(socket.open());
        const QString topic = u"realtime:lockout-"_s + QUuid::createUuid().toString(QUuid::Id128);
        const QJsonObject entry{ { u"event"_s, u"*"_s }, { u"schema"_s, u"public"_s },
            { u"table"_s, u"tovra_manufacturing_orders"_s } };
        socket.join(topic, QJsonArray{ entry }, accessToken);
        QVERIFY(socket.waitForEvent(topic, u"system"_s));
        RealtimeSocket colleague;
        QVERIFY(colleague.open());
        colleague.join(topic, QJsonArray{ entry }, token(u"owner"_s));
        QVERIFY(colleague.waitForEvent(topic, u"system"_s));
        const QString seenBefore = newOrder();
        QVERIFY(socket.waitForChange(topic, seenBefore, 10000, u"INSERT"_s));

        if (how == u"disabled"_s) {
            const Reply disabled = manage({ { u"action"_s, u"disable"_s }, { u"userId"_s, id } });
            QVERIFY2(disabled.status == 200, disabled.body.constData());
        } else {
            // Signed out everywhere, as after a password change elsewhere or a global sign-out.
            const Reply out = call("POST", u"/auth/v1/logout?scope=global"_s, keyHeaders(accessToken));
            QCOMPARE(out.status, 204);
        }

        // The same token, not yet expired.
        const Reach during = reach(accessToken);
        QCOMPARE(during.customersRead, 0);
        QCOMPARE(during.rolesRead, 0);
        QCOMPARE(during.insertStatus, 403);
        QCOMPARE(during.procedureStatus, 403);
        const QString unseen = newOrder();
        QVERIFY(!unseen.isEmpty());
        // The colleague gets the order: the change was published, just not to this account.
        QVERIFY(colleague.waitForChange(topic, unseen, 10000, u"INSERT"_s));
        QVERIFY(!socket.waitForChange(topic, unseen, 1000));

        if (how == u"disabled"_s) {
            const Reply enabled = manage({ { u"action"_s, u"enable"_s }, { u"userId"_s, id } });
            QVERIFY2(enabled.status == 200, enabled.body.constData());
        }
        // A session that ended stays ended, also once the account is enabled again: disabling is
        // how a lost laptop is cut off for good.
        const Reach after = reach(accessToken);
        QCOMPARE(after.customersRead, 0);
        QCOMPARE(after.insertStatus, 403);
        if (how == u"signed out"_s)
            return;
        const QString fresh = signInWith(email, strongPassword).value(u"access_token"_s).toString();
        QVERIFY(!fresh.isEmpty());
        const Reach again = reach(fresh);
        QVERIFY(again.customersRead > 0);
        QCOMPARE(again.rolesRead, 1);
        QCOMPARE(again.insertStatus, 201);
        QCOMPARE(again.procedureStatus, 200);
    }

    // A token made by hand with a real account's id but no session of the auth service reads
    // nothing: row security asks for the session, not just a signature.
    void tokenWithoutASession()
    {
        const QByteArray secret = TovraTestBackend::settings().value(u"jwt_secret"_s).toString().toUtf8();
        const QJsonObject claims{ { u"sub"_s, u"a0000000-0000-4000-8000-000000000001"_s },
            { u"role"_s, u"authenticated"_s }, { u"exp"_s, QDateTime::currentSecsSinceEpoch() + 600 },
            { u"session_id"_s, QUuid::createUuid().toString(QUuid::WithoutBraces) } };
        const Reach seen = reach(QString::fromLatin1(signToken(claims, secret)));
        QCOMPARE(seen.customersRead, 0);
        QCOMPARE(seen.rolesRead, 0);
        QCOMPARE(seen.insertStatus, 403);
        QCOMPARE(seen.procedureStatus, 403);
    }
};

QTEST_GUILESS_MAIN(TestAccountLockout)
#include "test_account_lockout.moc"
