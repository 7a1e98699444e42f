-- The company's time zone decides which day is "today" for attendance, on the server and in
-- every client alike; the database's own clock runs in UTC on the hosted service. Change it
-- with: update public.tovra_company_settings set time_zone = 'Asia/Riyadh';

create table public.tovra_company_settings (
  id boolean primary key default true check (id),
  -- A name the time zone database knows: converting any moment with it must succeed.
  time_zone text not null default 'Africa/Cairo'
    check ((timestamptz '2000-01-01 00:00:00+00' at time zone time_zone) is not null)
);
insert into public.tovra_company_settings default values;

alter table public.tovra_company_settings enable row level security;
revoke all on table public.tovra_company_settings from anon, authenticated;
grant select on table public.tovra_company_settings to authenticated;
grant all on table public.tovra_company_settings to service_role;
create policy tovra_company_settings_read on public.tovra_company_settings for select to authenticated
  using (not (select public.tovra_link_blocked()));

-- Today's date where the company works.
create or replace function public.tovra_company_today() returns date
language sql stable security definer set search_path = public, pg_temp as $$
  select (now() at time zone coalesce((select time_zone from tovra_company_settings), 'Africa/Cairo'))::date
$$;
revoke all on function public.tovra_company_today() from public, anon, authenticated;

-- The attendance window, from 31 days ago up to tomorrow, counts in the company's days.
create or replace function public.tovra_check_day_record(p_person uuid, p_day date, p_project uuid, p_entity uuid)
returns text
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  wage text;
  today date := tovra_company_today();
begin
  perform tovra_require_site(p_project, p_entity);
  if p_day is null or p_day < today - 31 or p_day > today + 1 then
    raise exception 'date outside the allowed window: from 31 days ago up to tomorrow';
  end if;
  select wage_type into wage from tovra_people where id = p_person for update;
  if not found or not exists (select 1 from tovra_site_staff(p_project, p_entity) s where s.id = p_person) then
    raise exception 'person not assigned to this site' using errcode = '42501';
  end if;
  return wage;
end
$$;
