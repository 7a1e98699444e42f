-- The office's and the site supervisors' daily work on records already there: changing a
-- customer, a person or a project without overwriting a colleague's change made meanwhile,
-- people who left the company, the staff of a project, removing a day record saved by mistake,
-- and looking for a person already on file before adding one.
--
-- Refusals, as the client tells them apart:
--   42501            the account may not do this (or is disabled)
--   PT409 (HTTP 409) "stale edit": the row changed since the client read it; the details
--                    carry the row as it is now, in the shape a successful edit returns
--   PT404 (HTTP 404) "not found": the row to change no longer exists
--   23514 / 23503    a value the table would refuse, or a row named that does not exist
--   P0001            "project closed", "person has left", "date outside ..."
-- A conflict is raised as PT409 rather than 40001: the REST service takes 40001 for a
-- transient serialization failure, answers it 500 and may run the request again, while the
-- same stale time fails the same way every time. Not found is PT404, not P0002, which the REST
-- service would answer 500, a status clients take for a failing server.

-- When each customer, person and project last changed. The edit procedures compare it with the
-- time the editing client read. It is kept to whole milliseconds so that it comes back unchanged
-- from a client that holds it in a date type of millisecond precision.
alter table public.tovra_customers
  add column updated_at timestamptz not null default date_trunc('milliseconds', now());
alter table public.tovra_people
  add column updated_at timestamptz not null default date_trunc('milliseconds', now());
alter table public.tovra_projects
  add column updated_at timestamptz not null default date_trunc('milliseconds', now());

-- The first day a person no longer works for the company; null while they still do. Their day
-- records, metres and ledger stay.
alter table public.tovra_people add column left_on date;

-- The people table is readable column by column, so that the national id stays private.
grant select (updated_at, left_on) on public.tovra_people to authenticated;

-- Any change of a row moves its time forward, also a change that does not name the column, and
-- also a second change in the same transaction (now() would give both the same time).
create or replace function public.tovra_touch_updated_at() returns trigger
language plpgsql as $$
begin
  new.updated_at := greatest(date_trunc('milliseconds', clock_timestamp()),
                             old.updated_at + interval '1 millisecond');
  return new;
end
$$;
revoke all on function public.tovra_touch_updated_at() from public, anon, authenticated;

create trigger tovra_customers_touch before update on public.tovra_customers
  for each row execute function public.tovra_touch_updated_at();
create trigger tovra_people_touch before update on public.tovra_people
  for each row execute function public.tovra_touch_updated_at();
create trigger tovra_projects_touch before update on public.tovra_projects
  for each row execute function public.tovra_touch_updated_at();

-- Refuses every caller but the owner and the accounts manager.
create or replace function public.tovra_require_accounts_admin() returns void
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  if auth.uid() is null then
    raise exception 'access denied: sign in first' using errcode = '42501';
  end if;
  if tovra_link_blocked() then
    raise exception 'account disabled' using errcode = '42501';
  end if;
  if not tovra_is_accounts_admin() then
    raise exception 'access denied: only the owner and the accounts manager may do this' using errcode = '42501';
  end if;
end
$$;

-- A text with Arabic-Indic and Persian digits written as ASCII digits, so that a phone or a
-- national id typed either way compares equal.
create or replace function public.tovra_ascii_digits(p_text text) returns text
language sql immutable as $$
  select translate(p_text, '٠١٢٣٤٥٦٧٨٩۰۱۲۳۴۵۶۷۸۹', '01234567890123456789')
$$;

-- Edits ---------------------------------------------------------------------------------------
-- Each edit locks the row, refuses it when its time is not the one the client read, and returns
-- the changed row. Values are checked here as the table's checks would, with their own
-- messages: a refusal raised by a check constraint would name the failing row in its details,
-- national id included.

create or replace function public.tovra_update_customer(
  p_id uuid, p_seen_updated_at timestamptz, p_customer_name text, p_customer_type text, p_phone text,
  p_address text)
returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  stored tovra_customers;
begin
  perform tovra_require_accounts_admin();
  select * into stored from tovra_customers where id = p_id for update;
  if not found then
    raise sqlstate 'PT404' using message = 'not found';
  end if;
  if stored.updated_at is distinct from p_seen_updated_at then
    raise sqlstate 'PT409' using message = 'stale edit', detail = to_jsonb(stored)::text;
  end if;
  if char_length(btrim(coalesce(p_customer_name, ''))) < 2 then
    raise exception 'invalid customer_name: at least 2 characters' using errcode = '23514';
  end if;
  if p_customer_type is null or p_customer_type not in ('external', 'internal') then
    raise exception 'invalid customer_type: external or internal' using errcode = '23514';
  end if;
  update tovra_customers
     set customer_name = btrim(p_customer_name), customer_type = p_customer_type,
         phone = nullif(btrim(p_phone), ''), address = nullif(btrim(p_address), '')
   where id = p_id
  returning * into stored;
  return to_jsonb(stored);
end
$$;

-- The national id is neither changed here nor returned; the code never changes. A name chosen
-- here is kept when an invited person later accepts with a name of their own.
create or replace function public.tovra_update_person(
  p_id uuid, p_seen_updated_at timestamptz, p_full_name text, p_short_name text, p_phone text,
  p_job_title text, p_home_entity_id uuid, p_wage_type text, p_left_on date)
returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  stored tovra_people;
begin
  perform tovra_require_accounts_admin();
  select * into stored from tovra_people where id = p_id for update;
  if not found then
    raise sqlstate 'PT404' using message = 'not found';
  end if;
  if stored.updated_at is distinct from p_seen_updated_at then
    raise sqlstate 'PT409' using message = 'stale edit', detail = (to_jsonb(stored) - 'national_id')::text;
  end if;
  if char_length(btrim(coalesce(p_full_name, ''))) < 2 then
    raise exception 'invalid full_name: at least 2 characters' using errcode = '23514';
  end if;
  if btrim(coalesce(p_short_name, '')) = '' then
    raise exception 'invalid short_name: must not be empty' using errcode = '23514';
  end if;
  if p_wage_type is null or p_wage_type not in ('daily', 'meter', 'monthly', 'subcontractor') then
    raise exception 'invalid wage_type: daily, meter, monthly or subcontractor' using errcode = '23514';
  end if;
  if p_home_entity_id is not null and not exists (select 1 from tovra_entities where id = p_home_entity_id) then
    raise exception 'unknown home location' using errcode = '23503';
  end if;
  update tovra_people p
     set full_name = btrim(p_full_name), short_name = btrim(p_short_name),
         phone = nullif(btrim(p_phone), ''), job_title = nullif(btrim(p_job_title), ''),
         home_entity_id = p_home_entity_id, wage_type = p_wage_type, left_on = p_left_on,
         name_pending = p.name_pending and p.full_name = btrim(p_full_name) and p.short_name = btrim(p_short_name)
   where p.id = p_id
  returning * into stored;
  return to_jsonb(stored) - 'national_id';
end
$$;

create or replace function public.tovra_update_project(
  p_id uuid, p_seen_updated_at timestamptz, p_name text, p_address text, p_status text, p_customer_id uuid)
returns jsonb
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  stored tovra_projects;
begin
  perform tovra_require_accounts_admin();
  select * into stored from tovra_projects where id = p_id for update;
  if not found then
    raise sqlstate 'PT404' using message = 'not found';
  end if;
  if stored.updated_at is distinct from p_seen_updated_at then
    raise sqlstate 'PT409' using message = 'stale edit', detail = to_jsonb(stored)::text;
  end if;
  if char_length(btrim(coalesce(p_name, ''))) < 2 then
    raise exception 'invalid name: at least 2 characters' using errcode = '23514';
  end if;
  if p_status is null or p_status not in ('active', 'on_hold', 'completed', 'cancelled') then
    raise exception 'invalid status: active, on_hold, completed or cancelled' using errcode = '23514';
  end if;
  if p_customer_id is not null and not exists (select 1 from tovra_customers where id = p_customer_id) then
    raise exception 'unknown customer' using errcode = '23503';
  end if;
  update tovra_projects
     set name = btrim(p_name), address = btrim(coalesce(p_address, '')), status = p_status,
         customer_id = p_customer_id
   where id = p_id
  returning * into stored;
  return to_jsonb(stored);
