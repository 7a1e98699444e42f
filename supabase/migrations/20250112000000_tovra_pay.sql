-- Pay that follows the work: the ledger becomes append-only and is written through procedures,
-- rates keep their history, and a pay run computes each person's earnings from the recorded days,
-- is posted exactly once and closes those days.
--
-- The balance is what the company owes the person: an earning (pay for work) and a refund (money
-- the person gives back to the company, such as an advance repaid or an overpayment returned)
-- raise it; a payment (paid to the person), an advance and a deduction lower it. A reversing
-- entry names the entry it reverses, has its type and amount, and counts against it.
--
-- Refusals (P0001 unless noted), as the client tells them apart:
--   "id taken"              an entry or run id already names something else
--   "already reversed", "not reversible", "reversal mismatch"
--   "period closed"         a day of a posted pay run (attendance and metre writes)
--   "period already posted" a run overlapping a posted one of the same site or the whole company
--   "rate missing"          a day recorded for a person with no rate in force that day
--   "run changed"           the run's total is not the one the reviewer saw
--   "invalid amount"        not positive, or more than two decimals (23514)

-- The sign of each entry type, in one place: +1 raises what the company owes the person.
create or replace function tovra_private.tovra_ledger_sign(p_type text) returns integer
language sql immutable set search_path = public, tovra_private, pg_temp as $$
  select case p_type when 'earning' then 1 when 'refund' then 1
                     when 'payment' then -1 when 'advance' then -1 when 'deduction' then -1 end
$$;
revoke all on function tovra_private.tovra_ledger_sign(text) from public, anon;
grant execute on function tovra_private.tovra_ledger_sign(text) to authenticated, service_role;

-- The sign rule as signed-in accounts may ask for it, so the client's copy can be compared.
create or replace function public.tovra_ledger_signs() returns jsonb
language sql immutable set search_path = public, tovra_private, pg_temp as $$
  select jsonb_object_agg(t, tovra_ledger_sign(t))
    from unnest(array['earning', 'payment', 'advance', 'deduction', 'refund']) t
$$;
revoke all on function public.tovra_ledger_signs() from public, anon;
grant execute on function public.tovra_ledger_signs() to authenticated;

-- Pay runs: one row per posted run. The id is the client's, so a posting whose answer was lost
-- is sent again under the same id and finds its run.
create table public.tovra_pay_runs (
  id uuid primary key,
  period_from date not null,
  period_to date not null,
  project_id uuid references public.tovra_projects (id),
  entity_id uuid references public.tovra_entities (id),
  site_id uuid generated always as (coalesce(project_id, entity_id)) stored,
  total numeric(16, 2) not null,
  entries integer not null,
  posted_by uuid references auth.users (id) on delete set null,
  posted_at timestamptz not null default now(),
  check (period_to >= period_from and period_to - period_from <= 366),
  check (num_nonnulls(project_id, entity_id) <= 1)
);
create index tovra_pay_runs_period_idx on public.tovra_pay_runs (period_from, period_to);
create index tovra_pay_runs_project_idx on public.tovra_pay_runs (project_id);
create index tovra_pay_runs_entity_idx on public.tovra_pay_runs (entity_id);
create index tovra_pay_runs_posted_by_idx on public.tovra_pay_runs (posted_by);

