-- Orders after acceptance: the factory produces and sends the sizes to the project in one or
-- more deliveries, the project's supervisors record what arrived and what came broken, and the
-- order ends received in full, closed by the owner, or cancelled.
--
-- The stage lives on the order's row beside its acceptance (status stays 'pending' or
-- 'accepted'), so every client follows a move through the change feed it already reads, and
-- one moved order costs that order. Each move is a procedure that checks who may make it and
-- from which stage; each leaves an event, the order's history its card shows.
--
-- Pieces are counted per size, by the size's place in the order's lines:
--   sent      pieces dispatched in all deliveries
--   received  pieces received whole
--   broken    pieces received broken or rejected
--   open      pieces of deliveries whose receipt is not recorded yet
-- What remains to deliver of a size is its quantity less the pieces received whole and those
-- on their way: a broken or missing piece is sent again.

create or replace function public.tovra_rules() returns jsonb
language sql immutable set search_path = public, tovra_private, pg_temp as $$
  select jsonb_build_object(
    -- Day records: from this many days before the company's today up to this many after it.
    'attendance_days_back', 31,
    'attendance_days_ahead', 1,
    -- A day record's note, in characters.
    'note_max_length', 250,
    -- An order: its number of sizes, each side in cm, the quantity of a size.
    'order_sizes_min', 1,
    'order_sizes_max', 100,
    'order_side_cm_min', 0.1,
    'order_side_cm_max', 10000,
    'order_quantity_max', 9007199254740991,
    -- The shift units a daily person may have for each attendance state.
    'shift_units', jsonb_build_object('present', jsonb_build_array(0.5, 1, 1.5, 2),
                                      'half', jsonb_build_array(0.5), 'absent', jsonb_build_array(0)),
    -- The roles the owner gives in the access editor, and those an invitation may carry.
    'assignable_roles', jsonb_build_array('viewer', 'worker', 'project_supervisor', 'factory_supervisor',
                                          'accounts_manager'),
    'invitation_roles', jsonb_build_array('viewer', 'project_supervisor'),
    -- Project statuses that take no new order or day record.
    'closed_project_statuses', jsonb_build_array('completed', 'cancelled'),
    -- Two phones are the same when their digits (any script, leading zeros aside) are, one at
    -- least this long, the other at most this many digits (a country code) longer before it.
    'same_phone_min_digits', 8,
    'same_phone_prefix_max_digits', 3,
    -- The stages an order may move to from each stage. A delivery moves a ready order to
    -- dispatched (and a dispatched one stays there); the last receipt moves it to received.
    'order_stage_moves', jsonb_build_object(
      'pending', jsonb_build_array('in_production', 'cancelled'),
      'in_production', jsonb_build_array('ready', 'cancelled'),
      'ready', jsonb_build_array('dispatched', 'cancelled'),
      'dispatched', jsonb_build_array('dispatched', 'received', 'closed'),
      'received', jsonb_build_array(),
      'closed', jsonb_build_array(),
      'cancelled', jsonb_build_array()),
    -- A delivery's vehicle or driver, its note and a receipt's note; a cancelling or closing
    -- reason, which is required.
    'delivery_text_max_length', 200,
    'goods_note_max_length', 500,
    'order_reason_max_length', 500)
$$;

-- After how many days an accepted order not yet dispatched counts as late on the dashboard.
alter table public.tovra_company_settings
  add column late_delivery_days integer not null default 14 check (late_delivery_days between 1 and 365);

alter table public.tovra_manufacturing_orders
  add column stage text not null default 'pending'
    check (stage in ('pending', 'in_production', 'ready', 'dispatched', 'received', 'closed', 'cancelled')),
  add column stage_at timestamptz,
  add column stage_reason text check (char_length(stage_reason) <= 500),
  add column progress jsonb;
update public.tovra_manufacturing_orders set stage = 'in_production', stage_at = accepted_at
 where status = 'accepted';
-- A pending order is not accepted; every stage after acceptance is an accepted order's. A
-- cancelled order is either.
alter table public.tovra_manufacturing_orders
  add constraint tovra_manufacturing_orders_stage_acceptance_check
    check ((stage <> 'pending' or status = 'pending')
           and (stage not in ('in_production', 'ready', 'dispatched', 'received', 'closed') or status = 'accepted'));
