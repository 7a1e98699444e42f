-- Who reads and writes what. The helper functions below are the roles table of the client
-- in SQL: an inactive link blocks every role; owner and accounts manager need no link; every
-- other role needs an active link. Policies only combine these helpers.

create or replace function public.tovra_link_blocked() returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select exists (select 1 from tovra_user_links where user_id = auth.uid() and is_active = false)
$$;

create or replace function public.tovra_link_active() returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select not tovra_link_blocked()
     and exists (select 1 from tovra_user_links where user_id = auth.uid() and is_active = true)
$$;

-- The account holds this role in effect (the client's tovraRolesForUser).
create or replace function public.tovra_has_role(p_role text) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select not tovra_link_blocked()
     and exists (
       select 1 from tovra_access_roles r
        where r.user_id = auth.uid() and r.role = p_role
          and (p_role in ('owner', 'accounts_manager') or tovra_link_active()))
$$;

create or replace function public.tovra_has_any_role() returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select not tovra_link_blocked()
     and exists (
       select 1 from tovra_access_roles r
        where r.user_id = auth.uid() and btrim(r.role) <> ''
          and (r.role in ('owner', 'accounts_manager') or tovra_link_active()))
$$;

create or replace function public.tovra_is_owner() returns boolean
language sql stable as $$ select public.tovra_has_role('owner') $$;

create or replace function public.tovra_is_accounts_admin() returns boolean
language sql stable as $$ select public.tovra_has_role('owner') or public.tovra_has_role('accounts_manager') $$;

create or replace function public.tovra_is_viewer() returns boolean
language sql stable as $$ select public.tovra_has_role('viewer') $$;

-- A project in the scope of a project supervisor.
create or replace function public.tovra_project_in_scope(p_project uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select tovra_has_role('project_supervisor')
     and exists (select 1 from tovra_project_user_access where user_id = auth.uid() and project_id = p_project)
$$;

-- A factory in the scope of a factory supervisor (grants for other locations do not count).
create or replace function public.tovra_factory_in_scope(p_entity uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select tovra_has_role('factory_supervisor')
     and exists (
       select 1 from tovra_entity_user_access a join tovra_entities e on e.id = a.entity_id
        where a.user_id = auth.uid() and a.entity_id = p_entity and e.entity_type = 'factory')
$$;

-- The person behind an active link of this account.
create or replace function public.tovra_is_my_person(p_person uuid) returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select tovra_link_active()
     and exists (select 1 from tovra_user_links where user_id = auth.uid() and person_id = p_person and is_active)
$$;

revoke all on function public.tovra_link_blocked(), public.tovra_link_active(), public.tovra_has_role(text),
  public.tovra_has_any_role(), public.tovra_is_owner(), public.tovra_is_accounts_admin(), public.tovra_is_viewer(),
  public.tovra_project_in_scope(uuid), public.tovra_factory_in_scope(uuid), public.tovra_is_my_person(uuid)
  from public, anon;
grant execute on function public.tovra_link_blocked(), public.tovra_link_active(), public.tovra_has_role(text),
  public.tovra_has_any_role(), public.tovra_is_owner(), public.tovra_is_accounts_admin(), public.tovra_is_viewer(),
  public.tovra_project_in_scope(uuid), public.tovra_factory_in_scope(uuid), public.tovra_is_my_person(uuid)
  to authenticated, service_role;

-- Table rights: nothing for anonymous callers; reads for signed-in accounts, filtered by the
-- policies; inserts only of the columns the client sends.
do $$
declare
  t text;
begin
  foreach t in array array['tovra_entities', 'tovra_customers', 'tovra_projects', 'tovra_people',
    'tovra_person_pay_rates', 'tovra_person_ledger', 'tovra_access_roles', 'tovra_user_links',
    'tovra_entity_user_access', 'tovra_project_user_access', 'tovra_manufacturing_orders',
    'tovra_project_staff', 'tovra_attendance', 'tovra_meter_work'] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('revoke all on table public.%I from anon, authenticated', t);
    execute format('grant select on table public.%I to authenticated', t);
    execute format('grant all on table public.%I to service_role', t);
  end loop;
end
$$;
revoke all on function public.tovra_order_lines_valid(jsonb) from anon;

grant insert (customer_code, customer_name, customer_type, phone, address) on public.tovra_customers to authenticated;
grant insert (person_code, full_name, short_name, national_id, phone, job_title, home_entity_id, wage_type)
  on public.tovra_people to authenticated;
grant insert (name, address, customer_id, created_by) on public.tovra_projects to authenticated;
grant insert (id, created_by, project_id, priority, lines) on public.tovra_manufacturing_orders to authenticated;
grant usage on sequence public.tovra_project_code_seq to authenticated;

-- Own role, link and scope rows; the owner reads everyone's.
create policy tovra_access_roles_read on public.tovra_access_roles for select to authenticated
  using (user_id = auth.uid() or public.tovra_is_owner());
create policy tovra_user_links_read on public.tovra_user_links for select to authenticated
  using (user_id = auth.uid() or public.tovra_is_owner());
create policy tovra_entity_user_access_read on public.tovra_entity_user_access for select to authenticated
  using (user_id = auth.uid() or public.tovra_is_owner());
create policy tovra_project_user_access_read on public.tovra_project_user_access for select to authenticated
  using (user_id = auth.uid() or public.tovra_is_owner());

-- Locations: everyone with a role.
create policy tovra_entities_read on public.tovra_entities for select to authenticated
  using (public.tovra_has_any_role());

-- Customers: owner and accounts manager.
create policy tovra_customers_read on public.tovra_customers for select to authenticated
  using (public.tovra_is_accounts_admin());
create policy tovra_customers_insert on public.tovra_customers for insert to authenticated
  with check (public.tovra_is_accounts_admin());

-- People: owner and accounts manager all of them; a linked person its own row.
create policy tovra_people_read on public.tovra_people for select to authenticated
  using (public.tovra_is_accounts_admin() or public.tovra_is_my_person(id));
create policy tovra_people_insert on public.tovra_people for insert to authenticated
  with check (public.tovra_is_accounts_admin());

-- Pay rate and ledger: owner and accounts manager, and the linked person for itself.
create policy tovra_person_pay_rates_read on public.tovra_person_pay_rates for select to authenticated
  using (public.tovra_is_accounts_admin() or public.tovra_is_my_person(person_id));
create policy tovra_person_ledger_read on public.tovra_person_ledger for select to authenticated
  using (public.tovra_is_accounts_admin() or public.tovra_is_my_person(person_id));

-- Projects: owner, accounts manager and viewer all; a project supervisor those in scope.
create policy tovra_projects_read on public.tovra_projects for select to authenticated
  using (public.tovra_is_accounts_admin() or public.tovra_is_viewer() or public.tovra_project_in_scope(id));
create policy tovra_projects_insert on public.tovra_projects for insert to authenticated
  with check (public.tovra_is_accounts_admin() and created_by = auth.uid());

-- Orders: owner, accounts manager, viewer and factory supervisors all; a project supervisor
-- those of its projects. New orders by the owner, or by a project supervisor for its
-- projects, always in their own name and pending.
create policy tovra_manufacturing_orders_read on public.tovra_manufacturing_orders for select to authenticated
  using (public.tovra_is_accounts_admin() or public.tovra_is_viewer() or public.tovra_has_role('factory_supervisor')
         or public.tovra_project_in_scope(project_id));
create policy tovra_manufacturing_orders_insert on public.tovra_manufacturing_orders for insert to authenticated
  with check (created_by = auth.uid() and status = 'pending' and factory_entity_id is null
              and (public.tovra_is_owner() or public.tovra_project_in_scope(project_id)));

-- Assignments and day records are read and written through the attendance procedures;
-- owner and accounts manager may also read the tables directly.
create policy tovra_project_staff_read on public.tovra_project_staff for select to authenticated
  using (public.tovra_is_accounts_admin());
create policy tovra_attendance_read on public.tovra_attendance for select to authenticated
  using (public.tovra_is_accounts_admin());
create policy tovra_meter_work_read on public.tovra_meter_work for select to authenticated
  using (public.tovra_is_accounts_admin());
