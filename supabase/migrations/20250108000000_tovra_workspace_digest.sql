-- The digest of the projects of the orders an account reads (what tovra_order_projects names,
-- a factory supervisor's view of projects): the orders' own read rule, asked once for the call
-- rather than once a project.
create or replace function public.tovra_order_projects_digest()
returns text
language sql stable security definer set search_path = public, pg_temp as $$
  select md5(coalesce(string_agg(row(p.id, p.name, p.address)::text, ',' order by p.id), ''))
    from tovra_projects p
   where exists (select 1 from tovra_manufacturing_orders o where o.project_id = p.id)
     and ((select tovra_is_accounts_admin()) or (select tovra_is_viewer())
          or (select tovra_has_role('factory_supervisor')) or p.id in (select tovra_my_project_ids()))
$$;
revoke all on function public.tovra_order_projects_digest() from public, anon;
grant execute on function public.tovra_order_projects_digest() to authenticated;

-- One short text per list of a workspace, so that a client following the company's order
-- changes reads a list again only when it changed, instead of every list on every change. It
-- runs as the caller: row security filters each list exactly as the caller's own reads are
-- filtered, so a digest says nothing the caller could not read. Customers, people and projects
-- are digested by id and updated_at (moved by their triggers on every update); locations by the
-- columns a workspace reads; the projects of the orders, for a factory supervisor, as above.
--
-- The account's own roles, links and scope grants decide which order changes reach it at all,
-- so their digests move with every write to them (the row version, xmin), not only with what
-- they hold: a project taken away and given back must not read as no change, since the orders'
-- changes in between were never announced to the account.
create or replace function public.tovra_workspace_digest()
returns jsonb
language plpgsql stable security invoker set search_path = public, pg_temp as $$
declare
  digest jsonb;
begin
  digest := jsonb_build_object(
    'roles', (select md5(coalesce(string_agg(row(r.id, r.role, r.xmin)::text, ',' order by r.id), ''))
                from tovra_access_roles r where r.user_id = auth.uid()),
    'links', (select md5(coalesce(string_agg(row(l.id, l.person_id, l.is_active, l.xmin)::text, ',' order by l.id), ''))
                from tovra_user_links l where l.user_id = auth.uid()),
    'entity_grants', (select md5(coalesce(string_agg(row(a.entity_id, a.xmin)::text, ',' order by a.entity_id), ''))
                        from tovra_entity_user_access a where a.user_id = auth.uid()),
    'project_grants', (select md5(coalesce(string_agg(row(a.project_id, a.xmin)::text, ',' order by a.project_id), ''))
                         from tovra_project_user_access a where a.user_id = auth.uid()),
    'entities', (select md5(coalesce(string_agg(row(e.id, e.code, e.name, e.entity_type)::text, ',' order by e.id), ''))
                   from tovra_entities e),
    'customers', (select md5(coalesce(string_agg(c.id::text || '@' || extract(epoch from c.updated_at)::text, ','
                                                 order by c.id), ''))
                    from tovra_customers c),
    'people', (select md5(coalesce(string_agg(p.id::text || '@' || extract(epoch from p.updated_at)::text, ','
                                              order by p.id), ''))
                 from tovra_people p),
    'projects', (select md5(coalesce(string_agg(p.id::text || '@' || extract(epoch from p.updated_at)::text, ','
                                                order by p.id), ''))
                   from tovra_projects p));
  if tovra_has_role('factory_supervisor') then
    digest := digest || jsonb_build_object('order_projects', tovra_order_projects_digest());
  end if;
  return digest;
end
$$;
revoke all on function public.tovra_workspace_digest() from public, anon;
grant execute on function public.tovra_workspace_digest() to authenticated;