-- An order written accepted by the service role (an import, a repair) starts in production.
create or replace function tovra_private.tovra_order_stage_of_acceptance() returns trigger
language plpgsql set search_path = public, tovra_private, pg_temp as $$
begin
  if new.status = 'accepted' and new.stage = 'pending' then
    new.stage := 'in_production';
    new.stage_at := coalesce(new.stage_at, new.accepted_at, now());
  end if;
  return new;
end
$$;
revoke all on function tovra_private.tovra_order_stage_of_acceptance() from public, anon, authenticated;
create trigger tovra_order_stage_of_acceptance before insert or update of status on public.tovra_manufacturing_orders
  for each row execute function tovra_private.tovra_order_stage_of_acceptance();
create index tovra_manufacturing_orders_stage_idx on public.tovra_manufacturing_orders (stage);

create table public.tovra_order_deliveries (
  -- Made by the client before it sends, so that a client whose answer was lost finds its own.
  id uuid primary key,
  -- An order is removed by the service role alone (a cleanup); its goods go with it, and the
  -- history keeps them.
  order_id uuid not null references public.tovra_manufacturing_orders (id) on delete cascade,
  delivery_no integer not null,
  -- Pieces of each size in this load, in the order of the order's lines.
  pieces jsonb not null,
  vehicle text not null default '' check (char_length(vehicle) <= 200),
  note text not null default '' check (char_length(note) <= 500),
  sent_by uuid not null,
  sent_by_name text,
  sent_at timestamptz not null default now(),
  -- The receipt, once: pieces received whole and broken or rejected, per size.
  received_pieces jsonb,
  broken_pieces jsonb,
  receipt_note text check (char_length(receipt_note) <= 500),
  received_by uuid,
  received_by_name text,
  received_at timestamptz,
  unique (order_id, delivery_no),
  check ((received_at is null) = (received_pieces is null) and (received_at is null) = (broken_pieces is null))
);

-- The order's history: each move, who made it and when.
create table public.tovra_order_events (
  id bigint generated always as identity primary key,
  order_id uuid not null references public.tovra_manufacturing_orders (id) on delete cascade,
  kind text not null check (kind in ('accepted', 'ready', 'dispatched', 'receipt', 'received', 'closed', 'cancelled')),
  delivery_id uuid references public.tovra_order_deliveries (id) on delete cascade,
  by_account uuid,
  by_name text,
  reason text,
  at timestamptz not null default now()
);
create index tovra_order_events_order_idx on public.tovra_order_events (order_id, id);
create index tovra_order_events_delivery_idx on public.tovra_order_events (delivery_id);

alter table public.tovra_order_deliveries enable row level security;
alter table public.tovra_order_events enable row level security;
revoke all on table public.tovra_order_deliveries, public.tovra_order_events from anon, authenticated;
grant select on table public.tovra_order_deliveries, public.tovra_order_events to authenticated;
grant all on table public.tovra_order_deliveries, public.tovra_order_events to service_role;
revoke all on sequence public.tovra_order_events_id_seq from anon, authenticated;

-- The orders whose goods this account follows besides the office and the viewer: those of its
-- projects, and those its factories accepted. Another factory sees the order, not its goods.
create or replace function tovra_private.tovra_my_goods_order_ids() returns setof uuid
language sql stable security definer set search_path = public, tovra_private, pg_temp as $$
  select o.id from tovra_manufacturing_orders o
   where o.project_id in (select tovra_my_project_ids())
      or (o.factory_entity_id is not null and tovra_factory_in_scope(o.factory_entity_id))
$$;
revoke all on function tovra_private.tovra_my_goods_order_ids() from public, anon;
grant execute on function tovra_private.tovra_my_goods_order_ids() to authenticated, service_role;

create policy tovra_order_deliveries_read on public.tovra_order_deliveries for select to authenticated
  using ((select tovra_private.tovra_is_accounts_admin()) or (select tovra_private.tovra_is_viewer())
         or order_id in (select tovra_private.tovra_my_goods_order_ids()));
create policy tovra_order_events_read on public.tovra_order_events for select to authenticated
  using ((select tovra_private.tovra_is_accounts_admin()) or (select tovra_private.tovra_is_viewer())
         or order_id in (select tovra_private.tovra_my_goods_order_ids()));

