-- Row policies that PostgreSQL checks once per statement instead of once per row. The access
-- helpers are security definer functions, so the planner cannot inline them: written plainly in
-- a policy they run again for every row read, a few index lookups each, which made the owner's
-- read of 20,000 orders spend 1.4 s in the filter and a worker's last ledger page 6 s. A helper
-- that does not depend on the row is now a scalar subquery (one evaluation per statement), and
-- the row-dependent helpers became the set of ids they allow, read once and probed per row.
-- Who may read what is unchanged.

-- The persons behind this account's active links, when its links let it act at all.
create or replace function public.tovra_my_person_ids() returns setof uuid
language sql stable security definer set search_path = public, pg_temp as $$
  select person_id from tovra_user_links
   where user_id = auth.uid() and is_active and tovra_link_active()
$$;

-- The projects in this account's scope as a project supervisor.
create or replace function public.tovra_my_project_ids() returns setof uuid
language sql stable security definer set search_path = public, pg_temp as $$
  select project_id from tovra_project_user_access
   where user_id = auth.uid() and tovra_has_role('project_supervisor')
$$;

revoke all on function public.tovra_my_person_ids(), public.tovra_my_project_ids() from public, anon;
grant execute on function public.tovra_my_person_ids(), public.tovra_my_project_ids() to authenticated, service_role;

alter policy tovra_access_roles_read on public.tovra_access_roles
  using (user_id = (select auth.uid()) or (select public.tovra_is_owner()));
alter policy tovra_user_links_read on public.tovra_user_links
  using (user_id = (select auth.uid()) or (select public.tovra_is_owner()));
alter policy tovra_entity_user_access_read on public.tovra_entity_user_access
  using (user_id = (select auth.uid()) or (select public.tovra_is_owner()));
alter policy tovra_project_user_access_read on public.tovra_project_user_access
  using (user_id = (select auth.uid()) or (select public.tovra_is_owner()));

alter policy tovra_entities_read on public.tovra_entities
  using ((select public.tovra_has_any_role()));
alter policy tovra_customers_read on public.tovra_customers
  using ((select public.tovra_is_accounts_admin()));
alter policy tovra_people_read on public.tovra_people
  using ((select public.tovra_is_accounts_admin()) or id in (select public.tovra_my_person_ids()));
alter policy tovra_person_pay_rates_read on public.tovra_person_pay_rates
  using ((select public.tovra_is_accounts_admin()) or person_id in (select public.tovra_my_person_ids()));
alter policy tovra_person_ledger_read on public.tovra_person_ledger
  using ((select public.tovra_is_accounts_admin()) or person_id in (select public.tovra_my_person_ids()));
alter policy tovra_projects_read on public.tovra_projects
  using ((select public.tovra_is_accounts_admin()) or (select public.tovra_is_viewer())
         or id in (select public.tovra_my_project_ids()));
alter policy tovra_manufacturing_orders_read on public.tovra_manufacturing_orders
  using ((select public.tovra_is_accounts_admin()) or (select public.tovra_is_viewer())
         or (select public.tovra_has_role('factory_supervisor'))
         or project_id in (select public.tovra_my_project_ids()));

alter policy tovra_project_staff_read on public.tovra_project_staff
  using ((select public.tovra_is_accounts_admin()));
alter policy tovra_attendance_read on public.tovra_attendance
  using ((select public.tovra_is_accounts_admin()));
alter policy tovra_meter_work_read on public.tovra_meter_work
  using ((select public.tovra_is_accounts_admin()));
