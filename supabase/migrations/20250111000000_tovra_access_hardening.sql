-- Access rules that an adversarial review showed too wide, and a schema the platform's database
-- advisors pass: internal helpers out of the API's reach, a fixed search path on every function,
-- policies that ask for the caller once a statement, and every foreign key indexed.

-- Internal helpers ------------------------------------------------------------------------------
-- The REST service exposes the public schema only (config.toml, [api] schemas), so everything in
-- tovra_private is out of reach of /rest/v1/rpc. Signed-in accounts keep USAGE on the schema and
-- EXECUTE on the helpers their own statements evaluate: the row policies, the order lines' check
-- constraint and the invoker procedures call them as the caller.
create schema if not exists tovra_private;
revoke all on schema tovra_private from public;
grant usage on schema tovra_private to authenticated, service_role;

alter function public.tovra_link_blocked() set schema tovra_private;
alter function public.tovra_link_active() set schema tovra_private;
alter function public.tovra_has_role(text) set schema tovra_private;
alter function public.tovra_has_any_role() set schema tovra_private;
alter function public.tovra_is_accounts_admin() set schema tovra_private;
alter function public.tovra_is_viewer() set schema tovra_private;
alter function public.tovra_project_in_scope(uuid) set schema tovra_private;
alter function public.tovra_factory_in_scope(uuid) set schema tovra_private;
alter function public.tovra_is_my_person(uuid) set schema tovra_private;
alter function public.tovra_my_person_ids() set schema tovra_private;
alter function public.tovra_my_project_ids() set schema tovra_private;
alter function public.tovra_session_live() set schema tovra_private;
alter function public.tovra_order_projects_digest() set schema tovra_private;
alter function public.tovra_require_site(uuid, uuid) set schema tovra_private;
alter function public.tovra_site_staff(uuid, uuid) set schema tovra_private;
alter function public.tovra_check_day_record(uuid, date, uuid, uuid) set schema tovra_private;
alter function public.tovra_require_accounts_admin() set schema tovra_private;
alter function public.tovra_ascii_digits(text) set schema tovra_private;
alter function public.tovra_check_record_removal(uuid, uuid, date) set schema tovra_private;
alter function public.tovra_company_today() set schema tovra_private;
alter function public.tovra_order_lines_within_bounds() set schema tovra_private;
alter function public.tovra_touch_updated_at() set schema tovra_private;
alter function public.tovra_count_access_change() set schema tovra_private;
alter function public.tovra_order_lines_valid(jsonb) set schema tovra_private;

-- A check of a value that inserting an order evaluates as the inserting account; nobody else.
revoke all on function tovra_private.tovra_order_lines_valid(jsonb) from public, anon;
grant execute on function tovra_private.tovra_order_lines_valid(jsonb) to authenticated, service_role;

-- Every procedure finds the helpers by name, and no function resolves a name through a search
-- path its caller set. A function written later names this path itself:
--   set search_path = public, tovra_private, pg_temp
do $$
declare
  f regprocedure;
begin
  for f in
    select p.oid::regprocedure
      from pg_proc p join pg_namespace n on n.oid = p.pronamespace
     where n.nspname in ('public', 'tovra_private') and p.proname like 'tovra\_%' and p.prokind = 'f'
  loop
    execute format('alter function %s set search_path = public, tovra_private, pg_temp', f);
  end loop;
end
$$;

-- The three role questions named their helper with its old schema.
create or replace function public.tovra_is_owner() returns boolean
language sql stable set search_path = public, tovra_private, pg_temp as $$ select tovra_has_role('owner') $$;
create or replace function tovra_private.tovra_is_accounts_admin() returns boolean
language sql stable set search_path = public, tovra_private, pg_temp
as $$ select tovra_has_role('owner') or tovra_has_role('accounts_manager') $$;
create or replace function tovra_private.tovra_is_viewer() returns boolean
language sql stable set search_path = public, tovra_private, pg_temp as $$ select tovra_has_role('viewer') $$;

-- Policies that ask for the caller once a statement -------------------------------------------
-- A signed-out or banned session reads nothing, also not its own count of access changes.
alter policy tovra_access_changes_read on public.tovra_access_changes
  using ((select tovra_private.tovra_session_live()) and user_id = (select auth.uid()));
