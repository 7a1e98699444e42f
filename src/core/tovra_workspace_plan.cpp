#include "tovra_workspace_plan.h"

using namespace Qt::StringLiterals;

QList<TovraListRead> tovraWorkspaceReads(const TovraRoleSet &roles)
{
    if (roles.isEmpty())
        return {};
    using enum TovraWorkspaceList;
    QList<TovraListRead> reads{ { Entities, TovraEntityRecord::digestKey } };
    const bool factorySupervisor = roles.contains(u"factory_supervisor"_s);
    if (factorySupervisor)
        reads.append({ FactoryScope, TovraEntityRecord::digestKey });
    if (TovraRoles::accountsAdmin(roles)) {
        reads.append({ Customers, TovraCustomerRecord::digestKey });
        reads.append({ People, TovraPersonRecord::digestKey });
    }
    reads.append({ Projects, TovraProjectRecord::digestKey });
    if (roles.contains(u"project_supervisor"_s))
        reads.append({ ProjectScope, TovraProjectRecord::digestKey });
    reads.append({ Orders, TovraOrderRecord::digestKey });
    // A factory supervisor reads every order but no project; the projects of its orders are
    // named by a procedure of their own (name and address only), unless another of its roles
    // lets it read the projects themselves.
    if (factorySupervisor && !TovraRoles::accountsAdmin(roles) && !roles.contains(u"viewer"_s))
        reads.append({ OrderProjects, "order_projects"_L1 });
    return reads;
}
