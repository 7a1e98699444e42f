-- Writes that a lost answer cannot duplicate or misreport, and order lines and metres that the
-- server checks as strictly as the client.

-- A new project may carry the id its client made, so that a client whose answer was lost can
-- look the row up by that id before it tries again.
grant insert (id) on public.tovra_projects to authenticated;

-- The factory that accepted an order is told so again when it asks again (its first answer
-- may have been lost); only another factory's acceptance answers false.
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
  accepted := found or exists (
    select 1 from tovra_manufacturing_orders
     where id = p_order_id and status = 'accepted' and factory_entity_id = p_factory_id);
  return to_json(accepted);
end
$$;

-- The bounds of one size, as the order dialog keeps them: a whole quantity from 1 up to the
-- largest whole number a client's double holds exactly, and each side from 0.1 to 10000 cm.
-- Checked when lines are written, so orders stored before these bounds can still be accepted.
create or replace function public.tovra_order_lines_within_bounds() returns trigger
language plpgsql as $$
declare
  line jsonb;
begin
  -- Triggers run before the table's checks: lines of the wrong shape are left to the check of
  -- their shape, which refuses them.
  if jsonb_typeof(new.lines) is distinct from 'array' then
    return new;
  end if;
  for line in select value from jsonb_array_elements(new.lines) loop
    if jsonb_typeof(line) is distinct from 'object'
       or jsonb_typeof(line -> 'qty') is distinct from 'number'
       or jsonb_typeof(line -> 'length_cm') is distinct from 'number'
       or jsonb_typeof(line -> 'width_cm') is distinct from 'number' then
      continue;
    end if;
    if (line ->> 'qty')::numeric <> trunc((line ->> 'qty')::numeric)
       or (line ->> 'qty')::numeric not between 1 and 9007199254740991
       or (line ->> 'length_cm')::numeric not between 0.1 and 10000
       or (line ->> 'width_cm')::numeric not between 0.1 and 10000 then
      raise exception 'order line outside the allowed bounds: a whole quantity of at least 1 and sides from 0.1 to 10000 cm'
        using errcode = '23514';
    end if;
  end loop;
  return new;
end
$$;

-- A trigger's function only: no account calls it.
revoke all on function public.tovra_order_lines_within_bounds() from public, anon, authenticated;

create trigger tovra_order_lines_within_bounds
  before insert or update of lines on public.tovra_manufacturing_orders
  for each row execute function public.tovra_order_lines_within_bounds();

-- Metres are stored with two decimals; a value with more is refused rather than rounded.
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
  if p_meters <> round(p_meters, 2) then
    raise exception 'completed metres may have at most two decimals';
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