-- The ledger: a person with entries is kept (their ledger is the company's record of money), and
-- an entry is never changed or removed.
alter table public.tovra_person_ledger drop constraint tovra_person_ledger_person_id_fkey;
alter table public.tovra_person_ledger
  add constraint tovra_person_ledger_person_id_fkey foreign key (person_id)
    references public.tovra_people (id) on delete restrict,
  add column reverses uuid unique references public.tovra_person_ledger (id),
  add column pay_run_id uuid references public.tovra_pay_runs (id),
  add column period_from date,
  add column period_to date,
  add column units numeric(14, 2),
  -- The rates the run applied, each with its days' units and amount, for the pay slip.
  add column detail jsonb,
  add constraint tovra_person_ledger_two_decimals check (amount = round(amount, 2));
create index tovra_person_ledger_run_idx on public.tovra_person_ledger (pay_run_id);
-- One earning per person and run, whatever happens to the posting's answer.
create unique index tovra_person_ledger_run_person_idx on public.tovra_person_ledger (pay_run_id, person_id)
  where pay_run_id is not null;

create or replace function tovra_private.tovra_ledger_append_only() returns trigger
language plpgsql set search_path = public, tovra_private, pg_temp as $$
begin
  raise exception 'ledger entries are never changed or removed: record a reversing entry' using errcode = '42501';
end
$$;
revoke all on function tovra_private.tovra_ledger_append_only() from public, anon, authenticated;
create trigger tovra_person_ledger_append_only before update or delete on public.tovra_person_ledger
  for each row execute function tovra_private.tovra_ledger_append_only();
create trigger tovra_person_ledger_never_emptied before truncate on public.tovra_person_ledger
  for each statement execute function tovra_private.tovra_ledger_append_only();

-- Rates over time: the rate in force on a day is the one with the latest start on or before it.
create table public.tovra_pay_rate_history (
  id uuid primary key default gen_random_uuid(),
  person_id uuid not null references public.tovra_people (id) on delete cascade,
  rate numeric(14, 2) not null check (rate >= 0 and rate = round(rate, 2)),
  effective_from date not null,
  created_by uuid default auth.uid() references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  unique (person_id, effective_from)
);
create index tovra_pay_rate_history_created_by_idx on public.tovra_pay_rate_history (created_by);

-- A rate recorded before its history was kept holds for every earlier day.
insert into public.tovra_pay_rate_history (person_id, rate, effective_from)
select person_id, rate, date '2000-01-01' from public.tovra_person_pay_rates;

create or replace function tovra_private.tovra_first_pay_rate() returns trigger
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
begin
  insert into tovra_pay_rate_history (person_id, rate, effective_from)
  values (new.person_id, new.rate, date '2000-01-01')
  on conflict (person_id, effective_from) do nothing;
  return null;
end
$$;
revoke all on function tovra_private.tovra_first_pay_rate() from public, anon, authenticated;
create trigger tovra_person_pay_rates_history after insert on public.tovra_person_pay_rates
  for each row execute function tovra_private.tovra_first_pay_rate();

do $$
declare
  t text;
begin
  foreach t in array array['tovra_pay_runs', 'tovra_pay_rate_history'] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('revoke all on table public.%I from anon, authenticated', t);
    execute format('grant select on table public.%I to authenticated', t);
    execute format('grant all on table public.%I to service_role', t);
  end loop;
end
$$;
create policy tovra_pay_runs_read on public.tovra_pay_runs for select to authenticated
  using ((select tovra_private.tovra_is_accounts_admin()));
create policy tovra_pay_rate_history_read on public.tovra_pay_rate_history for select to authenticated
  using ((select tovra_private.tovra_is_accounts_admin())
         or person_id in (select tovra_private.tovra_my_person_ids()));

-- Closed days --------------------------------------------------------------------------------------
-- A day is closed at a site once a posted run covers it, for that site or the whole company.
-- The lock waits for a posting under way (it holds the runs exclusively until it commits), so a
-- day record is either counted by the run or refused after it.
create or replace function tovra_private.tovra_require_open_day(p_day date, p_project uuid, p_entity uuid)
returns void
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
begin
  lock table tovra_pay_runs in row share mode;
  if exists (select 1 from tovra_pay_runs r
              where p_day between r.period_from and r.period_to
                and (r.site_id is null or r.site_id = coalesce(p_project, p_entity))) then
    raise exception 'period closed: the pay of this day is posted; correct it with an adjustment';
  end if;
end
$$;
revoke all on function tovra_private.tovra_require_open_day(date, uuid, uuid) from public, anon, authenticated;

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
  perform tovra_require_open_day(p_day, p_project, p_entity);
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
  perform tovra_require_open_day(p_day, p_project, p_entity);
end
$$;

-- Recording money ---------------------------------------------------------------------------------
-- One entry, written once under the client's id: sent again with the same id and values it
-- answers the stored entry; with other values it is refused. The day is the company's.
create or replace function public.tovra_record_ledger_entry(
  p_id uuid, p_person uuid, p_type text, p_amount numeric, p_day date, p_reason text, p_reverses uuid default null)
returns jsonb
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  stored tovra_person_ledger;
  reversed tovra_person_ledger;
  reason text := nullif(btrim(coalesce(p_reason, '')), '');
  occurred timestamptz;
begin
  perform tovra_require_accounts_admin();
  if p_id is null or p_person is null or p_day is null then
    raise exception 'invalid entry: id, person and day are required' using errcode = '22023';
  end if;
  occurred := (p_day + time '12:00') at time zone coalesce((select time_zone from tovra_company_settings), 'Africa/Cairo');
  perform pg_advisory_xact_lock(hashtextextended(p_id::text, 0));
  select * into stored from tovra_person_ledger where id = p_id;
  if found then
    if stored.person_id = p_person and stored.entry_type = p_type and stored.amount = p_amount
       and stored.occurred_at = occurred and stored.reason is not distinct from reason
       and stored.reverses is not distinct from p_reverses then
      return to_jsonb(stored);
    end if;
    raise exception 'id taken: another entry has this id';
  end if;
  if p_type is null or tovra_ledger_sign(p_type) is null then
    raise exception 'invalid entry type: earning, payment, advance, deduction or refund' using errcode = '23514';
  end if;
  if p_amount is null or p_amount <= 0 or p_amount <> round(p_amount, 2) or p_amount >= 1e14 then
    raise exception 'invalid amount: more than zero, at most two decimals' using errcode = '23514';
  end if;
  if char_length(coalesce(reason, '')) > 500 then
    raise exception 'invalid reason: at most 500 characters' using errcode = '23514';
  end if;
  if not exists (select 1 from tovra_people where id = p_person) then
    raise exception 'unknown person' using errcode = '23503';
  end if;
  if p_reverses is not null then
    select * into reversed from tovra_person_ledger where id = p_reverses for update;
    if not found or reversed.reverses is not null then
      raise exception 'not reversible: only a recorded entry that is not itself a reversal';
    end if;
    if exists (select 1 from tovra_person_ledger where reverses = p_reverses) then
      raise exception 'already reversed';
    end if;
    if reversed.person_id <> p_person or reversed.entry_type <> p_type or reversed.amount <> p_amount then
      raise exception 'reversal mismatch: a reversal has the person, type and amount of its entry';
    end if;
    if reason is null then
      raise exception 'invalid reason: a reversal says why' using errcode = '23514';
    end if;
  end if;
  insert into tovra_person_ledger (id, person_id, entry_type, amount, reason, occurred_at, created_by, reverses)
  values (p_id, p_person, p_type, p_amount, reason, occurred, auth.uid(), p_reverses)
  returning * into stored;
  return to_jsonb(stored);
end
$$;

-- A rate from a day on; the person's recorded rate follows the one in force today.
create or replace function public.tovra_set_pay_rate(p_person uuid, p_rate numeric, p_effective_from date)
returns jsonb
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  stored tovra_pay_rate_history;
  today date := tovra_company_today();
  current_rate numeric;
begin
  perform tovra_require_accounts_admin();
  if p_rate is null or p_rate < 0 or p_rate <> round(p_rate, 2) or p_rate >= 1e12 then
    raise exception 'invalid amount: zero or more, at most two decimals' using errcode = '23514';
  end if;
  if p_effective_from is null then
    raise exception 'invalid day' using errcode = '22023';
  end if;
  perform 1 from tovra_people where id = p_person for update;
  if not found then
    raise exception 'unknown person' using errcode = '23503';
  end if;
  insert into tovra_pay_rate_history (person_id, rate, effective_from, created_by)
  values (p_person, p_rate, p_effective_from, auth.uid())
  on conflict (person_id, effective_from) do update set rate = excluded.rate, created_by = excluded.created_by,
                                                        created_at = now()
  returning * into stored;
  select h.rate into current_rate from tovra_pay_rate_history h
   where h.person_id = p_person and h.effective_from <= today order by h.effective_from desc limit 1;
  if current_rate is not null then
    insert into tovra_person_pay_rates (person_id, rate) values (p_person, current_rate)
    on conflict (person_id) do update set rate = excluded.rate, updated_at = now();
  end if;
  return to_jsonb(stored);
end
$$;

-- Earnings from the recorded days ------------------------------------------------------------------
-- For a period and a site (or the whole company, both ids null), one line per person paid:
--   daily          shifts of the attendance records × the rate of each day
--   meter          completed metres × the rate of each day
--   subcontractor  attended days (present 1, half 0.5) × the rate of each day
--   monthly        per calendar month, the rate of each day of the period the person still
--                  worked (before left_on) divided by the month's days, rounded to cents;
--                  calendar days, so a part month is paid for its share of days. A monthly
--                  person is paid by the whole company's run, or by the run of their home
--                  location, never by a project's.
-- Days before a person's first rate do not count for monthly pay; a day record on a day without
-- a rate in force marks the line "missing_rate", and such a run cannot be posted. Amounts are
-- exact sums rounded once to cents (half away from zero), per person (per month for monthly).
create or replace function tovra_private.tovra_pay_lines(p_from date, p_to date, p_project uuid, p_entity uuid)
returns table (person_id uuid, wage_type text, units numeric, amount numeric, missing_rate boolean, rates jsonb)
language sql stable security definer set search_path = public, tovra_private, pg_temp as $$
  with segments as (
    select h.person_id, h.rate, h.effective_from as seg_from,
           coalesce(lead(h.effective_from) over (partition by h.person_id order by h.effective_from),
                    date '9999-12-31') as seg_to
      from tovra_pay_rate_history h
  ),
  site_days as (
    select a.person_id, a.day, coalesce(a.shift_units, case a.state when 'present' then 1 when 'half' then 0.5 else 0 end) as units,
           p.wage_type
      from tovra_attendance a join tovra_people p on p.id = a.person_id
     where a.day between p_from and p_to and p.wage_type in ('daily', 'subcontractor')
       and (coalesce(p_project, p_entity) is null or a.site_id = coalesce(p_project, p_entity))
    union all
    select m.person_id, m.day, m.completed_meters, p.wage_type
      from tovra_meter_work m join tovra_people p on p.id = m.person_id
     where m.day between p_from and p_to and p.wage_type = 'meter'
       and (coalesce(p_project, p_entity) is null or m.site_id = coalesce(p_project, p_entity))
  ),
  priced as (
    select d.person_id, d.wage_type, d.units, s.rate, s.seg_from
      from site_days d
      left join segments s on s.person_id = d.person_id and d.day >= s.seg_from and d.day < s.seg_to
  ),
  -- Per person and rate: the units of the days that rate was in force.
  worked as (
    select g.person_id, min(g.wage_type) as wage_type, sum(g.units) as units,
           round(sum(g.units * coalesce(g.rate, 0)), 2) as amount, bool_or(g.rate is null and g.units > 0) as missing_rate,
           coalesce(jsonb_agg(jsonb_build_object('rate', g.rate, 'from', g.seg_from, 'units', g.units)
                                order by g.seg_from) filter (where g.rate is not null), '[]'::jsonb) as rates
      from (select person_id, wage_type, rate, seg_from, sum(units) as units
              from priced group by person_id, wage_type, rate, seg_from) g
     group by g.person_id
  ),
  monthly_days as (
    select p.id as person_id, d::date as day, s.rate, s.seg_from
      from tovra_people p
      cross join generate_series(p_from, p_to, interval '1 day') d
      join segments s on s.person_id = p.id and d::date >= s.seg_from and d::date < s.seg_to
     where p.wage_type = 'monthly' and p_project is null and (p_entity is null or p.home_entity_id = p_entity)
       and (p.left_on is null or d::date < p.left_on)
  ),
  monthly_months as (
    select person_id, date_trunc('month', day) as month, count(*) as days,
           round(sum(rate) / extract(day from date_trunc('month', day) + interval '1 month' - interval '1 day'), 2)
             as amount
      from monthly_days group by person_id, date_trunc('month', day)
  ),
  monthly as (
    select m.person_id, 'monthly'::text as wage_type, sum(m.days)::numeric as units, sum(m.amount) as amount,
           false as missing_rate,
           (select jsonb_agg(jsonb_build_object('rate', r.rate, 'from', r.seg_from, 'units', r.days) order by r.seg_from)
              from (select md.rate, md.seg_from, count(*) as days from monthly_days md
                     where md.person_id = m.person_id group by md.rate, md.seg_from) r) as rates
      from monthly_months m group by m.person_id
  )
  select * from worked
  union all
  select * from monthly
$$;
revoke all on function tovra_private.tovra_pay_lines(date, date, uuid, uuid) from public, anon, authenticated;

-- Who may compute and post a run, and for what: the office, a period of at most a year, a site
-- that exists or the whole company.
create or replace function tovra_private.tovra_require_pay_run(p_from date, p_to date, p_project uuid, p_entity uuid)
returns void
language plpgsql stable security definer set search_path = public, tovra_private, pg_temp as $$
begin
  perform tovra_require_accounts_admin();
  if p_from is null or p_to is null or p_to < p_from or p_to - p_from > 366 then
    raise exception 'invalid period: from a day up to a year later' using errcode = '22023';
  end if;
  if num_nonnulls(p_project, p_entity) > 1 then
    raise exception 'invalid site: give at most one of p_project and p_entity' using errcode = '22023';
  end if;
  if (p_project is not null and not exists (select 1 from tovra_projects where id = p_project))
     or (p_entity is not null and not exists (select 1 from tovra_entities where id = p_entity)) then
    raise exception 'unknown site' using errcode = '23503';
  end if;
end
$$;
revoke all on function tovra_private.tovra_require_pay_run(date, date, uuid, uuid) from public, anon, authenticated;

-- The run as the reviewer sees it, before anything is posted: one line per person (code, names,
-- wage type, units, the rates applied, amount), the total, and the posted run that already
-- covers any of these days, if one does.
create or replace function public.tovra_pay_run(p_from date, p_to date, p_project uuid default null,
  p_entity uuid default null)
returns json
language plpgsql stable security definer set search_path = public, tovra_private, pg_temp as $$
declare
  run_lines json;
  run_total numeric;
begin
  perform tovra_require_pay_run(p_from, p_to, p_project, p_entity);
  select coalesce(json_agg(json_build_object('person_id', l.person_id, 'person_code', p.person_code,
                                             'short_name', p.short_name, 'full_name', p.full_name,
                                             'wage_type', l.wage_type, 'units', l.units, 'amount', l.amount,
                                             'missing_rate', l.missing_rate, 'rates', l.rates)
                           order by p.short_name, p.person_code), '[]'::json),
         coalesce(sum(l.amount), 0)
    into run_lines, run_total
    from tovra_pay_lines(p_from, p_to, p_project, p_entity) l join tovra_people p on p.id = l.person_id;
  return json_build_object(
    'from', p_from, 'to', p_to, 'total', run_total, 'lines', run_lines,
    'posted', (select json_build_object('id', r.id, 'from', r.period_from, 'to', r.period_to,
                                        'project_id', r.project_id, 'entity_id', r.entity_id)
                 from tovra_pay_runs r
                where daterange(r.period_from, r.period_to, '[]') && daterange(p_from, p_to, '[]')
                  and (r.site_id is null or coalesce(p_project, p_entity) is null
                       or r.site_id = coalesce(p_project, p_entity))
                order by r.period_from limit 1));
end
$$;

-- One person's days behind a line of the run: each day's units and the rate in force.
create or replace function public.tovra_pay_run_days(p_from date, p_to date, p_project uuid, p_entity uuid,
  p_person uuid)
returns json
language plpgsql stable security definer set search_path = public, tovra_private, pg_temp as $$
begin
  perform tovra_require_pay_run(p_from, p_to, p_project, p_entity);
  return coalesce((
    select json_agg(json_build_object('day', d.day, 'site_id', d.site_id, 'units', d.units,
                                      'rate', (select h.rate from tovra_pay_rate_history h
                                                where h.person_id = p_person and h.effective_from <= d.day
                                                order by h.effective_from desc limit 1))
                    order by d.day, d.site_id)
      from (select a.day, a.site_id,
                   coalesce(a.shift_units, case a.state when 'present' then 1 when 'half' then 0.5 else 0 end) as units
              from tovra_attendance a where a.person_id = p_person and a.day between p_from and p_to
               and (coalesce(p_project, p_entity) is null or a.site_id = coalesce(p_project, p_entity))
            union all
            select m.day, m.site_id, m.completed_meters from tovra_meter_work m
             where m.person_id = p_person and m.day between p_from and p_to
               and (coalesce(p_project, p_entity) is null or m.site_id = coalesce(p_project, p_entity))) d),
    '[]'::json);
end
$$;

-- Posting: the run the reviewer saw (its total) becomes one earning per person, exactly once, and
-- closes its days. Sent again under the same id it answers the run already posted. Day records
-- wait for the posting (see tovra_require_open_day), so none slips in between the computing and
-- the closing.
create or replace function public.tovra_post_pay_run(p_id uuid, p_from date, p_to date, p_project uuid,
  p_entity uuid, p_total numeric)
returns json
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  run tovra_pay_runs;
  run_total numeric;
  run_entries integer;
  zone text := coalesce((select time_zone from tovra_company_settings), 'Africa/Cairo');
begin
  perform tovra_require_pay_run(p_from, p_to, p_project, p_entity);
  if p_id is null then
    raise exception 'invalid run: an id is required' using errcode = '22023';
  end if;
  lock table tovra_pay_runs in exclusive mode;
  select * into run from tovra_pay_runs where id = p_id;
  if found then
    if run.period_from = p_from and run.period_to = p_to and run.project_id is not distinct from p_project
       and run.entity_id is not distinct from p_entity then
      return json_build_object('id', run.id, 'entries', run.entries, 'total', run.total, 'posted_at', run.posted_at);
    end if;
    raise exception 'id taken: another run has this id';
  end if;
  if exists (select 1 from tovra_pay_runs r
              where daterange(r.period_from, r.period_to, '[]') && daterange(p_from, p_to, '[]')
                and (r.site_id is null or coalesce(p_project, p_entity) is null
                     or r.site_id = coalesce(p_project, p_entity))) then
    raise exception 'period already posted';
  end if;
  if to_regclass('pg_temp.tovra_posted_lines') is not null then
    drop table pg_temp.tovra_posted_lines;
  end if;
  create temporary table tovra_posted_lines on commit drop as
    select * from tovra_pay_lines(p_from, p_to, p_project, p_entity);
  if exists (select 1 from tovra_posted_lines where missing_rate) then
    raise exception 'rate missing: a recorded day has no rate in force';
  end if;
  select coalesce(sum(amount), 0), count(*) filter (where amount > 0) into run_total, run_entries
    from tovra_posted_lines;
  if p_total is null or run_total <> p_total then
    raise exception 'run changed: the total is now %', run_total;
  end if;
  insert into tovra_pay_runs (id, period_from, period_to, project_id, entity_id, total, entries, posted_by)
  values (p_id, p_from, p_to, p_project, p_entity, run_total, run_entries, auth.uid())
  returning * into run;
  insert into tovra_person_ledger (person_id, entry_type, amount, reason, occurred_at, created_by, pay_run_id,
                                   period_from, period_to, units, detail)
  select l.person_id, 'earning', l.amount, 'أجر الفترة ' || p_from || ' – ' || p_to,
         (p_to + time '12:00') at time zone zone, auth.uid(), p_id, p_from, p_to, l.units, l.rates
    from tovra_posted_lines l where l.amount > 0;
  return json_build_object('id', run.id, 'entries', run.entries, 'total', run.total, 'posted_at', run.posted_at);
end
$$;

revoke all on function public.tovra_record_ledger_entry(uuid, uuid, text, numeric, date, text, uuid),
  public.tovra_set_pay_rate(uuid, numeric, date), public.tovra_pay_run(date, date, uuid, uuid),
  public.tovra_pay_run_days(date, date, uuid, uuid, uuid),
  public.tovra_post_pay_run(uuid, date, date, uuid, uuid, numeric) from public, anon;
grant execute on function public.tovra_record_ledger_entry(uuid, uuid, text, numeric, date, text, uuid),
  public.tovra_set_pay_rate(uuid, numeric, date), public.tovra_pay_run(date, date, uuid, uuid),
  public.tovra_pay_run_days(date, date, uuid, uuid, uuid),
  public.tovra_post_pay_run(uuid, date, date, uuid, uuid, numeric) to authenticated;

comment on function public.tovra_record_ledger_entry(uuid, uuid, text, numeric, date, text, uuid) is
  'Runs as owner: no account writes the ledger directly; the office records an entry once under its client-made id.';
comment on function public.tovra_set_pay_rate(uuid, numeric, date) is
  'Runs as owner: no account writes rates directly; the office sets a rate from a day on and the recorded rate follows.';
comment on function public.tovra_pay_run(date, date, uuid, uuid) is
  'Runs as owner: the office computes earnings from every recorded day of the period at the rates of those days.';
comment on function public.tovra_pay_run_days(date, date, uuid, uuid, uuid) is
  'Runs as owner: the office reads one person''s days behind a line of the run.';
comment on function public.tovra_post_pay_run(uuid, date, date, uuid, uuid, numeric) is
  'Runs as owner: the office posts a reviewed run once under its client-made id, writing earnings and closing its days.';