end
$$;

-- People who left ------------------------------------------------------------------------------

-- A day record needs a person who has not left by that day.
create or replace function public.tovra_check_day_record(p_person uuid, p_day date, p_project uuid, p_entity uuid)
returns text
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  wage text;
  left_day date;
  today date := tovra_company_today();
begin
  perform tovra_require_site(p_project, p_entity);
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

-- The staff a site's roster and picker offer for a day (today where the company works when no
-- day is given): its staff who have not left by then. Anyone with a record there that day is
-- listed too, so that every record of the day's list has its name, also the record of a person
-- who has left or was taken off the project since; the picker offers only people without one.
drop function public.tovra_attendance_staff(uuid, uuid);
create function public.tovra_attendance_staff(p_project uuid, p_entity uuid, p_day date default null) returns json
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  asked date := coalesce(p_day, tovra_company_today());
  site uuid := coalesce(p_project, p_entity);
begin
  perform tovra_require_site(p_project, p_entity);
  return coalesce((
    select json_agg(json_build_object('person_id', p.id, 'short_name', p.short_name,
                                      'person_code', p.person_code, 'wage_type', p.wage_type,
                                      'left_on', p.left_on)
                    order by p.short_name, p.person_code)
      from tovra_people p
     where p.id in (select s.id from tovra_site_staff(p_project, p_entity) s
                     where s.left_on is null or s.left_on > asked
                    union
                    select a.person_id from tovra_attendance a where a.site_id = site and a.day = asked
                    union
                    select m.person_id from tovra_meter_work m where m.site_id = site and m.day = asked)),
    '[]'::json);
end
$$;

-- Project staff --------------------------------------------------------------------------------
-- The owner, the accounts manager and a project supervisor of the project (tovra_require_site)
-- read and change who works on a project. The two lists are JSON arrays rather than row sets:
-- the REST service cuts a row set at its row cap, and a company has more people than that.

create or replace function public.tovra_project_staff_list(p_project_id uuid) returns json
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  perform tovra_require_site(p_project_id, null);
  return coalesce((
    select json_agg(json_build_object('person_id', p.id, 'person_code', p.person_code, 'short_name', p.short_name,
                                      'full_name', p.full_name, 'job_title', p.job_title,
                                      'wage_type', p.wage_type, 'left_on', p.left_on, 'since', s.created_at)
                    order by p.short_name, p.person_code)
      from tovra_project_staff s join tovra_people p on p.id = s.person_id
     where s.project_id = p_project_id), '[]'::json);
end
$$;

-- People a project's staff may take: not on it yet and not left. A project supervisor reads no
-- other person's row, so this gives only what the picker shows.
create or replace function public.tovra_assignable_people(p_project_id uuid) returns json
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  today date := tovra_company_today();
begin
  perform tovra_require_site(p_project_id, null);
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

-- Adds people to a project's staff; those already on it are left as they are. Returns how many
-- were added.
create or replace function public.tovra_assign_project_staff(p_project_id uuid, p_person_ids uuid[]) returns integer
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  wanted uuid[] := array(select distinct x from unnest(coalesce(p_person_ids, '{}')) x);
  project_status text;
  added integer;
begin
  perform tovra_require_site(p_project_id, null);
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

-- Takes a person off a project's staff; false when they were not on it. Their day records at
-- the project stay.
create or replace function public.tovra_remove_project_staff(p_project_id uuid, p_person_id uuid) returns boolean
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  perform tovra_require_site(p_project_id, null);
  delete from tovra_project_staff where project_id = p_project_id and person_id = p_person_id;
  return found;
end
$$;

-- Removing day records ---------------------------------------------------------------------------
-- A record saved by mistake is removed by whoever may save that site's records, inside the same
-- window of days. An id that names no record answers false, so a removal whose answer was lost
-- can be sent again.