create trigger tovra_history after insert or update or delete on public.tovra_order_deliveries
  for each row execute function tovra_private.tovra_record_history('id');

-- The name an event shows for the account that made it: its person's, or the name its
-- account carries; never its address.
create or replace function tovra_private.tovra_account_label(p_account uuid) returns text
language sql stable security definer set search_path = public, tovra_private, pg_temp as $$
  select coalesce(
    (select nullif(btrim(p.full_name), '') from tovra_user_links l join tovra_people p on p.id = l.person_id
      where l.user_id = p_account and l.is_active limit 1),
    (select nullif(btrim(coalesce(u.raw_app_meta_data ->> 'display_name', u.raw_user_meta_data ->> 'display_name',
                                  u.raw_user_meta_data ->> 'full_name')), '')
       from auth.users u where u.id = p_account))
$$;
revoke all on function tovra_private.tovra_account_label(uuid) from public, anon, authenticated;

create or replace function tovra_private.tovra_order_event(
  p_order uuid, p_kind text, p_delivery uuid default null, p_reason text default null)
returns void
language sql security definer set search_path = public, tovra_private, pg_temp as $$
  insert into tovra_order_events (order_id, kind, delivery_id, by_account, by_name, reason)
  values (p_order, p_kind, p_delivery, auth.uid(), tovra_account_label(auth.uid()), p_reason)
$$;
revoke all on function tovra_private.tovra_order_event(uuid, text, uuid, text) from public, anon, authenticated;

-- The order, locked for the move, after the caller's session is checked.
create or replace function tovra_private.tovra_order_for_move(p_order uuid) returns public.tovra_manufacturing_orders
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  o tovra_manufacturing_orders;
begin
  if auth.uid() is null then
    raise exception 'access denied: sign in first' using errcode = '42501';
  end if;
  if tovra_link_blocked() then
    raise exception 'account disabled' using errcode = '42501';
  end if;
  select * into o from tovra_manufacturing_orders where id = p_order for update;
  if not found then
    raise exception 'unknown order' using errcode = 'P0001';
  end if;
  return o;
end
$$;
revoke all on function tovra_private.tovra_order_for_move(uuid) from public, anon, authenticated;

create or replace function tovra_private.tovra_require_stage(p_order public.tovra_manufacturing_orders, p_stages text[])
returns void
language plpgsql immutable set search_path = public, tovra_private, pg_temp as $$
begin
  if not (p_order.stage = any (p_stages)) then
    raise exception 'order stage does not allow this: %', p_order.stage using errcode = 'P0001';
  end if;
end
$$;
revoke all on function tovra_private.tovra_require_stage(public.tovra_manufacturing_orders, text[])
  from public, anon, authenticated;

-- A required reason, trimmed, within its length.
create or replace function tovra_private.tovra_order_reason(p_reason text) returns text
language plpgsql immutable set search_path = public, tovra_private, pg_temp as $$
declare
  reason text := btrim(coalesce(p_reason, ''));
begin
  if reason = '' then
    raise exception 'reason required' using errcode = '22023';
  end if;
  if char_length(reason) > (tovra_rules() ->> 'order_reason_max_length')::int then
    raise exception 'reason too long: at most % characters', tovra_rules() ->> 'order_reason_max_length'
      using errcode = '22023';
  end if;
  return reason;
end
$$;
revoke all on function tovra_private.tovra_order_reason(text) from public, anon, authenticated;

-- Whole piece counts, one for each of the order's sizes.
create or replace function tovra_private.tovra_piece_counts(p_pieces jsonb, p_sizes integer) returns bigint[]
language plpgsql immutable set search_path = public, tovra_private, pg_temp as $$
declare
  counts bigint[] := '{}';
  item jsonb;
begin
  if jsonb_typeof(p_pieces) is distinct from 'array' or jsonb_array_length(p_pieces) <> p_sizes then
    raise exception 'pieces must name a count for each size of the order' using errcode = '22023';
  end if;
  for item in select value from jsonb_array_elements(p_pieces) loop
    if jsonb_typeof(item) <> 'number' or (item::text)::numeric <> trunc((item::text)::numeric)
       or (item::text)::numeric < 0 or (item::text)::numeric > 9007199254740991 then
      raise exception 'pieces must be whole counts of zero or more' using errcode = '22023';
    end if;
    counts := counts || (item::text)::bigint;
  end loop;
  return counts;
