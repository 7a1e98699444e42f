-- Who changed what, and when: an append-only history the server keeps for the company's records,
-- its money and every access change, written by triggers, so no client can skip or edit it.
--
-- One row per row written: the table, the row's key, the action, the account, the procedure or
-- table the request named ("via"), and the change: the whole row when it was made or removed,
-- and for an update each changed column's old and new value. A private column (the national id)
-- is recorded as changed, never with its value. An update that changes nothing but the row's
-- time leaves no row.

create table public.tovra_history (
  id bigint generated always as identity primary key,
  table_name text not null,
  row_key text not null,
  action text not null check (action in ('insert', 'update', 'delete')),
  changes jsonb not null,
  -- No reference: the history outlives an account removed later.
  account uuid,
  via text,
  at timestamptz not null default now()
);
create index tovra_history_row_idx on public.tovra_history (table_name, row_key, id desc);
create index tovra_history_account_idx on public.tovra_history (account, id desc);

alter table public.tovra_history enable row level security;
revoke all on table public.tovra_history from anon, authenticated;
grant select on table public.tovra_history to authenticated;
grant all on table public.tovra_history to service_role;
revoke all on sequence public.tovra_history_id_seq from anon, authenticated;
-- The owner reads it all; the accounts manager the history of money. Nobody writes it.
create policy tovra_history_read on public.tovra_history for select to authenticated
  using ((select public.tovra_is_owner())
         or ((select tovra_private.tovra_is_accounts_admin())
             and table_name in ('tovra_person_ledger', 'tovra_pay_runs', 'tovra_pay_rate_history',
                                'tovra_person_pay_rates')));

-- The trigger's arguments name the key columns of the row (joined by '/').
create or replace function tovra_private.tovra_record_history() returns trigger
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  old_row jsonb := case when tg_op <> 'INSERT' then to_jsonb(old) end;
  new_row jsonb := case when tg_op <> 'DELETE' then to_jsonb(new) end;
  written jsonb := coalesce(new_row, old_row);
  private constant text[] := array['national_id'];
  changes jsonb := '{}';
  col text;
  key text;
begin
  select string_agg(written ->> k, '/' order by ordinality) into key
    from unnest(tg_argv) with ordinality as keys (k, ordinality);
  if tg_op = 'UPDATE' then
    for col in select jsonb_object_keys(new_row) loop
      continue when col = 'updated_at' or (new_row -> col) is not distinct from (old_row -> col);
      changes := changes || jsonb_build_object(col,
        case when col = any (private) then jsonb_build_object('changed', true)
             else jsonb_build_object('old', old_row -> col, 'new', new_row -> col) end);
    end loop;
    if changes = '{}' then
      return null;
    end if;
  else
    changes := written;
    foreach col in array private loop
      if changes ? col and jsonb_typeof(changes -> col) <> 'null' then
        changes := jsonb_set(changes, array[col], '"private"');
      end if;
    end loop;
  end if;
  insert into tovra_history (table_name, row_key, action, changes, account, via)
  values (tg_table_name, key, lower(tg_op), changes, tovra_acting_account(),
          nullif(regexp_replace(coalesce(current_setting('request.path', true), ''), '^.*/', ''), ''));
  return null;
end
$$;
revoke all on function tovra_private.tovra_record_history() from public, anon, authenticated;

do $$
declare
  t record;
begin
  for t in select * from (values
      ('tovra_customers', 'id'), ('tovra_people', 'id'), ('tovra_projects', 'id'),
      ('tovra_manufacturing_orders', 'id'), ('tovra_attendance', 'id'), ('tovra_meter_work', 'id'),
      ('tovra_person_ledger', 'id'), ('tovra_pay_runs', 'id'), ('tovra_pay_rate_history', 'id'),
      ('tovra_person_pay_rates', 'id'), ('tovra_project_staff', 'project_id, person_id'),
      ('tovra_access_roles', 'id'), ('tovra_user_links', 'id'),
      ('tovra_entity_user_access', 'user_id, entity_id'), ('tovra_project_user_access', 'user_id, project_id'))
    as tables (name, keys) loop
    execute format('create trigger tovra_history after insert or update or delete on public.%I '
                   'for each row execute function tovra_private.tovra_record_history(%s)',
                   t.name, (select string_agg(quote_literal(btrim(k)), ', ') from unnest(string_to_array(t.keys, ',')) k));
  end loop;
end
$$;