alter policy tovra_projects_insert on public.tovra_projects
  with check ((select tovra_private.tovra_is_accounts_admin()) and created_by = (select auth.uid()));
alter policy tovra_manufacturing_orders_insert on public.tovra_manufacturing_orders
  with check (created_by = (select auth.uid()) and status = 'pending' and factory_entity_id is null
              and ((select public.tovra_is_owner()) or project_id in (select tovra_private.tovra_my_project_ids())));

-- Sequences --------------------------------------------------------------------------------------
-- No API role draws numbers itself. A project's code is given by a trigger that runs as the
-- schema's owner; the order number is an identity column, which needs no right on its sequence.
alter table public.tovra_projects alter column code drop default;

create or replace function tovra_private.tovra_project_code() returns trigger
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
begin
  if new.code is null then
    new.code := 'PRJ-' || lpad(nextval('public.tovra_project_code_seq')::text, 4, '0');
  end if;
  return new;
end
$$;
revoke all on function tovra_private.tovra_project_code() from public, anon, authenticated;

create trigger tovra_projects_code before insert on public.tovra_projects
  for each row execute function tovra_private.tovra_project_code();

do $$
declare
  s text;
begin
  for s in select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace
            where n.nspname = 'public' and c.relkind = 'S' loop
    execute format('revoke all on sequence public.%I from anon, authenticated', s);
  end loop;
end
$$;

-- Closed projects --------------------------------------------------------------------------------
-- A completed or cancelled project takes no new order and no day record; what it holds stays
-- readable. The client hides such projects, but the rule is the server's.
create or replace function tovra_private.tovra_require_open_project(p_project uuid) returns void
language plpgsql stable security definer set search_path = public, tovra_private, pg_temp as $$
begin
  if p_project is not null
     and exists (select 1 from tovra_projects where id = p_project and status in ('completed', 'cancelled')) then
    raise exception 'project closed';
  end if;
end
$$;
revoke all on function tovra_private.tovra_require_open_project(uuid) from public, anon, authenticated;

create or replace function tovra_private.tovra_refuse_order_of_closed_project() returns trigger
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
begin
  perform tovra_require_open_project(new.project_id);
  return new;
end
$$;
revoke all on function tovra_private.tovra_refuse_order_of_closed_project() from public, anon, authenticated;

create trigger tovra_orders_open_project before insert on public.tovra_manufacturing_orders
  for each row execute function tovra_private.tovra_refuse_order_of_closed_project();

create or replace function tovra_private.tovra_check_day_record(p_person uuid, p_day date, p_project uuid, p_entity uuid)
returns text
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  wage text;
  left_day date;
  today date := tovra_company_today();
begin
  perform tovra_require_site(p_project, p_entity);
  perform tovra_require_open_project(p_project);
  if p_day is null or p_day < today - 31 or p_day > today + 1 then
    raise exception 'date outside the allowed window: from 31 days ago up to tomorrow';
  end if;
  select wage_type, left_on into wage, left_day from tovra_people where id = p_person for update;
  if not found or not exists (select 1 from tovra_site_staff(p_project, p_entity) s where s.id = p_person) then
    raise exception 'person not assigned to this site' using errcode = '42501';
  end if;
  if left_day <= p_day then
    raise exception 'person has left';
  end if;
  return wage;
end
$$;

create or replace function tovra_private.tovra_check_record_removal(p_project uuid, p_entity uuid, p_day date)
returns void
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  today date := tovra_company_today();
begin
  if auth.uid() is null then
    raise exception 'access denied: sign in first' using errcode = '42501';
  end if;
  if tovra_link_blocked() then
    raise exception 'account disabled' using errcode = '42501';
  end if;
  if not (tovra_is_accounts_admin() or tovra_has_role('project_supervisor') or tovra_has_role('factory_supervisor')) then
    raise exception 'access denied: this account records no site' using errcode = '42501';
  end if;
  if p_day is null then
    return;
  end if;
  perform tovra_require_site(p_project, p_entity);
  perform tovra_require_open_project(p_project);
  if p_day < today - 31 or p_day > today + 1 then
    raise exception 'date outside the allowed window: from 31 days ago up to tomorrow';
  end if;
