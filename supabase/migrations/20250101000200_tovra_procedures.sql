-- Remote procedures: factory acceptance of an order, and the attendance and metre records of
-- a site. The messages of the refusals are what the client maps to its texts:
-- "access denied", "not assigned", "account disabled", "date outside", "daily limit".

create or replace function public.tovra_accept_manufacturing_order(p_order_id uuid, p_factory_id uuid)
returns json
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  accepted boolean;
begin
  if tovra_link_blocked() then
    raise exception 'account disabled' using errcode = '42501';
  end if;
  if not (tovra_is_owner() or tovra_factory_in_scope(p_factory_id)) then
    raise exception 'access denied: this account cannot accept orders for that factory' using errcode = '42501';
  end if;
  if not exists (select 1 from tovra_entities where id = p_factory_id and entity_type = 'factory') then
    raise exception 'unknown factory %', p_factory_id using errcode = 'P0001';
  end if;
  -- One conditional update decides the race: a second caller waits for the first one's row
  -- lock, sees the order no longer pending and changes nothing.
  update tovra_manufacturing_orders
     set status = 'accepted', factory_entity_id = p_factory_id, accepted_by = auth.uid(), accepted_at = now()
   where id = p_order_id and status = 'pending';
  accepted := found;
  return to_json(accepted);
end
$$;

-- Refuses a caller who may not record for the site; exactly one of the two ids names it.
create or replace function public.tovra_require_site(p_project uuid, p_entity uuid) returns void
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  if auth.uid() is null then
    raise exception 'access denied: sign in first' using errcode = '42501';
  end if;
  if tovra_link_blocked() then
    raise exception 'account disabled' using errcode = '42501';
  end if;
  if num_nonnulls(p_project, p_entity) <> 1 then
    raise exception 'invalid site: give exactly one of p_project and p_entity' using errcode = '22023';
  end if;
  if p_project is not null then
    if not exists (select 1 from tovra_projects where id = p_project)
       or not (tovra_is_accounts_admin() or tovra_project_in_scope(p_project)) then
      raise exception 'access denied for this site' using errcode = '42501';
    end if;
  elsif not exists (select 1 from tovra_entities where id = p_entity)
        or not (tovra_is_accounts_admin() or tovra_factory_in_scope(p_entity)) then
    raise exception 'access denied for this site' using errcode = '42501';
  end if;
end
$$;

create or replace function public.tovra_site_staff(p_project uuid, p_entity uuid)
returns setof public.tovra_people
language sql stable security definer set search_path = public, pg_temp as $$
  select p.* from tovra_people p
   where (p_project is not null and exists (
            select 1 from tovra_project_staff s where s.project_id = p_project and s.person_id = p.id))
      or (p_entity is not null and p.home_entity_id = p_entity)
$$;

create or replace function public.tovra_attendance_staff(p_project uuid, p_entity uuid) returns json
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  perform tovra_require_site(p_project, p_entity);
  return coalesce((
    select json_agg(json_build_object('person_id', s.id, 'short_name', s.short_name,
                                      'person_code', s.person_code, 'wage_type', s.wage_type)
                    order by s.short_name, s.person_code)
      from tovra_site_staff(p_project, p_entity) s), '[]'::json);
end
$$;

create or replace function public.tovra_attendance_list(p_project uuid, p_entity uuid, p_day date) returns json
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  perform tovra_require_site(p_project, p_entity);
  return coalesce((
    select json_agg(json_build_object('id', a.id, 'person_id', a.person_id, 'day', a.day, 'state', a.state,
                                      'shift_units', a.shift_units, 'note', a.note, 'updated_at', a.updated_at)
                    order by a.person_id)
      from tovra_attendance a
     where a.site_id = coalesce(p_project, p_entity) and a.day = p_day), '[]'::json);
end
$$;

create or replace function public.tovra_meter_work_list(p_project uuid, p_entity uuid, p_day date) returns json
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  perform tovra_require_site(p_project, p_entity);
  return coalesce((
    select json_agg(json_build_object('id', m.id, 'person_id', m.person_id, 'day', m.day,
                                      'completed_meters', m.completed_meters, 'note', m.note,
                                      'updated_at', m.updated_at)
                    order by m.person_id)
      from tovra_meter_work m
     where m.site_id = coalesce(p_project, p_entity) and m.day = p_day), '[]'::json);
end
$$;