end
$$;
revoke all on function tovra_private.tovra_piece_counts(jsonb, integer) from public, anon, authenticated;

-- The order's pieces per size, summed from its deliveries; kept on the order's row.
create or replace function tovra_private.tovra_order_progress(p_order uuid) returns jsonb
language sql stable security definer set search_path = public, tovra_private, pg_temp as $$
  select coalesce(jsonb_agg(jsonb_build_object(
           'sent', coalesce(sums.sent, 0), 'received', coalesce(sums.received, 0),
           'broken', coalesce(sums.broken, 0), 'open', coalesce(sums.open, 0)) order by sizes.n), '[]')
    from tovra_manufacturing_orders o
    cross join lateral generate_series(0, jsonb_array_length(o.lines) - 1) as sizes (n)
    left join lateral (
      select sum((d.pieces ->> sizes.n)::bigint) as sent,
             sum((d.received_pieces ->> sizes.n)::bigint) as received,
             sum((d.broken_pieces ->> sizes.n)::bigint) as broken,
             sum((d.pieces ->> sizes.n)::bigint) filter (where d.received_at is null) as open
        from tovra_order_deliveries d where d.order_id = o.id) sums on true
   where o.id = p_order
$$;
revoke all on function tovra_private.tovra_order_progress(uuid) from public, anon, authenticated;

-- The accepting factory's move: the sizes are cut and wait to be sent. Asked again, a ready
-- order answers true.
create or replace function public.tovra_order_ready(p_order uuid) returns json
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  o tovra_manufacturing_orders := tovra_order_for_move(p_order);
begin
  if not (tovra_is_owner() or (o.factory_entity_id is not null and tovra_factory_in_scope(o.factory_entity_id))) then
    raise exception 'access denied: only the accepting factory moves this order' using errcode = '42501';
  end if;
  if o.stage = 'ready' then
    return to_json(true);
  end if;
  perform tovra_require_stage(o, array['in_production']);
  update tovra_manufacturing_orders set stage = 'ready', stage_at = now() where id = o.id;
  perform tovra_order_event(o.id, 'ready');
  return to_json(true);
end
$$;

-- The accepting factory sends a load: never more pieces of a size than remain. The delivery's
-- id is the client's; sent again after a lost answer, the same delivery answers again.
create or replace function public.tovra_record_delivery(
  p_id uuid, p_order uuid, p_pieces jsonb, p_vehicle text, p_note text)
returns json
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  o tovra_manufacturing_orders := tovra_order_for_move(p_order);
  d tovra_order_deliveries;
  sizes integer := jsonb_array_length(o.lines);
  counts bigint[];
  totals jsonb;
  v_vehicle text := btrim(coalesce(p_vehicle, ''));
  v_note text := btrim(coalesce(p_note, ''));
  i integer;
begin
  if not (tovra_is_owner() or (o.factory_entity_id is not null and tovra_factory_in_scope(o.factory_entity_id))) then
    raise exception 'access denied: only the accepting factory sends this order' using errcode = '42501';
  end if;
  if p_id is null then
    raise exception 'delivery id required' using errcode = '22023';
  end if;
  select * into d from tovra_order_deliveries where id = p_id;
  if found then
    if d.order_id <> o.id or d.pieces <> p_pieces then
      raise exception 'delivery id already used' using errcode = '23505';
    end if;
    return to_json(d);
  end if;
  perform tovra_require_stage(o, array['ready', 'dispatched']);
  counts := tovra_piece_counts(p_pieces, sizes);
  if (select coalesce(sum(c), 0) from unnest(counts) c) = 0 then
    raise exception 'a delivery carries at least one piece' using errcode = '22023';
  end if;
  if char_length(v_vehicle) > (tovra_rules() ->> 'delivery_text_max_length')::int then
    raise exception 'vehicle too long: at most % characters', tovra_rules() ->> 'delivery_text_max_length'
      using errcode = '22023';
  end if;
  if char_length(v_note) > (tovra_rules() ->> 'goods_note_max_length')::int then
    raise exception 'note too long: at most % characters', tovra_rules() ->> 'goods_note_max_length'
      using errcode = '22023';
  end if;
  totals := tovra_order_progress(o.id);
  for i in 1 .. sizes loop
    if counts[i] > (o.lines -> (i - 1) ->> 'qty')::bigint - (totals -> (i - 1) ->> 'received')::bigint
                   - (totals -> (i - 1) ->> 'open')::bigint then
      raise exception 'delivery exceeds what remains of size %', i using errcode = 'P0001';
    end if;
  end loop;
  insert into tovra_order_deliveries (id, order_id, delivery_no, pieces, vehicle, note, sent_by, sent_by_name)
  values (p_id, o.id, coalesce((select max(delivery_no) from tovra_order_deliveries where order_id = o.id), 0) + 1,
          p_pieces, v_vehicle, v_note, auth.uid(), tovra_account_label(auth.uid()))
  returning * into d;
  update tovra_manufacturing_orders
     set stage = 'dispatched', stage_at = case when stage = 'dispatched' then stage_at else now() end,
         progress = tovra_order_progress(o.id)
   where id = o.id;
  perform tovra_order_event(o.id, 'dispatched', d.id);
  return to_json(d);