end
$$;

-- A project's staff is the office's: the owner and the accounts manager ------------------------
-- A project supervisor records the days of the staff its site was given (tovra_attendance_staff)
-- but neither lists the company's people nor moves them between sites: a person put on a
-- project also counts against their home site's daily limit.
create or replace function tovra_private.tovra_require_project_staff_office(p_project uuid) returns void
language plpgsql stable security definer set search_path = public, tovra_private, pg_temp as $$
begin
  perform tovra_require_accounts_admin();
  if p_project is null or not exists (select 1 from tovra_projects where id = p_project) then
    raise exception 'access denied for this site' using errcode = '42501';
  end if;
end
$$;
revoke all on function tovra_private.tovra_require_project_staff_office(uuid) from public, anon, authenticated;

create or replace function public.tovra_project_staff_list(p_project_id uuid) returns json
language plpgsql stable security definer set search_path = public, tovra_private, pg_temp as $$
begin
  perform tovra_require_project_staff_office(p_project_id);
  return coalesce((
    select json_agg(json_build_object('person_id', p.id, 'person_code', p.person_code, 'short_name', p.short_name,
                                      'full_name', p.full_name, 'job_title', p.job_title,
                                      'wage_type', p.wage_type, 'left_on', p.left_on, 'since', s.created_at)
                    order by p.short_name, p.person_code)
      from tovra_project_staff s join tovra_people p on p.id = s.person_id
     where s.project_id = p_project_id), '[]'::json);
end
$$;

create or replace function public.tovra_assignable_people(p_project_id uuid) returns json
language plpgsql stable security definer set search_path = public, tovra_private, pg_temp as $$
declare
  today date := tovra_company_today();
begin
  perform tovra_require_project_staff_office(p_project_id);
  return coalesce((
    select json_agg(json_build_object('person_id', p.id, 'person_code', p.person_code, 'short_name', p.short_name,
                                      'full_name', p.full_name, 'job_title', p.job_title, 'wage_type', p.wage_type)
                    order by p.short_name, p.person_code)
      from tovra_people p
     where (p.left_on is null or p.left_on > today)
       and not exists (select 1 from tovra_project_staff s where s.project_id = p_project_id and s.person_id = p.id)),
    '[]'::json);
end
$$;

create or replace function public.tovra_assign_project_staff(p_project_id uuid, p_person_ids uuid[]) returns integer
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  wanted uuid[] := array(select distinct x from unnest(coalesce(p_person_ids, '{}')) x);
  project_status text;
  added integer;
begin
  perform tovra_require_project_staff_office(p_project_id);
  -- Shared locks: a closing of the project or a leaving day saved meanwhile waits for this.
  select status into project_status from tovra_projects where id = p_project_id for share;
  if project_status in ('completed', 'cancelled') then
    raise exception 'project closed';
  end if;
  perform 1 from tovra_people where id = any (wanted) order by id for share;
  if exists (select 1 from unnest(wanted) x where x is null)
     or (select count(*) from tovra_people where id = any (wanted)) <> cardinality(wanted) then
    raise exception 'unknown person' using errcode = '23503';
  end if;
  if exists (select 1 from tovra_people p
              where p.id = any (wanted) and p.left_on <= tovra_company_today()
                and not exists (select 1 from tovra_project_staff s
                                 where s.project_id = p_project_id and s.person_id = p.id)) then
    raise exception 'person has left';
  end if;
  insert into tovra_project_staff (project_id, person_id)
  select p_project_id, x from unnest(wanted) x
  on conflict (project_id, person_id) do nothing;
  get diagnostics added = row_count;
  return added;
end
$$;

create or replace function public.tovra_remove_project_staff(p_project_id uuid, p_person_id uuid) returns boolean
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
begin
  perform tovra_require_project_staff_office(p_project_id);
  delete from tovra_project_staff where project_id = p_project_id and person_id = p_person_id;
  return found;
end
$$;

