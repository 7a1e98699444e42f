-- The project of each order an account may read: its name and address and nothing else of it.
-- A factory supervisor reads every order but no project, and the cutting floor must know what
-- an order is for and where it goes. The rule is the orders' own read rule, so the procedure
-- names exactly the projects of the orders the caller sees. At most 1,000 projects a call, in
-- id order after `p_after`, so a long list is read in pages under the REST row cap.
create or replace function public.tovra_order_projects(p_after uuid default null)
returns table (id uuid, name text, address text)
language sql stable security definer set search_path = public, pg_temp as $$
  select p.id, p.name, p.address
    from tovra_projects p
   where (p_after is null or p.id > p_after)
     and exists (select 1 from tovra_manufacturing_orders o where o.project_id = p.id)
     and (tovra_is_accounts_admin() or tovra_is_viewer() or tovra_has_role('factory_supervisor')
          or p.id in (select tovra_my_project_ids()))
   order by p.id
   limit 1000
$$;
revoke all on function public.tovra_order_projects(uuid) from public, anon;
grant execute on function public.tovra_order_projects(uuid) to authenticated;
