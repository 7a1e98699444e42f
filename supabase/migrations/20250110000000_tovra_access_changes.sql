-- How many times each account's roles, links and scope grants were written. The digests of
-- those rows cannot tell a grant given and taken away again from no change at all, yet a full
-- load running in between may have read the granted project's orders and kept them; the
-- workspace digest names this count, so the next step of such a client brings a full load.
-- Counted by the tables' triggers; no account writes it. Accounts are not referenced: a row
-- written while an account's grants are removed with it must not stop the removal.
create table public.tovra_access_changes (
  user_id uuid primary key,
  changes bigint not null
);
alter table public.tovra_access_changes enable row level security;
revoke all on table public.tovra_access_changes from anon, authenticated;
grant select on table public.tovra_access_changes to authenticated;
grant all on table public.tovra_access_changes to service_role;
create policy tovra_access_changes_read on public.tovra_access_changes for select to authenticated
  using (user_id = auth.uid());

create or replace function public.tovra_count_access_change() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  insert into tovra_access_changes as counted (user_id, changes)
  select distinct written.user_id, 1
    from (values (case when tg_op <> 'INSERT' then old.user_id end),
                 (case when tg_op <> 'DELETE' then new.user_id end)) as written (user_id)
   where written.user_id is not null
  on conflict (user_id) do update set changes = counted.changes + 1;
  return null;
end
$$;
revoke all on function public.tovra_count_access_change() from public, anon, authenticated;

create trigger tovra_access_roles_counted after insert or update or delete on public.tovra_access_roles
  for each row execute function public.tovra_count_access_change();
create trigger tovra_user_links_counted after insert or update or delete on public.tovra_user_links
  for each row execute function public.tovra_count_access_change();
create trigger tovra_entity_user_access_counted after insert or update or delete on public.tovra_entity_user_access
  for each row execute function public.tovra_count_access_change();
create trigger tovra_project_user_access_counted after insert or update or delete on public.tovra_project_user_access
  for each row execute function public.tovra_count_access_change();

-- The digest as before, with the account's count of access changes.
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
    'access_changes', (select c.changes from tovra_access_changes c where c.user_id = auth.uid()),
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