-- National ids stay private, also to a guess ----------------------------------------------------
-- The duplicate check compares national ids only for an account that may read them (the owner):
-- for anyone else a match would tell which person holds a guessed id.
create or replace function public.tovra_find_duplicate_people(p_full_name text, p_phone text, p_national_id text)
returns table (person_id uuid, person_code text, short_name text, matched text)
language plpgsql stable security definer set search_path = public, tovra_private, pg_temp as $$
declare
  name_key text := nullif(lower(btrim(p_full_name)), '');
  phone_key text := nullif(regexp_replace(tovra_ascii_digits(coalesce(p_phone, '')), '[^0-9]', '', 'g'), '');
  id_key text := nullif(upper(regexp_replace(tovra_ascii_digits(coalesce(p_national_id, '')), '[[:space:]-]', '', 'g')), '');
begin
  perform tovra_require_accounts_admin();
  if not tovra_is_owner() then
    id_key := null;
  end if;
  return query
    select p.id, p.person_code, p.short_name, m.kind
      from tovra_people p
     cross join lateral (values
             ('name', name_key is not null and lower(btrim(p.full_name)) = name_key),
             ('phone', phone_key is not null
                       and regexp_replace(tovra_ascii_digits(coalesce(p.phone, '')), '[^0-9]', '', 'g') = phone_key),
             ('national_id', id_key is not null
                             and upper(regexp_replace(tovra_ascii_digits(coalesce(p.national_id, '')), '[[:space:]-]', '', 'g'))
                                 = id_key)) m (kind, hit)
     where m.hit
     order by p.short_name, p.person_code, m.kind;
end
$$;

-- Disabling ends the account's sessions ----------------------------------------------------------
-- A ban stops new sign-ins and renewals but keeps the sessions, which a later re-enabling would
-- bring back to life. Disabling is how an owner cuts off a lost laptop or a leaver, so the
-- owner's function also ends every session of the account here (their refresh tokens go with
-- them): its old tokens read nothing and renew nothing, enabled again or not.
create or replace function public.tovra_admin_end_sessions(p_user uuid) returns integer
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  ended integer;
begin
  delete from auth.sessions where user_id = p_user;
  get diagnostics ended = row_count;
  return ended;
end
$$;

-- Whether the account of an address may be invited again: an owner's may not, since the
-- invitation would give it the invited role and a new code in place of its own.
create or replace function public.tovra_admin_invitation_refusal(p_email text) returns text
language sql stable security definer set search_path = public, tovra_private, pg_temp as $$
  select case when exists (
           select 1 from auth.users u join tovra_access_roles r on r.user_id = u.id
            where lower(u.email) = lower(btrim(p_email)) and r.role = 'owner')
         then 'protected' end
$$;

-- The invitation's own step refuses an owner too, whoever calls it.
create or replace function public.tovra_admin_prepare_invitation(
  p_user uuid, p_email text, p_role text, p_person uuid default null)
returns uuid
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  person uuid := p_person;
begin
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

revoke all on function public.tovra_admin_end_sessions(uuid), public.tovra_admin_invitation_refusal(text),
  public.tovra_admin_prepare_invitation(uuid, text, text, uuid) from public, anon, authenticated;
grant execute on function public.tovra_admin_end_sessions(uuid), public.tovra_admin_invitation_refusal(text),
  public.tovra_admin_prepare_invitation(uuid, text, text, uuid) to service_role;

-- Indexes of the foreign keys ---------------------------------------------------------------------
-- Removing a project, a location or an account walks these, and the access policies and the
-- acceptance look rows up by them.
create index tovra_attendance_project_idx on public.tovra_attendance (project_id);
create index tovra_attendance_entity_idx on public.tovra_attendance (entity_id);
create index tovra_attendance_recorded_by_idx on public.tovra_attendance (recorded_by);
create index tovra_meter_work_project_idx on public.tovra_meter_work (project_id);
create index tovra_meter_work_entity_idx on public.tovra_meter_work (entity_id);
create index tovra_meter_work_recorded_by_idx on public.tovra_meter_work (recorded_by);
create index tovra_customers_created_by_idx on public.tovra_customers (created_by);
create index tovra_people_created_by_idx on public.tovra_people (created_by);
create index tovra_projects_created_by_idx on public.tovra_projects (created_by);
create index tovra_person_ledger_created_by_idx on public.tovra_person_ledger (created_by);
create index tovra_entity_user_access_entity_idx on public.tovra_entity_user_access (entity_id);
create index tovra_project_user_access_project_idx on public.tovra_project_user_access (project_id);
create index tovra_manufacturing_orders_created_by_idx on public.tovra_manufacturing_orders (created_by);
create index tovra_manufacturing_orders_accepted_by_idx on public.tovra_manufacturing_orders (accepted_by);
create index tovra_manufacturing_orders_factory_idx on public.tovra_manufacturing_orders (factory_entity_id);

