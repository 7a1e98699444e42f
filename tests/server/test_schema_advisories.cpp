// What the hosted platform's database advisors ask of a schema, checked on the migrated database:
// each check lists the objects that break a rule, and the list must be empty. The rules are
// those of the security and performance advisors for a project like ours: nothing an account
// should not call is reachable over the REST service, every function fixes its search path,
// policies ask for the caller once a statement, every foreign key has an index, and no API role
// draws from a sequence itself.

#include "server_fixture.h"

using namespace ServerFixture;

namespace {

// The names of the offenders a query lists, one text.
QString listedOffenders(const QString &query)
{
    return sql(u"select coalesce(string_agg(name, ', ' order by name), '') from (%1) offending"_s.arg(query))
        .toString();
}

} // namespace

class TestSchemaAdvisories : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { requireBackend(); }

    void offenders_data()
    {
        QTest::addColumn<QString>("query");
        // Functions of the company's schemas; tovra_test_ ones are fixtures other tests make.
        const QString ours = u"from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
                             u"where n.nspname in ('public', 'tovra_private', 'tovra_request') "
                             u"and p.proname like 'tovra\\_%' "
                             u"and p.proname not like 'tovra\\_test\\_%' "_s;
        QTest::newRow("a function that resolves names through its caller's search path")
            << u"select n.nspname || '.' || p.proname as name "_s + ours
                + u"and not exists (select 1 from unnest(p.proconfig) c where c like 'search\\_path=%')"_s;
        QTest::newRow("an owner's-rights function signed-in accounts call without a stated reason")
            << u"select p.proname as name "_s + ours
                + u"and n.nspname = 'public' and p.prosecdef "
                  u"and has_function_privilege('authenticated', p.oid, 'execute') "
                  u"and coalesce(obj_description(p.oid, 'pg_proc'), '') not like 'Runs as owner: %'"_s;
        QTest::newRow("an internal helper the REST service's schema exposes")
            << u"select p.proname as name "_s + ours
                + u"and n.nspname = 'public' and p.prosecdef "
                  u"and has_function_privilege('authenticated', p.oid, 'execute') "
                  u"and p.proname in ('tovra_link_blocked', 'tovra_link_active', 'tovra_has_role', "
                  u"'tovra_has_any_role', 'tovra_session_live', 'tovra_my_person_ids', "
                  u"'tovra_my_project_ids', 'tovra_project_in_scope', 'tovra_factory_in_scope', "
                  u"'tovra_is_my_person', 'tovra_order_projects_digest')"_s;
        QTest::newRow("a function anonymous callers may execute")
            << u"select n.nspname || '.' || p.proname as name "_s + ours
                + u"and has_function_privilege('anon', p.oid, 'execute') "
                  // The REST service's check before every request runs as every caller; it
                  // answers nothing and refuses only the writes of an outdated program.
                  u"and (n.nspname, p.proname) <> ('tovra_request', 'tovra_check_program_version')"_s;
        // A bare call is planned once per row; a scalar subquery once per statement.
        QTest::newRow("a policy that asks for the caller once per row")
            << u"select tablename || '.' || policyname as name from pg_policies "
               u"where schemaname = 'public' and (select bool_or(replace(replace(coalesce(e, ''), "
               u"'( SELECT auth.uid() AS uid)', ''), '( SELECT auth.jwt() AS jwt)', '') "
               u"~ 'auth\\.(uid|jwt)\\(\\)') from unnest(array[qual, with_check]) e)"_s;
        QTest::newRow("a foreign key without an index that starts with its columns")
            << u"select c.conrelid::regclass::text || '.' || c.conname as name from pg_constraint c "
               u"join pg_namespace n on n.oid = c.connamespace "
               u"where c.contype = 'f' and n.nspname = 'public' and not exists ("
               u"  select 1 from pg_index i where i.indrelid = c.conrelid "
               u"  and (i.indkey::smallint[])[0:cardinality(c.conkey) - 1] = c.conkey)"_s;
        QTest::newRow("a sequence an API role draws from")
            << u"select c.relname || ' by ' || r.rolname as name from pg_class c "
               u"join pg_namespace n on n.oid = c.relnamespace "
               u"cross join (values ('anon'), ('authenticated')) r (rolname) "
               u"where n.nspname = 'public' and c.relkind = 'S' "
               u"and has_sequence_privilege(r.rolname, c.oid, 'usage, update')"_s;
        QTest::newRow("a table of the API's schema without row security")
            << u"select c.relname as name from pg_class c join pg_namespace n on n.oid = c.relnamespace "
               u"where n.nspname = 'public' and c.relkind in ('r', 'p') and not c.relrowsecurity"_s;
    }
    void offenders()
    {
        QFETCH(QString, query);
        QCOMPARE(listedOffenders(query), QString());
    }

    // The REST service serves procedures of the public schema only: the helpers answer as if they
    // did not exist, to every account.
    void helpersAreOutOfTheApisReach()
    {
        const QStringList helpers
            = sql(u"select string_agg(p.proname, ',' order by p.proname) from pg_proc p "
                  u"join pg_namespace n on n.oid = p.pronamespace where n.nspname = 'tovra_private'"_s)
                  .toString()
                  .split(u',');
        QVERIFY(helpers.contains(u"tovra_has_role"_s));
        for (const QString &helper : helpers) {
            const Reply reply
                = call("POST", u"/rest/v1/rpc/"_s + helper, keyHeaders(token(u"owner"_s)), "{}");
            QVERIFY2(reply.status == 404 && reply.code() == u"PGRST202"_s,
                qPrintable(helper + u": "_s + QString::fromUtf8(reply.body)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSchemaAdvisories)
#include "test_schema_advisories.moc"
