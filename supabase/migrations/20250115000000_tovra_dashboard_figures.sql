-- The dashboard's figures at the scale of a company: the records of the last days found by their
-- day, and the caller's sites decided once for the call instead of once a record (the scope
-- questions are owner's-rights functions the planner cannot fold into the scan). What the
-- figures hold is unchanged.
create index tovra_attendance_day_idx on public.tovra_attendance (day);
create index tovra_meter_work_day_idx on public.tovra_meter_work (day);

create or replace function public.tovra_dashboard_figures(p_days integer default 31) returns json
language plpgsql stable security definer set search_path = public, tovra_private, pg_temp as $$
declare
  today date := tovra_company_today();
  first_day date;
  every_site boolean;
  projects uuid[];
  factories uuid[];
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
  every_site := tovra_is_accounts_admin();
  projects := array(select tovra_my_project_ids());
  factories := array(select a.entity_id from tovra_entity_user_access a join tovra_entities e on e.id = a.entity_id
                      where a.user_id = auth.uid() and e.entity_type = 'factory'
                        and tovra_has_role('factory_supervisor'));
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
                 and (every_site or m.project_id = any (projects) or m.entity_id = any (factories))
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
                 and (every_site or a.project_id = any (projects) or a.entity_id = any (factories))
               group by 1, 2) f), '[]'::json));
end
$$;