-- The procedures signed-in accounts call, and why each runs as the schema's owner ---------------
-- The advisors list every security definer function an account may execute; these are the
-- program's own calls, each checking its caller itself before it reads or writes.
comment on function public.tovra_accept_manufacturing_order(uuid, uuid) is
  'Runs as owner: a factory supervisor may not update orders; one conditional update decides the race between factories.';
comment on function public.tovra_attendance_staff(uuid, uuid, date) is
  'Runs as owner: a supervisor reads no person rows; it answers the staff of a site the caller records for.';
comment on function public.tovra_attendance_list(uuid, uuid, date) is
  'Runs as owner: supervisors read day records only through this, one site they record for and one day.';
comment on function public.tovra_meter_work_list(uuid, uuid, date) is
  'Runs as owner: supervisors read metre records only through this, one site they record for and one day.';
comment on function public.tovra_save_attendance(uuid, date, uuid, uuid, text, numeric, numeric, text) is
  'Runs as owner: no account writes day records directly; it checks site, window, closed project and daily limit.';
comment on function public.tovra_save_meter_work(uuid, date, uuid, uuid, numeric, text) is
  'Runs as owner: no account writes metre records directly; it checks site, window and closed project.';
comment on function public.tovra_delete_attendance(uuid) is
  'Runs as owner: no account deletes day records directly; whoever may save the record''s site and day may remove it.';
comment on function public.tovra_delete_meter_work(uuid) is
  'Runs as owner: no account deletes metre records directly; whoever may save the record''s site and day may remove it.';
comment on function public.tovra_attendance_month(uuid, uuid, date) is
  'Runs as owner: a site''s month for its printed sheet, for the sites the caller records for.';
comment on function public.tovra_dashboard_figures(integer) is
  'Runs as owner: sums of day records over the sites the caller records for, which it may not read row by row.';
comment on function public.tovra_project_staff_list(uuid) is
  'Runs as owner: the office (owner, accounts manager) reads a project''s staff with the people''s names.';
comment on function public.tovra_assignable_people(uuid) is
  'Runs as owner: the office reads who may still join a project.';
comment on function public.tovra_assign_project_staff(uuid, uuid[]) is
  'Runs as owner: no account writes project staff directly; the office assigns, under shared locks.';
comment on function public.tovra_remove_project_staff(uuid, uuid) is
  'Runs as owner: no account writes project staff directly; the office takes people off a project.';
comment on function public.tovra_update_customer(uuid, timestamptz, text, text, text, text) is
  'Runs as owner: no account updates rows directly; the office edits, refused when the row changed since it was read.';
comment on function public.tovra_update_person(uuid, timestamptz, text, text, text, text, uuid, text, date) is
  'Runs as owner: no account updates rows directly; the office edits, never the national id, refused when stale.';
comment on function public.tovra_update_project(uuid, timestamptz, text, text, text, uuid) is
  'Runs as owner: no account updates rows directly; the office edits, refused when the row changed since it was read.';
comment on function public.tovra_find_duplicate_people(text, text, text) is
  'Runs as owner: the office compares a new person with every person on file; national ids only for the owner, never returned.';
comment on function public.tovra_person_national_id(uuid) is
  'Runs as owner: no account reads the national id column; its person and the company owner get it here.';
comment on function public.tovra_complete_invitation(text) is
  'Runs as owner: an invited account names the person made for its own invitation, and no other row.';
comment on function public.tovra_order_projects(uuid) is
  'Runs as owner: a factory supervisor reads no project rows; it answers name and address of the projects of the orders the caller reads.';
