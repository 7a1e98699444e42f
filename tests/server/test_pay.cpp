// Pay on the wire: a pay run computed by the server against a computation of this test's own
// over the same recorded days and rates, posting and recording money exactly once when the
// answer is lost, closed days refused on every write path, and a ledger no one can change.

#include "server_fixture.h"
#include "tovra_fault_proxy.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <map>

using namespace ServerFixture;

namespace {

// Posts the arguments as the JSON body of the named procedure, signed in as the given account. The
// base is the backend itself unless a test passes a proxy's address, which is how the lost-answer
// tests put the fault between client and server.
Reply rpc(const QString &account, const QString &procedure, const QJsonObject &arguments,
    const QUrl &base = TovraTestBackend::url())
{
    return call("POST", u"/rest/v1/rpc/"_s + procedure, keyHeaders(token(account)), json(arguments), base);
}

// Without braces the text has the form PostgreSQL gives a uuid, so an id sent in a call can be
// compared as plain text with the one in the answer.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString iso(const QDate &day)
{
    return day.toString(Qt::ISODate);
}

// Every row of a query as administrator, each row its columns' texts.
QList<QStringList> rows(const QString &statement, const QVariantList &values = {})
{
    QSqlQuery query(TovraTestAccounts::database());
    query.prepare(statement);
    for (const QVariant &value : values)
        query.addBindValue(value);
    // A failed statement ends the whole run, because an empty result would otherwise look like "no
    // rows" and let a comparison pass on nothing.
    if (!query.exec())
        qFatal("%s failed", qPrintable(statement));
    QList<QStringList> result;
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i)
            row.append(query.value(i).toString());
        result.append(row);
    }
    return result;
}

// A site with a random code holds only the people and days a test puts there, so a pay run limited
// to it can be compared line by line whatever else the database contains.
QString createSite()
{
    return sql(u"insert into public.tovra_entities (code, name, entity_type) "
               u"values ('PAY-' || gen_random_uuid(), 'موقع الأجور', 'factory') returning id::text"_s)
        .toString();
}

// The worker gets one rate from 2000-01-01, so every day a test uses has a rate. An empty leftOn
// becomes null through nullif, meaning the person has not left. Only the rate history is written,
// not the table of current rates.
QString createWorker(
    const QString &site, const QString &wage, const QString &rate, const QString &leftOn = {})
{
    const QString id = sql(u"insert into public.tovra_people (person_code, full_name, short_name, wage_type, "
                           u"home_entity_id, left_on) values ('PAY-' || gen_random_uuid(), 'عامل الأجور', "
                           u"'أجور', ?, cast(? as uuid), cast(nullif(?, '') as date)) returning id::text"_s,
        { wage, site, leftOn })
                           .toString();
    sql(u"insert into public.tovra_pay_rate_history (person_id, rate, effective_from) "
        u"values (cast(? as uuid), cast(? as numeric), date '2000-01-01')"_s,
        { id, rate });
    return id;
}

// Half away from zero, of a positive or zero quotient.
qint64 roundedQuotient(qint64 numerator, qint64 denominator)
{
    // Adding half the denominator before dividing does the rounding in whole numbers: 12350 / 100
    // becomes (24700 + 100) / 200 = 124, and 12345 / 100 becomes 24790 / 200 = 123. Integer
    // division truncates toward zero, so a negative numerator would not round this way.
    return (2 * numerator + denominator) / (2 * denominator);
}

// A decimal text with at most `decimals` decimals as a whole number of its smallest units.
qint64 fixed(const QString &text, int decimals)
{
    // "7.5" with two decimals gives 7 and "50", so 750; "1" has no second part, which is padded to
    // "00", so 100. Digits past the asked decimals are cut, not rounded, and the fraction is added
    // whatever the sign, so the text must not be negative.
    const QStringList parts = text.split(u'.');
    QString fraction = parts.value(1).leftJustified(decimals, u'0');
    return parts.first().toLongLong() * qint64(std::pow(10, decimals)) + fraction.left(decimals).toLongLong();
}

qint64 cents(const QJsonValue &amount)
{
    // JSON numbers arrive as doubles, and an amount times 100 can land just beside the whole cent.
    // Rounding to the nearest integer before comparing keeps the comparison exact.
    return qRound64(amount.toDouble() * 100);
}

