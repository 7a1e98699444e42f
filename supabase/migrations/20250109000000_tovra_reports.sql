-- Reads for the printed reports and the dashboard's charts that no table read of the client
-- can make: a supervisor reads day records only through the attendance procedures, one site and
-- one day at a time, while a month sheet needs a site's whole month and the charts every site's
-- last days. Both answer only for the sites the caller may record for, by the same rules as the
-- day's roster (tovra_require_site), and both are JSON values rather than row sets, so the REST
-- service's row cap cannot cut a month of a large site short.

-- A site's month: its staff (everyone on it who had not left by the month's first day, and
-- everyone with a record in the month) and every attendance and metre record of the month.
create or replace function public.tovra_attendance_month(p_project uuid, p_entity uuid, p_month date) returns json
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  first_day date := date_trunc('month', p_month)::date;
  last_day date := (date_trunc('month', p_month) + interval '1 month' - interval '1 day')::date;
  site uuid := coalesce(p_project, p_entity);
begin
  perform tovra_require_site(p_project, p_entity);
  if p_month is null then
    raise exception 'invalid month: give a day of the month' using errcode = '22023';
  end if;
  return json_build_object(
    'staff', coalesce((
      select json_agg(json_build_object('person_id', p.id, 'short_name', p.short_name,
                                        'person_code', p.person_code, 'wage_type', p.wage_type,
                                        'left_on', p.left_on)
                      order by p.short_name, p.person_code)
        from tovra_people p
       where p.id in (select s.id from tovra_site_staff(p_project, p_entity) s
                       where s.left_on is null or s.left_on > first_day
                      union
                      select a.person_id from tovra_attendance a
                       where a.site_id = site and a.day between first_day and last_day
                      union
                      select m.person_id from tovra_meter_work m
                       where m.site_id = site and m.day between first_day and last_day)), '[]'::json),
    'attendance', coalesce((
      select json_agg(json_build_object('person_id', a.person_id, 'day', a.day, 'state', a.state,
                                        'shift_units', a.shift_units, 'note', a.note)
                      order by a.day, a.person_id)
        from tovra_attendance a
       where a.site_id = site and a.day between first_day and last_day), '[]'::json),
    'meter_work', coalesce((
      select json_agg(json_build_object('person_id', m.person_id, 'day', m.day,
                                        'completed_meters', m.completed_meters, 'note', m.note)
                      order by m.day, m.person_id)
        from tovra_meter_work m
       where m.site_id = site and m.day between first_day and last_day), '[]'::json));
end
$$;

-- The dashboard's figures for the sites the caller records for (every project and entity for
-- the owner and the accounts manager, a supervisor's own; none for anyone else): the metres
-- completed per site and day over the last `p_days` days up to today where the company works,
-- and today's attendance per site by state. Sites without a figure are left out.
create or replace function public.tovra_dashboard_figures(p_days integer default 31) returns json
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
  today date := tovra_company_today();
  first_day date;
begin
  if auth.uid() is null then
    raise exception 'access denied: sign in first' using errcode = '42501';
  end if;
  if tovra_link_blocked() then
    raise exception 'account disabled' using errcode = '42501';
  end if;
  if p_days is null or p_days not between 1 and 92 then
    raise exception 'invalid number of days: from 1 to 92' using errcode = '22023';
  end if;
  first_day := today - (p_days - 1);
  return json_build_object(
    'today', today,
    'first_day', first_day,
    'metres', coalesce((
      select json_agg(json_build_object('site', f.site_key, 'name', f.site_name, 'day', f.day,
                                        'metres', f.metres)
                      order by f.site_key, f.day)
        from (select case when m.project_id is not null then 'project:' || m.project_id
                          else 'entity:' || m.entity_id end as site_key,
                     coalesce(pr.name, e.name) as site_name, m.day, sum(m.completed_meters) as metres
                from tovra_meter_work m
                left join tovra_projects pr on pr.id = m.project_id
                left join tovra_entities e on e.id = m.entity_id
               where m.day between first_day and today
                 and (tovra_is_accounts_admin()
                      or (m.project_id is not null and tovra_project_in_scope(m.project_id))
                      or (m.entity_id is not null and tovra_factory_in_scope(m.entity_id)))
               group by 1, 2, m.day) f), '[]'::json),
    'attendance', coalesce((
      select json_agg(json_build_object('site', f.site_key, 'name', f.site_name, 'present', f.present,
                                        'half', f.half, 'absent', f.absent)
                      order by f.site_name, f.site_key)
        from (select case when a.project_id is not null then 'project:' || a.project_id
                          else 'entity:' || a.entity_id end as site_key,
                     coalesce(pr.name, e.name) as site_name,
                     count(*) filter (where a.state = 'present') as present,
                     count(*) filter (where a.state = 'half') as half,
                     count(*) filter (where a.state = 'absent') as absent
                from tovra_attendance a
                left join tovra_projects pr on pr.id = a.project_id
                left join tovra_entities e on e.id = a.entity_id
               where a.day = today
                 and (tovra_is_accounts_admin()
                      or (a.project_id is not null and tovra_project_in_scope(a.project_id))
                      or (a.entity_id is not null and tovra_factory_in_scope(a.entity_id)))
               group by 1, 2) f), '[]'::json));
end
$$;

revoke all on function public.tovra_attendance_month(uuid, uuid, date), public.tovra_dashboard_figures(integer)
  from public, anon;
grant execute on function public.tovra_attendance_month(uuid, uuid, date), public.tovra_dashboard_figures(integer)
  to authenticated;