end
$$;

-- The project's supervisor records what a delivery brought: pieces received whole and broken
-- or rejected, together never more than the load. A delivery is received once; the same
-- receipt sent again answers again. The last receipt that completes every size receives the
-- order.
create or replace function public.tovra_record_receipt(
  p_delivery uuid, p_received jsonb, p_broken jsonb, p_note text)
returns json
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  d tovra_order_deliveries;
  o tovra_manufacturing_orders;
  sizes integer;
  sent bigint[];
  received bigint[];
  broken bigint[];
  totals jsonb;
  v_note text := btrim(coalesce(p_note, ''));
  i integer;
begin
  select order_id into d.order_id from tovra_order_deliveries where id = p_delivery;
  if not found then
    raise exception 'unknown delivery' using errcode = 'P0001';
  end if;
  o := tovra_order_for_move(d.order_id);
  if not (tovra_is_owner() or tovra_project_in_scope(o.project_id)) then
    raise exception 'access denied: only the project''s supervisors receive this order' using errcode = '42501';
  end if;
  select * into d from tovra_order_deliveries where id = p_delivery for update;
  if d.received_at is not null then
    if d.received_pieces = p_received and d.broken_pieces = p_broken then
      return to_json(d);
    end if;
    raise exception 'delivery already received' using errcode = 'P0001';
  end if;
  perform tovra_require_stage(o, array['dispatched']);
  sizes := jsonb_array_length(o.lines);
  sent := tovra_piece_counts(d.pieces, sizes);
  received := tovra_piece_counts(p_received, sizes);
  broken := tovra_piece_counts(p_broken, sizes);
  if char_length(v_note) > (tovra_rules() ->> 'goods_note_max_length')::int then
    raise exception 'note too long: at most % characters', tovra_rules() ->> 'goods_note_max_length'
      using errcode = '22023';
  end if;
  for i in 1 .. sizes loop
    if received[i] + broken[i] > sent[i] then
      raise exception 'receipt exceeds what was delivered of size %', i using errcode = 'P0001';
    end if;
  end loop;
  update tovra_order_deliveries
     set received_pieces = p_received, broken_pieces = p_broken, receipt_note = nullif(v_note, ''),
         received_by = auth.uid(), received_by_name = tovra_account_label(auth.uid()), received_at = now()
   where id = d.id
  returning * into d;
  perform tovra_order_event(o.id, 'receipt', d.id);
  totals := tovra_order_progress(o.id);
  if not exists (select 1 from generate_series(0, sizes - 1) n
                  where (totals -> n ->> 'received')::bigint < (o.lines -> n ->> 'qty')::bigint) then
    update tovra_manufacturing_orders set stage = 'received', stage_at = now(), progress = totals
     where id = o.id;
    perform tovra_order_event(o.id, 'received');
  else
    update tovra_manufacturing_orders set progress = totals where id = o.id;
  end if;
  return to_json(d);
end
$$;

-- The sender or the owner cancels a pending order; the owner also an accepted one nothing of
-- which was sent. Asked again, a cancelled order answers true and keeps its first reason.
create or replace function public.tovra_cancel_order(p_order uuid, p_reason text) returns json
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  o tovra_manufacturing_orders := tovra_order_for_move(p_order);
  reason text;