// A call whose first answer the proxy cuts after the server committed it, sent again until one
// answers: by the network layer itself (it sends a request again on a connection that closed
// without a byte of answer) or here. The server has received it twice.
Reply sentUntilAnswered(const QString &procedure, const QJsonObject &arguments, TovraFaultProxy &proxy)
{
    // The proxy must already be set to cut this procedure once. Both attempts go through it with
    // the same arguments, and so the same id, which is what lets the server recognise the second
    // one.
    Reply reply = rpc(u"accounts"_s, procedure, arguments, proxy.url());
    // Status 0 stands for no answer at all. With any other status the network layer has already
    // repeated the request, and sending it here too would make three.
    if (reply.status == 0)
        reply = rpc(u"accounts"_s, procedure, arguments, proxy.url());
    // Proves the scenario took place: one cut, two requests forwarded, identical bodies. Without
    // this check a proxy that cut nothing would let the exactly-once tests pass after a single
    // ordinary call.
    const QList<QByteArray> received = proxy.forwardedBodies(QRegularExpression(procedure));
    if (proxy.faulted() != 1 || received.size() != 2 || received.first() != received.last())
        qFatal("%s was not cut once and sent again", qPrintable(procedure));
    return reply;
}

// One person's expected line of the pay run, held in whole numbers so that no floating-point error
// enters this side of the comparison.
struct Computed
{
    qint64 cents = 0;
    qint64 hundredths = 0; // units: shifts, metres or days, in hundredths
    // Set when a recorded day with more than zero units has no rate in force; an absent day
    // without a rate does not count.
    bool missingRate = false;
};

} // namespace

