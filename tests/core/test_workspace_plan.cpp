/*
 * Pins down which lists each set of roles reads, in what order and under which digest key.
 * tovraWorkspaceReads turns the roles into a list of reads, and described() flattens that into one
 * line of text. A single comparison per row therefore catches a missing list, an extra one, a
 * changed order or a wrong key.
 */
#include "tovra_workspace_plan.h"

#include <QMap>
#include <QStringList>
#include <QTest>

using namespace Qt::StringLiterals;

// Which lists an account reads for its roles, in the order the load reads them, and by which
// digest key the step that follows an order change knows each to be unchanged.
class TestWorkspacePlan : public QObject
{
    Q_OBJECT

private slots:
    void readsPerRoleSet_data();
    void readsPerRoleSet();
};

namespace {

// "list@key" per read, a list without a key by its name alone.
QString described(const QList<TovraListRead> &reads)
{
    static const QMap<TovraWorkspaceList, QString> names{
        { TovraWorkspaceList::Entities, u"entities"_s },
        { TovraWorkspaceList::FactoryScope, u"factory_scope"_s },
        { TovraWorkspaceList::Customers, u"customers"_s },
        { TovraWorkspaceList::People, u"people"_s },
        { TovraWorkspaceList::Projects, u"projects"_s },
        { TovraWorkspaceList::ProjectScope, u"project_scope"_s },
        { TovraWorkspaceList::Orders, u"orders"_s },
        { TovraWorkspaceList::OrderProjects, u"order_projects"_s },
    };
    QStringList parts;
    for (const TovraListRead &read : reads) {
        // A list without an entry in the table prints as "?", so a read of it shows up as a
        // mismatch instead of vanishing from the line.
        const QString name = names.value(read.list, u"?"_s);
        parts.append(read.digestKey.isEmpty() ? name : name + u'@' + read.digestKey);
    }
    return parts.join(u' ');
}

} // namespace

void TestWorkspacePlan::readsPerRoleSet_data()
{
    QTest::addColumn<QStringList>("roles");
    QTest::addColumn<QString>("reads");
    // Shared by owner and accounts manager, who must get the same plan. Orders stands without "@"
    // because its read carries no digest key.
    const QString admin = u"entities@entities customers@customers people@people projects@projects orders"_s;
    // No reads join to an empty text, which compares equal to the null QString() given here.
    QTest::newRow("no role: nothing") << QStringList() << QString();
    QTest::newRow("owner") << QStringList{ u"owner"_s } << admin;
    QTest::newRow("accounts manager") << QStringList{ u"accounts_manager"_s } << admin;
    // factory_scope has no digest key of its own: it goes by the entities key, so both are judged
    // unchanged together. order_projects does have its own and is read after orders.
    QTest::newRow("factory supervisor: its factories, and the projects of the orders by procedure")
        << QStringList{ u"factory_supervisor"_s }
        << u"entities@entities factory_scope@entities projects@projects orders "
           u"order_projects@order_projects"_s;
    // project_scope likewise shares the projects key. Unlike the factory supervisor, this role
    // gets no order_projects read.
    QTest::newRow("project supervisor: its projects among the projects")
        << QStringList{ u"project_supervisor"_s }
        << u"entities@entities projects@projects project_scope@projects orders"_s;
    QTest::newRow("worker") << QStringList{ u"worker"_s } << u"entities@entities projects@projects orders"_s;
    QTest::newRow("viewer") << QStringList{ u"viewer"_s } << u"entities@entities projects@projects orders"_s;
    QTest::newRow("a role this program does not know reads what row security shows it")
        << QStringList{ u"auditor"_s } << u"entities@entities projects@projects orders"_s;
    // Adding viewer removes only order_projects from the factory supervisor's plan; factory_scope
    // stays.
    QTest::newRow("factory supervisor and viewer: the viewer reads the projects themselves")
        << QStringList{ u"factory_supervisor"_s, u"viewer"_s }
        << u"entities@entities factory_scope@entities projects@projects orders"_s;
    // The manager's lists and the supervisor's factory_scope are merged without repeats: entities
    // and projects, which both roles read, appear once.
    QTest::newRow("factory supervisor and accounts manager: every list, no procedure")
        << QStringList{ u"accounts_manager"_s, u"factory_supervisor"_s }
        << u"entities@entities factory_scope@entities customers@customers people@people projects@projects "
           u"orders"_s;
    // The roles are given with the project supervisor first, yet factory_scope still comes before
    // project_scope, so the plan's order does not follow the order of the roles. The second
    // supervisor role does not drop order_projects the way viewer does.
    QTest::newRow("factory and project supervisor: both scopes, and the projects of the orders")
        << QStringList{ u"project_supervisor"_s, u"factory_supervisor"_s }
        << u"entities@entities factory_scope@entities projects@projects project_scope@projects "
           u"orders order_projects@order_projects"_s;
}

void TestWorkspacePlan::readsPerRoleSet()
{
    QFETCH(QStringList, roles);
    QFETCH(QString, reads);
    QCOMPARE(described(tovraWorkspaceReads(roles)), reads);
}

QTEST_GUILESS_MAIN(TestWorkspacePlan)
#include "test_workspace_plan.moc"
