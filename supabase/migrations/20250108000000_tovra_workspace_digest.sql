-- One short text per list of a workspace, so that a client following the company's order
-- changes reads a list again only when it changed, instead of every list on every change. It
-- runs as the caller: row security filters each list exactly as the caller's own reads are
-- filtered, so a digest says nothing the caller could not read. Customers, people and projects
-- are digested by id and updated_at (moved by their triggers on every update); locations by the
-- columns a workspace reads. The projects of the orders (what a factory supervisor reads instead
-- of projects) come from tovra_order_projects, a page of 1,000 at a time.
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
  after uuid;
  page_rows bigint;
  page_last uuid;
  page_digest text;
  pages text := '';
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
    loop
      select count(*), (array_agg(o.id order by o.id desc))[1],
             md5(coalesce(string_agg(row(o.id, o.name, o.address)::text, ',' order by o.id), ''))
        into page_rows, page_last, page_digest
        from tovra_order_projects(after) o;
      pages := pages || page_digest;
      exit when page_rows < 1000;
      after := page_last;
    end loop;
    digest := digest || jsonb_build_object('order_projects', md5(pages));
  end if;
  return digest;
end
$$;
revoke all on function public.tovra_workspace_digest() from public, anon;
grant execute on function public.tovra_workspace_digest() to authenticated;