// The slots share one database and run in the order they are declared. The two run-posting tests
// of whole periods use sites of their own, while closedMeansClosed closes a day at factoryOne for
// good; ratesKeepTheirHistory later puts attendance over that same day with sql(), not with the
// save procedures, which would refuse it.
class TestPay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requireBackend(); }

    // A month of a few hundred people's work, rates changing inside it, some monthly staff leaving
    // in it, and one person without a rate for the first days: the server's run equals this
    // test's own computation over the same rows, to the cent.
    void payRunEqualsAnIndependentComputation()
    {
        // The period is one whole calendar month, two months back: from any day in May it is 1 to
        // 31 March. The monthly staff's computation below divides by the length of this one month
        // and depends on that.
        const QString site = createSite();
        const QDate today = TovraTestAccounts::companyToday();
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(-2);
        const QDate last = first.addDays(first.daysInMonth() - 1);
        // Of every ten people four are daily, three by the metre, two monthly and one a
        // subcontractor. A monthly person whose number divides by three leaves inside the month:
        // number 27 leaves on first + 2, the third day.
        sql(u"insert into public.tovra_people (person_code, full_name, short_name, wage_type, "
            u"home_entity_id, "
            u"left_on) select 'PAYM-' || i || '-' || gen_random_uuid(), 'عامل ' || i, 'ع' || i, "
            u"(array['daily','daily','daily','daily','meter','meter','meter','monthly','monthly',"
            u"'subcontractor'])[1 + i % 10], cast(? as uuid), "
            u"case when i % 10 in (7, 8) and i % 3 = 0 then cast(? as date) + (i % 25) end "
            u"from generate_series(1, 300) i"_s,
            { site, iso(first) });
        // This fragment carries its own placeholder, so each statement that embeds it must bind
        // the site once more, at the position where the fragment stands.
        const QString people
            = u"(select id from public.tovra_people where home_entity_id = cast(? as uuid))"_s;
        // Every person's rate from long ago, a new one from a day inside the month for every other
        // person, and the first person of all starting only on the tenth.
        sql(u"insert into public.tovra_pay_rate_history (person_id, rate, effective_from) "
            u"select p.id, round((100 + (abs(hashtext(p.id::text)) % 90000) / 100.0)::numeric, 2), "
            u"date '2000-01-01' from public.tovra_people p where p.id in "_s
                + people + u" and p.person_code not like 'PAYM-1-%'"_s,
            { site });
        // People whose hash is even get a second rate from a day between first and first + 26.
        // Person 1, who is daily, gets a first rate at first + 10, so in a month starting 1 March
        // the days 1 to 10 March have none. This produces the one line with a missing rate.
        sql(u"insert into public.tovra_pay_rate_history (person_id, rate, effective_from) "
            u"select p.id, round((100 + (abs(hashtext(p.id::text || 'b')) % 90000) / 100.0)::numeric, 2), "
            u"cast(? as date) + case when p.person_code like 'PAYM-1-%' then 10 else "
            u"abs(hashtext(p.id::text)) % 27 "
            u"end from public.tovra_people p where p.id in "_s
                + people + u" and (abs(hashtext(p.id::text)) % 2 = 0 or p.person_code like 'PAYM-1-%')"_s,
            { iso(first), site });
        // Everyone here has a row for each day of the month. Daily workers carry explicit units of
        // 0, 0.5, 1, 1.5 or 2, while subcontractors' units stay null, so that the server has to
        // derive them from the state.
        sql(u"insert into public.tovra_attendance (person_id, day, entity_id, state, shift_units) "
            u"select p.id, d::date, cast(? as uuid), s.state, case when p.wage_type = 'daily' then s.units "
            u"end "
            u"from public.tovra_people p cross join generate_series(cast(? as date), cast(? as date), "
            u"interval '1 day') d cross join lateral (select (array['present','present','present','half',"
            u"'absent'])[1 + abs(hashtext(p.id::text || d::text)) % 5] as state) k cross join lateral "
            u"(select k.state, case k.state when 'half' then 0.5 when 'absent' then 0 else "
            u"(array[1, 1, 1.5, 2])[1 + abs(hashtext(d::text || p.id::text)) % 4] end as units) s "
            u"where p.wage_type in ('daily', 'subcontractor') and p.id in "_s
                + people,
            { site, iso(first), iso(last), site });
        // About five days in six get a row, of 0.00 to 39.99 metres; the gaps and the possible
        // zero days are part of what the run has to handle.
        sql(u"insert into public.tovra_meter_work (person_id, day, entity_id, completed_meters) "
            u"select p.id, d::date, cast(? as uuid), (abs(hashtext(p.id::text || d::text)) % 4000) / 100.0 "
            u"from public.tovra_people p cross join generate_series(cast(? as date), cast(? as date), "
            u"interval '1 day') d where p.wage_type = 'meter' and abs(hashtext(d::text || p.id::text)) % 6 "
            u"<> 0 "
            u"and p.id in "_s
                + people,
            { site, iso(first), iso(last), site });

        // The computation of this test: whole numbers of cents and hundredths throughout.
        std::map<QString, QList<std::pair<QDate, qint64>>> rates; // per person, by start
        // The order by start date matters: rateOn takes the last rate that has begun, so an
        // unsorted list could give a superseded one.
        for (const QStringList &row : rows(u"select person_id::text, effective_from::text, rate::text from "
                                           u"public.tovra_pay_rate_history "
                                           u"where person_id in "_s
                     + people + u" order by person_id, effective_from"_s,
                 { site }))
            rates[row[0]].append({ QDate::fromString(row[1], Qt::ISODate), fixed(row[2], 2) });
        // Later starts overwrite earlier ones. With 150.00 from 2000 and 400.00 from 8 March, 7
        // March gives 15000 cents and 8 March 40000. A day before the first start gives no value,
        // which differs from a rate of zero.
        const auto rateOn = [&rates](const QString &person, const QDate &day) -> std::optional<qint64> {
            std::optional<qint64> found;
            for (const auto &[from, rate] : rates[person])
                if (from <= day)
                    found = rate;
            return found;
        };
        std::map<QString, Computed> expected;
        std::map<QString, qint64> perTenThousandth; // units × rate, before rounding
        // Shifts and metres become one list of days with units. A null shift count falls back to
        // the state: present 1, half 0.5, anything else 0.
        const QString days
            = u"select person_id::text, day::text, units::text from (select a.person_id, a.day, "
              u"coalesce(a.shift_units, case a.state when 'present' then 1 when 'half' then 0.5 "
              u"else 0 end) as units from public.tovra_attendance a where a.entity_id = cast(? as "
              u"uuid) union all select m.person_id, m.day, m.completed_meters from "
              u"public.tovra_meter_work m where m.entity_id = cast(? as uuid)) d"_s;
        for (const QStringList &row : rows(days, { site, site })) {
            const qint64 units = fixed(row[2], 2);
            // The line is created even when the day's units are zero, so a person with nothing but
            // absent days is still expected in the run, with an amount of zero.
            Computed &line = expected[row[0]];
            line.hundredths += units;
            const std::optional<qint64> rate = rateOn(row[0], QDate::fromString(row[1], Qt::ISODate));
            // Hundredths of a unit times cents give ten-thousandths: 1.5 shifts at 300.25 is 150 ×
            // 30025 = 4503750, which is 450.3750.
            if (rate)
                perTenThousandth[row[0]] += units * *rate;
            else if (units > 0)
                line.missingRate = true;
        }
        // Each person's sum is rounded once, at the end. Two half days at 100.01 are 50.005 each:
        // rounded day by day they would make 100.02, while the sum is 100.01.
        for (const auto &[person, sum] : perTenThousandth)
            expected[person].cents = roundedQuotient(sum, 100);
        // Monthly staff have no attendance rows in this test; their pay comes from the calendar,
        // the day they left and their rates.
        for (const QStringList &row :
            rows(u"select id::text, coalesce(left_on::text, '') from public.tovra_people where wage_type = "
                 u"'monthly' and id in "_s
                    + people,
                { site })) {
            const QDate leftOn = QDate::fromString(row[1], Qt::ISODate);
            Computed line;
            std::map<int, qint64> monthSums;
            for (QDate day = first; day <= last; day = day.addDays(1)) {
                // The leaving day itself is not paid. An empty left_on parses to an invalid date,
                // which means the person stayed the whole month.
                if (leftOn.isValid() && day >= leftOn)
                    continue;
                // Each paid day adds the full monthly rate, and the sum is divided by the month's
                // length afterwards, so a rate change inside the month is weighted by days. At
                // 620.00 in a 31-day month, leaving on the third pays 2 × 62000 / 31 = 4000 cents.
                if (const std::optional<qint64> rate = rateOn(row[0], day)) {
                    monthSums[day.month()] += *rate;
                    line.hundredths += 100;
                }
            }
            for (const auto &[month, sum] : monthSums)
                line.cents += roundedQuotient(sum, first.daysInMonth());
            if (line.hundredths > 0)
                expected[row[0]] = line;
        }

        const Reply reply = rpc(u"accounts"_s, u"tovra_pay_run"_s,
            { { u"p_from"_s, iso(first) }, { u"p_to"_s, iso(last) }, { u"p_project"_s, QJsonValue() },
                { u"p_entity"_s, site } });
        QVERIFY2(reply.status == 200, reply.body.left(300).constData());
        const QJsonObject run = reply.json().toObject();
        const QJsonArray lines = run[u"lines"_s].toArray();
        // Comparing the counts first catches people left out of the run; the lookup inside the
        // loop catches people who should not be in it.
        QCOMPARE(lines.size(), qsizetype(expected.size()));
        qint64 total = 0;
        int missing = 0;
        for (const QJsonValue &value : lines) {
            const QString person = value[u"person_id"_s].toString();
            // This check must come before the next line, because operator[] on the map would
            // insert an empty entry for an unknown person instead of failing.
            QVERIFY2(expected.count(person), qPrintable(person));
            const Computed &line = expected[person];
            QVERIFY2(cents(value[u"amount"_s]) == line.cents,
                qPrintable(
                    u"%1: %2 against %3 cents"_s.arg(person).arg(cents(value[u"amount"_s])).arg(line.cents)));
            QCOMPARE(qRound64(value[u"units"_s].toDouble() * 100), line.hundredths);
            QCOMPARE(value[u"missing_rate"_s].toBool(), line.missingRate);
            missing += line.missingRate ? 1 : 0;
            total += line.cents;
        }
        // Person 1 alone lacks a rate on days with units; a second such line would mean a rate was
        // lost for someone who has one.
        QCOMPARE(missing, 1);
        // The run's total is the sum of the already rounded lines, so it agrees with the separate
        // entries a posting makes.
        QCOMPARE(cents(run[u"total"_s]), total);
        // A run with a day without its rate is reviewed, never posted.
        const Reply posted = rpc(u"accounts"_s, u"tovra_post_pay_run"_s,
            { { u"p_id"_s, newId() }, { u"p_from"_s, iso(first) }, { u"p_to"_s, iso(last) },
                { u"p_project"_s, QJsonValue() }, { u"p_entity"_s, site },
                { u"p_total"_s, run[u"total"_s] } });
        QCOMPARE(posted.status, 400);
        QVERIFY2(
            posted.json()[u"message"_s].toString().startsWith(u"rate missing"_s), posted.body.constData());
    }

    // The answer of a posting is cut after the server committed it; sent again under the same
    // id it answers the same run, and every person has exactly one earning of it. Another
    // posting of those days, for the site or the whole company, is refused.
    void postingIsExactlyOnce()
    {
        const QString site = createSite();
        // A fortnight far enough back to stay clear of the days the other tests record or post,
        // which matters because one posting below covers the whole company.
        const QDate first = TovraTestAccounts::companyToday().addDays(-200);
        const QDate last = first.addDays(13);
        QStringList people;
        for (int i = 0; i < 6; ++i) {
            // Workers alternate between daily and metre pay, three of each, at 300.25, 301.25 and
            // so on up to 305.25.
            people.append(createWorker(site, i % 2 ? u"meter"_s : u"daily"_s, u"%1.25"_s.arg(300 + i)));
            // Both statements take the same four values in the same order, so one list of bindings
            // serves either branch.
            sql(i % 2
                    ? u"insert into public.tovra_meter_work (person_id, day, entity_id, completed_meters) "
                      u"select cast(? as uuid), d::date, cast(? as uuid), 7.5 from generate_series(cast(? as "
                      u"date), cast(? as date), interval '1 day') d"_s
                    : u"insert into public.tovra_attendance (person_id, day, entity_id, state, shift_units) "
                      u"select cast(? as uuid), d::date, cast(? as uuid), 'present', 1.5 from "
                      u"generate_series(cast(? as date), cast(? as date), interval '1 day') d"_s,
                { people.last(), site, iso(first), iso(last) });
        }
        const QJsonObject period{ { u"p_from"_s, iso(first) }, { u"p_to"_s, iso(last) },
            { u"p_project"_s, QJsonValue() }, { u"p_entity"_s, site } };
        const QJsonObject run = rpc(u"accounts"_s, u"tovra_pay_run"_s, period).json().toObject();
        QCOMPARE(run[u"lines"_s].toArray().size(), 6);
        QVERIFY(run[u"posted"_s].isNull());

        // Only the posting is cut. The run above went straight to the backend, so its total is
        // known before the posting loses its answer.
        TovraFaultProxy proxy(TovraTestBackend::url());
        proxy.cutAfterCommit(QRegularExpression(u"tovra_post_pay_run"_s), 1);
        QJsonObject posting = period;
        posting.insert(u"p_id"_s, newId());
        posting.insert(u"p_total"_s, run[u"total"_s]);
        const Reply again = sentUntilAnswered(u"tovra_post_pay_run"_s, posting, proxy);
        QVERIFY2(again.status == 200, again.body.constData());
        QCOMPARE(again.json()[u"entries"_s].toInt(), 6);
        QCOMPARE(cents(again.json()[u"total"_s]), cents(run[u"total"_s]));
        // Six entries here and six distinct people in the next check together mean one entry for
        // each person; either count alone would let a duplicate hide a missing one.
        QCOMPARE(sql(u"select count(*) from public.tovra_person_ledger where pay_run_id = cast(? as uuid)"_s,
                     { posting[u"p_id"_s].toString() })
                     .toInt(),
            6);
        QCOMPARE(sql(u"select count(distinct person_id) from public.tovra_person_ledger where pay_run_id = "
                     u"cast(? as uuid)"_s,
                     { posting[u"p_id"_s].toString() })
                     .toInt(),
            6);
        // 14 days of 1.5 shifts at 300.25: 6305.25.
        QCOMPARE(
            sql(u"select amount::text from public.tovra_person_ledger where person_id = cast(? as uuid)"_s,
                { people.first() })
                .toString(),
            u"6305.25"_s);

        const auto refusal = [](const QJsonObject &arguments) {
            return rpc(u"owner"_s, u"tovra_post_pay_run"_s, arguments).json()[u"message"_s].toString();
        };
        // The same days and total under a new id, so only the overlap with the posted run can be
        // the reason for refusal.
        QJsonObject twice = posting;
        twice.insert(u"p_id"_s, newId());
        QCOMPARE(refusal(twice), u"period already posted"_s);
        // Whole company, from the posted run's last day to three days later: a single shared day
        // at one site is enough to refuse it.
        QJsonObject company = twice;
        company.insert(u"p_entity"_s, QJsonValue());
        company.insert(u"p_from"_s, iso(last));
        company.insert(u"p_to"_s, iso(last.addDays(3)));
        QCOMPARE(refusal(company), u"period already posted"_s);
        // The posted id with other days must not be answered as if it were the repeated call; an
        // id is bound to the arguments it was first used with.
        QJsonObject otherPeriod = posting;
        otherPeriod.insert(u"p_from"_s, iso(last.addDays(1)));
        otherPeriod.insert(u"p_to"_s, iso(last.addDays(2)));
        QCOMPARE(refusal(otherPeriod), u"id taken: another run has this id"_s);
        // The days after the posted run are free and the id is new, so what remains wrong is the
        // total of 1: a posting must carry the total the server computes at that moment.
        QJsonObject stale = twice;
        stale.insert(u"p_from"_s, iso(last.addDays(1)));
        stale.insert(u"p_to"_s, iso(last.addDays(30)));
        stale.insert(u"p_total"_s, 1);
        QVERIFY(refusal(stale).startsWith(u"run changed"_s));
        const QJsonObject seen = rpc(u"accounts"_s, u"tovra_pay_run"_s, period).json().toObject();
        QCOMPARE(seen[u"posted"_s][u"id"_s].toString(), posting[u"p_id"_s].toString());
    }

    // A posted run closes its days at its site: no save, removal, copy of yesterday or "all
    // present" (each a save) reaches them, as any role that may record the site; the day after
    // stays open.
    void closedMeansClosed()
    {
        const QDate today = TovraTestAccounts::companyToday();
        // Three days back leaves the following day in the past as well, so the last check can save
        // it as an ordinary day.
        const QDate closed = today.addDays(-3);
        const QString daily = createWorker(factoryOne, u"daily"_s, u"400"_s);
        const QString meter = createWorker(factoryOne, u"meter"_s, u"50"_s);
        const QString attendance
            = sql(u"insert into public.tovra_attendance (person_id, day, entity_id, state, "
                  u"shift_units) values (cast(? as uuid), cast(? as date), cast(? as uuid), "
                  u"'present', 1) returning id::text"_s,
                { daily, iso(closed), factoryOne })
                  .toString();
        const QString metres
            = sql(u"insert into public.tovra_meter_work (person_id, day, entity_id, "
                  u"completed_meters) values (cast(? as uuid), cast(? as date), cast(? as uuid), "
                  u"3) returning id::text"_s,
                { meter, iso(closed), factoryOne })
                  .toString();
        QJsonObject period{ { u"p_from"_s, iso(closed) }, { u"p_to"_s, iso(closed) },
            { u"p_project"_s, QJsonValue() }, { u"p_entity"_s, factoryOne } };
        // The site is shared with other tests and may hold other people's work, so the total to
        // post is taken from the server and not worked out here.
        const QJsonObject run = rpc(u"owner"_s, u"tovra_pay_run"_s, period).json().toObject();
        period.insert(u"p_id"_s, newId());
        period.insert(u"p_total"_s, run[u"total"_s]);
        const Reply posted = rpc(u"owner"_s, u"tovra_post_pay_run"_s, period);
        QVERIFY2(posted.status == 200, posted.body.constData());

        // A half day differs from the stored "present", so a save that got through would show in
        // the row read back after the loop.
        const auto save = [&](const QDate &day) {
            return QJsonObject{ { u"p_person"_s, daily }, { u"p_day"_s, iso(day) },
                { u"p_project"_s, QJsonValue() }, { u"p_entity"_s, factoryOne }, { u"p_state"_s, u"half"_s },
                { u"p_shifts"_s, 0.5 }, { u"p_meters"_s, QJsonValue() }, { u"p_note"_s, u""_s } };
        };
        const QList<QPair<QString, QJsonObject>> writes{
            { u"tovra_save_attendance"_s, save(closed) },
            { u"tovra_save_meter_work"_s,
                { { u"p_person"_s, meter }, { u"p_day"_s, iso(closed) }, { u"p_project"_s, QJsonValue() },
                    { u"p_entity"_s, factoryOne }, { u"p_meters"_s, 9 }, { u"p_note"_s, u""_s } } },
            { u"tovra_delete_attendance"_s, { { u"p_id"_s, attendance } } },
            { u"tovra_delete_meter_work"_s, { { u"p_id"_s, metres } } },
        };
        // Every write is tried by every role, twelve calls in all. The message is checked as well
        // as the status, since a 400 for some other reason would prove nothing about the closed
        // day.
        for (const QString &account : { u"owner"_s, u"accounts"_s, u"factory"_s }) {
            for (const auto &[procedure, arguments] : writes) {
                const Reply reply = rpc(account, procedure, arguments);
                QVERIFY2(reply.status == 400
                        && reply.json()[u"message"_s].toString().startsWith(u"period closed"_s),
                    qPrintable(account + u' ' + procedure + u": "_s + QString::fromUtf8(reply.body)));
            }
        }
        QCOMPARE(
            sql(u"select state from public.tovra_attendance where id = cast(? as uuid)"_s, { attendance })
                .toString(),
            u"present"_s);
        // The same arguments and person, one day later, succeed. That shows the refusals came from
        // the closed day and not from the role or the form of the call.
        QCOMPARE(rpc(u"factory"_s, u"tovra_save_attendance"_s, save(closed.addDays(1))).status, 200);
    }

    // Money recorded by the office: each entry once under its client's id, also when the answer
    // is lost; a mistake is reversed by an entry that names it, once; values the ledger would not
    // hold are refused.
    void recordingMoney()
    {
        const QString person = createWorker(factoryOne, u"daily"_s, u"350"_s);
        const QDate day = TovraTestAccounts::companyToday();
        // Builds the full argument set of an entry; reverses stays null for ordinary entries and
        // names the entry to undo for a reversal.
        const auto entry = [&](const QString &id, const QString &type, const QJsonValue &amount,
                               const QJsonValue &reverses = QJsonValue()) {
            return QJsonObject{ { u"p_id"_s, id }, { u"p_person"_s, person }, { u"p_type"_s, type },
                { u"p_amount"_s, amount }, { u"p_day"_s, iso(day) }, { u"p_reason"_s, u"دفعة نقدية"_s },
                { u"p_reverses"_s, reverses } };
        };
        const auto message = [](const Reply &reply) { return reply.json()[u"message"_s].toString(); };

        TovraFaultProxy proxy(TovraTestBackend::url());
        proxy.cutAfterCommit(QRegularExpression(u"tovra_record_ledger_entry"_s), 1);
        const QString payment = newId();
        const Reply retried
            = sentUntilAnswered(u"tovra_record_ledger_entry"_s, entry(payment, u"payment"_s, 1250.5), proxy);
        QVERIFY2(retried.status == 200, retried.body.constData());
        QCOMPARE(retried.json()[u"id"_s].toString(), payment);
        QCOMPARE(sql(u"select count(*) from public.tovra_person_ledger where person_id = cast(? as uuid)"_s,
                     { person })
                     .toInt(),
            1);
        // Known id, amount 0.25 higher: the server must refuse it, because answering with the
        // first entry would tell the client that a different payment had been recorded.
        QCOMPARE(
            message(rpc(u"owner"_s, u"tovra_record_ledger_entry"_s, entry(payment, u"payment"_s, 1250.75))),
            u"id taken: another entry has this id"_s);

        struct Refused
        {
            const char *what;
            QJsonObject arguments;
            QString message;
        };
        // The three refused reversals and the accepted one after the loop share this id. Had a
        // refused call stored anything, the accepted one would fail because the id was taken.
        const QString reversal = newId();
        const QList<Refused> refused{
            { "zero", entry(newId(), u"payment"_s, 0), u"invalid amount"_s },
            { "negative", entry(newId(), u"advance"_s, -5), u"invalid amount"_s },
            { "three decimals", entry(newId(), u"deduction"_s, 1.005), u"invalid amount"_s },
            { "unknown type", entry(newId(), u"bonus"_s, 10), u"invalid entry type"_s },
            { "reversal of another amount", entry(reversal, u"payment"_s, 1250, payment),
                u"reversal mismatch"_s },
            { "reversal of another type", entry(reversal, u"advance"_s, 1250.5, payment),
                u"reversal mismatch"_s },
            { "reversal of nothing", entry(reversal, u"payment"_s, 1250.5, newId()), u"not reversible"_s },
        };
        for (const Refused &row : refused) {
            const Reply reply = rpc(u"accounts"_s, u"tovra_record_ledger_entry"_s, row.arguments);
            QVERIFY2(reply.status >= 400 && message(reply).startsWith(row.message),
                qPrintable(QString::fromLatin1(row.what) + u": "_s + QString::fromUtf8(reply.body)));
        }
        // A reversal repeats the type and the positive amount of the entry it names; negative
        // amounts are not accepted, so the link alone marks it as the opposite.
        QVERIFY(
            rpc(u"accounts"_s, u"tovra_record_ledger_entry"_s, entry(reversal, u"payment"_s, 1250.5, payment))
                .status
            == 200);
        QCOMPARE(message(rpc(u"accounts"_s, u"tovra_record_ledger_entry"_s,
                     entry(newId(), u"payment"_s, 1250.5, payment))),
            u"already reversed"_s);
        // A reversal cannot itself be reversed, so a chain of entries undoing one another cannot
        // form.
        QVERIFY(message(rpc(u"accounts"_s, u"tovra_record_ledger_entry"_s,
                            entry(newId(), u"payment"_s, 1250.5, reversal)))
                    .startsWith(u"not reversible"_s));
        // The payment and its one reversal; none of the refused calls left a row behind.
        QCOMPARE(sql(u"select count(*) from public.tovra_person_ledger where person_id = cast(? as uuid)"_s,
                     { person })
                     .toInt(),
            2);
    }

    // Not even the database's administrator changes or removes an entry, nor the person it
    // belongs to.
    void ledgerIsAppendOnly_data()
    {
        // Each statement takes the person's id as its single value. In PostgreSQL 42501 is
        // insufficient privilege and 23503 a foreign key violation: entries are refused directly,
        // the person because an entry still refers to it.
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("sqlstate");
        QTest::newRow("change an amount")
            << u"update public.tovra_person_ledger set amount = 1 where person_id = "
               u"cast(? as uuid)"_s
            << u"42501"_s;
        QTest::newRow("remove an entry")
            << u"delete from public.tovra_person_ledger where person_id = cast(? as uuid)"_s << u"42501"_s;
        QTest::newRow("remove the person")
            << u"delete from public.tovra_people where id = cast(? as uuid)"_s << u"23503"_s;
    }
    void ledgerIsAppendOnly()
    {
        QFETCH(QString, statement);
        QFETCH(QString, sqlstate);
        const QString person = createWorker(factoryOne, u"daily"_s, u"350"_s);
        // The entry has to exist first, since an update or delete that matches no row could
        // succeed without testing anything. p_reverses is left out here, so the procedure must
        // accept a call without it.
        QCOMPARE(rpc(u"owner"_s, u"tovra_record_ledger_entry"_s,
                     { { u"p_id"_s, newId() }, { u"p_person"_s, person }, { u"p_type"_s, u"advance"_s },
                         { u"p_amount"_s, 200 }, { u"p_day"_s, iso(TovraTestAccounts::companyToday()) },
                         { u"p_reason"_s, u"سلفة"_s } })
                     .status,
            200);
        QSqlQuery query(TovraTestAccounts::database());
        query.prepare(statement);
        query.addBindValue(person);
        QVERIFY(!query.exec());
        // Comparing the SQLSTATE makes sure the statement failed for the expected reason and not
        // through a typing error or a lost connection.
        QCOMPARE(query.lastError().nativeErrorCode(), sqlstate);
        QCOMPARE(sql(u"select count(*) from public.tovra_person_ledger where person_id = cast(? as uuid)"_s,
                     { person })
                     .toInt(),
            1);
    }

    // A rate set from a day on is the rate of that day and later ones; the person's recorded
    // rate is the one in force today.
    void ratesKeepTheirHistory()
    {
        const QString person = createWorker(factoryOne, u"daily"_s, u"300"_s);
        // createWorker fills only the history, so the current rate is put in by hand; the calls
        // below then have an old value to replace.
        sql(u"insert into public.tovra_person_pay_rates (person_id, rate) values (cast(? as uuid), 300)"_s,
            { person });
        const QDate today = TovraTestAccounts::companyToday();
        const auto set = [&](const QString &rate, const QDate &from) {
            return rpc(u"accounts"_s, u"tovra_set_pay_rate"_s,
                { { u"p_person"_s, person }, { u"p_rate"_s, rate.toDouble() },
                    { u"p_effective_from"_s, iso(from) } })
                .status;
        };
        QCOMPARE(set(u"320"_s, today.addDays(-10)), 200);
        // A rate that starts in the future goes into the history but must leave the current rate
        // at 320.00, which the next check reads.
        QCOMPARE(set(u"340"_s, today.addDays(5)), 200);
        QCOMPARE(
            sql(u"select rate::text from public.tovra_person_pay_rates where person_id = cast(? as uuid)"_s,
                { person })
                .toString(),
            u"320.00"_s);
        sql(u"insert into public.tovra_attendance (person_id, day, entity_id, state, shift_units) "
            u"select cast(? as uuid), d::date, cast(? as uuid), 'present', 1 "
            u"from generate_series(cast(? as date), cast(? as date), interval '1 day') d"_s,
            { person, factoryOne, iso(today.addDays(-12)), iso(today.addDays(6)) });
        const Reply days = rpc(u"accounts"_s, u"tovra_pay_run_days"_s,
            { { u"p_from"_s, iso(today.addDays(-12)) }, { u"p_to"_s, iso(today.addDays(6)) },
                { u"p_project"_s, QJsonValue() }, { u"p_entity"_s, factoryOne }, { u"p_person"_s, person } });
        QStringList rates;
        for (const QJsonValue &row : days.json().toArray())
            rates.append(QString::number(row[u"rate"_s].toDouble()));
        // From 12 days ago to 6 days ahead, both included, is 19 days. Positions 0 and 1 precede
        // the first change, 2 to 16 are the fifteen days from today - 10 to today + 4, and 17 and
        // 18 follow the second. The comparison relies on the answer being ordered by day.
        QCOMPARE(rates.size(), 19);
        QCOMPARE(rates.mid(0, 2), (QStringList{ u"300"_s, u"300"_s }));
        QCOMPARE(rates.mid(2, 15), QStringList(15, u"320"_s));
        QCOMPARE(rates.mid(17), (QStringList{ u"340"_s, u"340"_s }));
    }
};

// The guiless main runs the slots under a QCoreApplication, so no display is needed. The moc
// include after it is required because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPay)
#include "test_pay.moc"