begin
  if not (tovra_is_owner()
          or (o.stage in ('pending', 'cancelled') and o.status = 'pending' and o.created_by = auth.uid()
              and tovra_project_in_scope(o.project_id))) then
    raise exception 'access denied: this account cannot cancel this order' using errcode = '42501';
  end if;
  if o.stage = 'cancelled' then
    return to_json(true);
  end if;
  reason := tovra_order_reason(p_reason);
  perform tovra_require_stage(o, array['pending', 'in_production', 'ready']);
  update tovra_manufacturing_orders set stage = 'cancelled', stage_at = now(), stage_reason = reason
   where id = o.id;
  perform tovra_order_event(o.id, 'cancelled', null, reason);
  return to_json(true);
end
$$;

-- The owner closes a dispatched order that will not be received in full. Asked again, a
-- closed order answers true.
create or replace function public.tovra_close_order(p_order uuid, p_reason text) returns json
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
declare
  o tovra_manufacturing_orders := tovra_order_for_move(p_order);
  reason text;
begin
  if not tovra_is_owner() then
    raise exception 'access denied: only the owner closes an order' using errcode = '42501';
  end if;
  if o.stage = 'closed' then
    return to_json(true);
  end if;
  reason := tovra_order_reason(p_reason);
  perform tovra_require_stage(o, array['dispatched']);
  update tovra_manufacturing_orders set stage = 'closed', stage_at = now(), stage_reason = reason
   where id = o.id;
  perform tovra_order_event(o.id, 'closed', null, reason);
  return to_json(true);
end
$$;

-- Acceptance starts production; a cancelled order is no longer offered.
create or replace function public.tovra_accept_manufacturing_order(p_order_id uuid, p_factory_id uuid)
returns json
language plpgsql security definer set search_path = public, tovra_private, pg_temp as $$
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
     set status = 'accepted', factory_entity_id = p_factory_id, accepted_by = auth.uid(), accepted_at = now(),
         stage = 'in_production', stage_at = now()
   where id = p_order_id and status = 'pending' and stage = 'pending';
  if found then
    perform tovra_order_event(p_order_id, 'accepted');
    return to_json(true);
  end if;
  if exists (select 1 from tovra_manufacturing_orders where id = p_order_id and stage = 'cancelled' and status = 'pending') then
    raise exception 'order cancelled' using errcode = 'P0001';
  end if;
  accepted := exists (
    select 1 from tovra_manufacturing_orders
     where id = p_order_id and status = 'accepted' and factory_entity_id = p_factory_id);
  return to_json(accepted);
end
$$;

revoke all on function public.tovra_order_ready(uuid), public.tovra_record_delivery(uuid, uuid, jsonb, text, text),
  public.tovra_record_receipt(uuid, jsonb, jsonb, text), public.tovra_cancel_order(uuid, text),
  public.tovra_close_order(uuid, text), public.tovra_accept_manufacturing_order(uuid, uuid) from public, anon;
grant execute on function public.tovra_order_ready(uuid), public.tovra_record_delivery(uuid, uuid, jsonb, text, text),
  public.tovra_record_receipt(uuid, jsonb, jsonb, text), public.tovra_cancel_order(uuid, text),
  public.tovra_close_order(uuid, text), public.tovra_accept_manufacturing_order(uuid, uuid)
  to authenticated, service_role;

comment on function public.tovra_accept_manufacturing_order(uuid, uuid) is
  'Runs as owner: a factory supervisor may not update orders; one conditional update decides the race between factories.';
comment on function public.tovra_order_ready(uuid) is
  'Runs as owner: no account updates orders; it checks the accepting factory and the stage itself.';
comment on function public.tovra_record_delivery(uuid, uuid, jsonb, text, text) is
  'Runs as owner: no account writes deliveries; it checks the accepting factory, the stage and what remains itself.';
comment on function public.tovra_record_receipt(uuid, jsonb, jsonb, text) is
  'Runs as owner: no account writes receipts; it checks the project''s supervisor, the stage and the load itself.';
comment on function public.tovra_cancel_order(uuid, text) is
  'Runs as owner: no account updates orders; it checks the sender or the owner and the stage itself.';
comment on function public.tovra_close_order(uuid, text) is
  'Runs as owner: no account updates orders; it checks the owner and the stage itself.';