-- Checks shared by both saves; returns the person's wage type. Locks the person's row so that
-- two saves of one person's day at different sites cannot both pass the daily limit.
create or replace function public.tovra_check_day_record(p_person uuid, p_day date, p_project uuid, p_entity uuid)
returns text
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  wage text;
begin
  perform tovra_require_site(p_project, p_entity);
  if p_day is null or p_day < current_date - 31 or p_day > current_date + 1 then
    raise exception 'date outside the allowed window: from 31 days ago up to tomorrow';
  end if;
  select wage_type into wage from tovra_people where id = p_person for update;
  if not found or not exists (select 1 from tovra_site_staff(p_project, p_entity) s where s.id = p_person) then
    raise exception 'person not assigned to this site' using errcode = '42501';
  end if;
  return wage;
end
$$;

create or replace function public.tovra_save_attendance(
  p_person uuid, p_day date, p_project uuid, p_entity uuid,
  p_state text, p_shifts numeric, p_meters numeric, p_note text)
returns uuid
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  wage text;
  units numeric;
  other_units numeric;
  saved uuid;
begin
  wage := tovra_check_day_record(p_person, p_day, p_project, p_entity);
  if wage = 'meter' then
    raise exception 'wrong record kind: metre staff are saved with tovra_save_meter_work';
  end if;
  if p_state is null or p_state not in ('present', 'absent', 'half') then
    raise exception 'invalid attendance state';
  end if;
  if wage = 'daily' then
    if p_shifts is null or p_shifts not in (0, 0.5, 1, 1.5, 2)
       or (p_state = 'half' and p_shifts <> 0.5)
       or (p_state = 'absent' and p_shifts <> 0)
       or (p_state = 'present' and p_shifts < 0.5) then
      raise exception 'invalid shift units for this attendance state';
    end if;
    units := p_shifts;
  else
    units := case p_state when 'present' then 1 when 'half' then 0.5 else 0 end;
  end if;

  select coalesce(sum(coalesce(a.shift_units, case a.state when 'present' then 1 when 'half' then 0.5 else 0 end)), 0)
    into other_units
    from tovra_attendance a
   where a.person_id = p_person and a.day = p_day and a.site_id <> coalesce(p_project, p_entity);
  if other_units + units > 2 then
    raise exception 'daily limit: shifts across all sites would exceed 2 for this day';
  end if;

  insert into tovra_attendance (person_id, day, project_id, entity_id, state, shift_units, note, recorded_by)
  values (p_person, p_day, p_project, p_entity, p_state,
          case when wage = 'daily' then p_shifts end, coalesce(p_note, ''), auth.uid())
  on conflict (person_id, day, site_id) do update
     set state = excluded.state, shift_units = excluded.shift_units, note = excluded.note,
         recorded_by = excluded.recorded_by, updated_at = now()
  returning id into saved;
  return saved;
end
$$;

create or replace function public.tovra_save_meter_work(
  p_person uuid, p_day date, p_project uuid, p_entity uuid, p_meters numeric, p_note text)
returns uuid
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  wage text;
  saved uuid;
begin
  wage := tovra_check_day_record(p_person, p_day, p_project, p_entity);
  if wage <> 'meter' then
    raise exception 'wrong record kind: only metre staff have metre records';
  end if;
  if p_meters is null or p_meters < 0 then
    raise exception 'completed metres must be a number of zero or more';
  end if;
  insert into tovra_meter_work (person_id, day, project_id, entity_id, completed_meters, note, recorded_by)
  values (p_person, p_day, p_project, p_entity, p_meters, coalesce(p_note, ''), auth.uid())
  on conflict (person_id, day, site_id) do update
     set completed_meters = excluded.completed_meters, note = excluded.note,
         recorded_by = excluded.recorded_by, updated_at = now()
  returning id into saved;
  return saved;
end
$$;

-- Only the five procedures of the client are callable; helpers stay internal.
revoke all on function public.tovra_accept_manufacturing_order(uuid, uuid), public.tovra_require_site(uuid, uuid),
  public.tovra_site_staff(uuid, uuid), public.tovra_attendance_staff(uuid, uuid),
  public.tovra_attendance_list(uuid, uuid, date), public.tovra_meter_work_list(uuid, uuid, date),
  public.tovra_check_day_record(uuid, date, uuid, uuid),
  public.tovra_save_attendance(uuid, date, uuid, uuid, text, numeric, numeric, text),
  public.tovra_save_meter_work(uuid, date, uuid, uuid, numeric, text)
  from public, anon, authenticated;
grant execute on function public.tovra_accept_manufacturing_order(uuid, uuid), public.tovra_attendance_staff(uuid, uuid),
  public.tovra_attendance_list(uuid, uuid, date), public.tovra_meter_work_list(uuid, uuid, date),
  public.tovra_save_attendance(uuid, date, uuid, uuid, text, numeric, numeric, text),
  public.tovra_save_meter_work(uuid, date, uuid, uuid, numeric, text)
  to authenticated;
