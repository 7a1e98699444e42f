// tovra-manage-user: the company owner's account list and changes.
//   {"action": "list", "page": n}          → a page of 20 accounts, newest first, with the
//                                             projects and factories a scope can name and the
//                                             number of accounts; "pageSize" (1 to 200) asks
//                                             for more at once, for a search of every account
//   {"action": "disable" | "enable", "userId"}
//   {"action": "set_access", "userId", "role", "projectIds", "factoryIds"}
//   {"action": "resend", "userId"}          → a new code for an account still invited
// The caller's own account and every owner's are protected from changes.
import type { User } from "@supabase/supabase-js";
import {
  type Body,
  changeableAccount,
  isPending,
  isUuid,
  type Owner,
  readAll,
  readBody,
  refuse,
  requireOwner,
  requireText,
  requireTextArray,
  ruleList,
  serveFunction,
  texts,
} from "../_shared/accounts.ts";

const defaultPageSize = 20;
// A page's ids go into the address of each of its reads: 200 keep it under 8 kB.
const maxPageSize = 200;
// A ban without end, as far as a company is concerned.
const disabledFor = "876000h";

interface Scope {
  id: string;
  code: string;
  name: string;
}

async function scopes(owner: Owner): Promise<{ projects: Scope[]; factories: Scope[] }> {
  const projects = await readAll<Scope>(
    (from, to) => owner.admin.from("tovra_projects").select("id,code,name").order("code").order("id").range(from, to),
    "projects",
  );
  const factories = await readAll<Scope>(
    (from, to) =>
      owner.admin.from("tovra_entities").select("id,code,name").eq("entity_type", "factory").order("code")
        .order("id").range(from, to),
    "factories",
  );
  return { projects, factories };
}

async function list(owner: Owner, body: Body) {
  const page = body.page;
  if (typeof page !== "number" || !Number.isInteger(page) || page < 1 || page > 1e9) refuse(400, texts.badPage);
  const size = body.pageSize ?? defaultPageSize;
  if (typeof size !== "number" || !Number.isInteger(size) || size < 1 || size > maxPageSize) {
    refuse(400, texts.badPage);
  }
  const pageSize = size as number;
  const { data, error } = await owner.admin.auth.admin.listUsers({ page, perPage: pageSize });
  if (error) throw new Error(`listUsers: ${error.message}`);
  const users: User[] = data.users;
  const ids = users.map((user) => user.id);
  const { projects, factories } = await scopes(owner);
  const factoryIds = new Set(factories.map((factory) => factory.id));

  const roles = new Map<string, string[]>();
  const projectGrants = new Map<string, string[]>();
  const factoryGrants = new Map<string, string[]>();
  const names = new Map<string, string>();
  const append = (map: Map<string, string[]>, key: string, value: string) =>
    map.set(key, [...(map.get(key) ?? []), value]);
  if (ids.length > 0) {
    const { data: roleRows, error: roleError } = await owner.admin.from("tovra_access_roles")
      .select("user_id,role").in("user_id", ids).order("created_at").order("role");
    if (roleError) throw new Error(`roles: ${roleError.message}`);
    for (const row of roleRows ?? []) append(roles, String(row.user_id), String(row.role));

    const { data: projectRows, error: projectError } = await owner.admin.from("tovra_project_user_access")
      .select("user_id,project_id").in("user_id", ids).order("created_at").order("project_id");
    if (projectError) throw new Error(`project grants: ${projectError.message}`);
    for (const row of projectRows ?? []) append(projectGrants, String(row.user_id), String(row.project_id));

    const { data: entityRows, error: entityError } = await owner.admin.from("tovra_entity_user_access")
      .select("user_id,entity_id").in("user_id", ids).order("created_at").order("entity_id");
    if (entityError) throw new Error(`factory grants: ${entityError.message}`);
    for (const row of entityRows ?? []) {
      if (factoryIds.has(String(row.entity_id))) append(factoryGrants, String(row.user_id), String(row.entity_id));
    }

    // An account's name is its linked person's, once chosen.
    const { data: linkRows, error: linkError } = await owner.admin.from("tovra_user_links")
      .select("user_id,person_id").in("user_id", ids).eq("is_active", true).order("created_at").order("id");
    if (linkError) throw new Error(`links: ${linkError.message}`);
    const personIds = [...new Set((linkRows ?? []).map((row) => String(row.person_id)))];
    if (personIds.length > 0) {
      const { data: people, error: peopleError } = await owner.admin.from("tovra_people")
        .select("id,full_name,name_pending").in("id", personIds);
      if (peopleError) throw new Error(`people: ${peopleError.message}`);
      const personName = new Map(
        (people ?? []).filter((p) => !p.name_pending).map((p) => [String(p.id), String(p.full_name)]),
      );
      for (const link of linkRows ?? []) {
        const name = personName.get(String(link.person_id));
        if (name && !names.has(String(link.user_id))) names.set(String(link.user_id), name);
      }
    }
  }

  // Persons that already have a login, so that an invitation offers only the others.
  const linked = await readAll<{ person_id: string }>(
    (from, to) =>
      owner.admin.from("tovra_user_links").select("person_id,user_id").order("person_id").order("user_id").range(
        from,
        to,
      ),
    "linked persons",
  );

  const now = Date.now();
  // The auth service reports a ban's end, which its client's type does not list.
  const bannedUntil = (user: User) => (user as User & { banned_until?: string }).banned_until;
  return {
    users: users.map((user) => {
      const userRoles = roles.get(user.id) ?? [];
      // The account's own metadata is the account's to write, so it names nothing here: the
      // name is its person's, or one only the service sets.
      const given = typeof user.app_metadata?.display_name === "string" ? user.app_metadata.display_name.trim() : "";
      const displayName = names.get(user.id) || given;
      return {
        id: user.id,
        email: user.email ?? "",
        ...(displayName ? { displayName } : {}),
        roles: userRoles,
        disabled: Date.parse(bannedUntil(user) ?? "") > now,
        pending: isPending(user),
        protected: user.id === owner.caller.id || userRoles.includes("owner"),
        projectIds: projectGrants.get(user.id) ?? [],
        factoryIds: factoryGrants.get(user.id) ?? [],
      };
    }),
    page,
    pageSize,
    hasMore: page * pageSize < Number(data.total ?? 0),
    total: Number(data.total ?? 0),
    projects,
    factories,
    linkedPersonIds: [...new Set(linked.map((row) => String(row.person_id)))],
  };
}