-- Whether this account may remove a day record of that site and day: signed in, not disabled,
-- recording sites, the site its own, the day inside the saving window. Without a day (no such
-- record) only the account is checked.
create or replace function public.tovra_check_record_removal(p_project uuid, p_entity uuid, p_day date) returns void
language plpgsql security definer set search_path = public, pg_temp as $$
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
  if p_day < today - 31 or p_day > today + 1 then
    raise exception 'date outside the allowed window: from 31 days ago up to tomorrow';
  end if;
end
$$;
revoke all on function public.tovra_check_record_removal(uuid, uuid, date) from public, anon, authenticated;

create or replace function public.tovra_delete_attendance(p_id uuid) returns boolean
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  record tovra_attendance%rowtype;
begin
  select * into record from tovra_attendance where id = p_id;
  if not found then
    -- Rights first, so an unknown id tells an account without them nothing.
    perform tovra_check_record_removal(null, null, null);
    return false;
  end if;
  perform tovra_check_record_removal(record.project_id, record.entity_id, record.day);
  delete from tovra_attendance where id = p_id;
  return found;
end
$$;

create or replace function public.tovra_delete_meter_work(p_id uuid) returns boolean
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  record tovra_meter_work%rowtype;
begin
  select * into record from tovra_meter_work where id = p_id;
  if not found then
    perform tovra_check_record_removal(null, null, null);
    return false;
  end if;
  perform tovra_check_record_removal(record.project_id, record.entity_id, record.day);
  delete from tovra_meter_work where id = p_id;
  return found;
end
$$;

-- Looking for a person already on file -----------------------------------------------------------
-- One row per person and kind of match: the same full name (trimmed, case aside; the client
-- folds Arabic letters itself over the people it holds), the same phone digits, or the same
-- national id (spaces and dashes aside). An empty value matches nothing. The national id found
-- is never returned, only that it matched.

create or replace function public.tovra_find_duplicate_people(p_full_name text, p_phone text, p_national_id text)
returns table (person_id uuid, person_code text, short_name text, matched text)
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  name_key text := nullif(lower(btrim(p_full_name)), '');
  phone_key text := nullif(regexp_replace(tovra_ascii_digits(coalesce(p_phone, '')), '[^0-9]', '', 'g'), '');
  id_key text := nullif(upper(regexp_replace(tovra_ascii_digits(coalesce(p_national_id, '')), '[[:space:]-]', '', 'g')), '');
begin
  perform tovra_require_accounts_admin();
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

-- Helpers stay internal; the procedures of the client are callable by signed-in accounts only.
revoke all on function public.tovra_require_accounts_admin(), public.tovra_ascii_digits(text),
  public.tovra_check_day_record(uuid, date, uuid, uuid)
  from public, anon, authenticated;
revoke all on function public.tovra_attendance_staff(uuid, uuid, date),
  public.tovra_update_customer(uuid, timestamptz, text, text, text, text),
  public.tovra_update_person(uuid, timestamptz, text, text, text, text, uuid, text, date),
  public.tovra_update_project(uuid, timestamptz, text, text, text, uuid),
  public.tovra_project_staff_list(uuid), public.tovra_assignable_people(uuid),
  public.tovra_assign_project_staff(uuid, uuid[]), public.tovra_remove_project_staff(uuid, uuid),
  public.tovra_delete_attendance(uuid), public.tovra_delete_meter_work(uuid),
  public.tovra_find_duplicate_people(text, text, text)
  from public, anon;
grant execute on function public.tovra_attendance_staff(uuid, uuid, date),
  public.tovra_update_customer(uuid, timestamptz, text, text, text, text),
  public.tovra_update_person(uuid, timestamptz, text, text, text, text, uuid, text, date),
  public.tovra_update_project(uuid, timestamptz, text, text, text, uuid),
  public.tovra_project_staff_list(uuid), public.tovra_assignable_people(uuid),
  public.tovra_assign_project_staff(uuid, uuid[]), public.tovra_remove_project_staff(uuid, uuid),
  public.tovra_delete_attendance(uuid), public.tovra_delete_meter_work(uuid),
  public.tovra_find_duplicate_people(text, text, text)
  to authenticated;