-- The owner's account functions write access with the service role, which names no account:
-- they pass the owner (p_by), and the history names them as the account that made the change.
create or replace function tovra_private.tovra_acting_account() returns uuid
language sql stable set search_path = public, tovra_private, pg_temp as $$
  select coalesce(auth.uid(), nullif(current_setting('tovra.acting_account', true), '')::uuid)
$$;
revoke all on function tovra_private.tovra_acting_account() from public, anon, authenticated;

drop function public.tovra_admin_set_access(uuid, text, jsonb, jsonb);
drop function public.tovra_admin_prepare_invitation(uuid, text, text, uuid);

create function public.tovra_admin_set_access(
  p_user uuid, p_role text, p_projects jsonb, p_factories jsonb, p_by uuid default null)
returns void
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  projects uuid[] := array(select distinct value::uuid from jsonb_array_elements_text(p_projects));
  factories uuid[] := array(select distinct value::uuid from jsonb_array_elements_text(p_factories));
begin
  perform set_config('tovra.acting_account', coalesce(p_by::text, ''), true);
  if p_role is null or p_role not in ('viewer', 'worker', 'project_supervisor', 'factory_supervisor',
                                      'accounts_manager') then
    raise exception 'unknown role';
  end if;
  perform 1 from auth.users where id = p_user for update;
  if not found then
    raise exception 'unknown user';
  end if;
  if p_role <> 'accounts_manager'
     and not exists (select 1 from tovra_user_links where user_id = p_user and is_active) then
    raise exception 'profile first';
  end if;
  -- Only the scope the role uses is kept; the other list is ignored.
  if p_role <> 'project_supervisor' then
    projects := '{}';
  end if;
  if p_role <> 'factory_supervisor' then
    factories := '{}';
  end if;
  if (select count(*) from tovra_projects where id = any (projects)) <> cardinality(projects) then
    raise exception 'unknown project';
  end if;
  if (select count(*) from tovra_entities where id = any (factories) and entity_type = 'factory')
     <> cardinality(factories) then
    raise exception 'unknown factory';
  end if;
  delete from tovra_access_roles where user_id = p_user;
  insert into tovra_access_roles (user_id, role) values (p_user, p_role);
  delete from tovra_project_user_access where user_id = p_user;
  delete from tovra_entity_user_access where user_id = p_user;
  insert into tovra_project_user_access (user_id, project_id) select p_user, unnest(projects);
  insert into tovra_entity_user_access (user_id, entity_id) select p_user, unnest(factories);
end
$$;

create function public.tovra_admin_prepare_invitation(
  p_user uuid, p_email text, p_role text, p_person uuid default null, p_by uuid default null)
returns uuid
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  person uuid := p_person;
begin
  perform set_config('tovra.acting_account', coalesce(p_by::text, ''), true);
  if p_role is null or p_role not in ('viewer', 'project_supervisor') then
    raise exception 'invite role';
  end if;
  if not exists (select 1 from auth.users where id = p_user) then
    raise exception 'unknown user';
  end if;
  if exists (select 1 from tovra_access_roles where user_id = p_user and role = 'owner') then
    raise exception 'protected';
  end if;
  if person is not null then
    perform 1 from tovra_people where id = person for update;
    if not found then
      raise exception 'unknown person';
    end if;
    if exists (select 1 from tovra_user_links where person_id = person and user_id <> p_user) then
      raise exception 'person has a login';
    end if;
    delete from tovra_user_links where user_id = p_user and person_id <> person;
  else
    select l.person_id into person from tovra_user_links l
     where l.user_id = p_user order by l.created_at, l.id limit 1;
    if person is null then
      insert into tovra_people (person_code, full_name, short_name, name_pending)
      values ('ACC-' || upper(left(replace(p_user::text, '-', ''), 12)), p_email, p_email, true)
      returning id into person;
    end if;
  end if;
  insert into tovra_user_links (user_id, person_id, is_active) values (p_user, person, true)
  on conflict (user_id, person_id) do update set is_active = true;
  delete from tovra_access_roles where user_id = p_user;
  insert into tovra_access_roles (user_id, role) values (p_user, p_role);
  return person;
end
$$;

revoke all on function public.tovra_admin_prepare_invitation(uuid, text, text, uuid, uuid),
  public.tovra_admin_set_access(uuid, text, jsonb, jsonb, uuid) from public, anon, authenticated;
grant execute on function public.tovra_admin_prepare_invitation(uuid, text, text, uuid, uuid),
  public.tovra_admin_set_access(uuid, text, jsonb, jsonb, uuid) to service_role;