async function setDisabled(owner: Owner, body: Body, disabled: boolean) {
  const user = await changeableAccount(owner, requireText(body, "userId"));
  const { error } = await owner.admin.auth.admin.updateUserById(user.id, {
    ban_duration: disabled ? disabledFor : "none",
  });
  if (error) throw new Error(`ban: ${error.message}`);
  // Banned first, so no session can be started or renewed between the two steps; a ban alone
  // keeps the sessions, which enabling the account again would revive.
  if (disabled) {
    const { error: endError } = await owner.admin.rpc("tovra_admin_end_sessions", { p_user: user.id });
    if (endError) throw new Error(`end sessions: ${endError.message}`);
  }
  return { id: user.id, disabled };
}

async function setAccess(owner: Owner, body: Body) {
  const userId = requireText(body, "userId");
  const role = requireText(body, "role");
  let projectIds = requireTextArray(body, "projectIds");
  let factoryIds = requireTextArray(body, "factoryIds");
  if (role === "owner") refuse(400, texts.ownerRole);
  if (!(await ruleList(owner.admin, "assignable_roles")).includes(role)) refuse(400, texts.unknownRole);
  const user = await changeableAccount(owner, userId);
  // Only the scope the role uses is kept; the other list is ignored.
  if (role !== "project_supervisor") projectIds = [];
  if (role !== "factory_supervisor") factoryIds = [];
  if (!projectIds.every(isUuid)) refuse(400, texts.unknownProject);
  if (!factoryIds.every(isUuid)) refuse(400, texts.unknownFactory);

  const { error } = await owner.admin.rpc("tovra_admin_set_access", {
    p_user: user.id,
    p_role: role,
    p_projects: projectIds,
    p_factories: factoryIds,
    p_by: owner.caller.id,
  });
  if (error) {
    const refusals: Record<string, [number, string]> = {
      "profile first": [409, texts.profileFirst],
      "unknown project": [400, texts.unknownProject],
      "unknown factory": [400, texts.unknownFactory],
      "unknown user": [404, texts.unknownUser],
      "unknown role": [400, texts.unknownRole],
    };
    const known = refusals[error.message];
    if (known) refuse(known[0], known[1]);
    throw new Error(`set access: ${error.message}`);
  }
  return { id: user.id, roles: [role], projectIds, factoryIds };
}

async function resend(owner: Owner, body: Body) {
  const user = await changeableAccount(owner, requireText(body, "userId"));
  if (!isPending(user) || !user.email) refuse(409, texts.notPending);
  const { error } = await owner.admin.auth.admin.inviteUserByEmail(user.email);
  if (error) {
    if (error.status === 422) refuse(409, texts.notPending);
    throw new Error(`invite: ${error.message}`);
  }
  return { id: user.id, email: user.email };
}

serveFunction("tovra-manage-user", async (request) => {
  const owner = await requireOwner(request);
  const body = await readBody(request);
  const action = requireText(body, "action");
  switch (action) {
    case "list":
      return await list(owner, body);
    case "disable":
    case "enable":
      return await setDisabled(owner, body, action === "disable");
    case "set_access":
      return await setAccess(owner, body);
    case "resend":
      return await resend(owner, body);
    default:
      refuse(400, texts.unknownAction);
  }
});
