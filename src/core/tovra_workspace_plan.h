#pragma once

#include "tovra_validation.h"

#include <QLatin1StringView>
#include <QList>

#include <array>

// What a workspace reads for an account after its roles, links and own person: which lists, in
// which order, and by which key of the service's digest (tovra_workspace_digest) each is known
// to be unchanged. The load reads every list of the plan; the step that follows an order change
// reads again those whose digest moved.

// The lists of a workspace, each read by a request of its own (or a page of them at a time).
enum class TovraWorkspaceList : quint8 {
    Entities, // the factories and warehouses
    FactoryScope, // which of the entities a factory supervisor was granted
    Customers,
    People,
    Projects,
    ProjectScope, // which of the projects a project supervisor was granted
    Orders,
    OrderProjects, // the projects of the orders, for an account that reads orders but no projects
};

// One list of the plan and the digest key that moves when what its read gives changes. A scope
// is known by the key of the list it is taken from: the grants themselves are access, whose
// change only a full load follows. No key: a list a step does not read again (the company's time
// zone; the orders, which it reads by their ids).
struct TovraListRead
{
    TovraWorkspaceList list;
    QLatin1StringView digestKey;

    bool operator==(const TovraListRead &) const = default;
};

// The lists an account of these roles reads, in the order a load reads them; none without a
// role.
QList<TovraListRead> tovraWorkspaceReads(const TovraRoleSet &roles);

// The digest keys of who the account is and what it may see: its roles, links, scope grants and
// the count of their writes. Everything a load reads depends on them, so when one moves only a
// full load gives the right lists.
inline constexpr std::array<QLatin1StringView, 5> tovraWorkspaceAccessDigests{ QLatin1StringView("roles"),
    QLatin1StringView("links"), QLatin1StringView("entity_grants"), QLatin1StringView("project_grants"),
    QLatin1StringView("access_changes") };
