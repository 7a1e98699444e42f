-- Photos of an order's goods, kept in the project's object storage (Supabase Storage): the load
-- as it left the factory, the broken pieces at the site, the order itself. One private bucket;
-- an object's name says what it belongs to, and the policies on storage.objects read the order
-- from it and ask the same questions as the goods' own read rules and moves:
--   orders/<order id>/order/<photo id>.jpg
--   orders/<order id>/delivery/<delivery id>/<photo id>.jpg
--   orders/<order id>/receipt/<delivery id>/<photo id>.jpg
-- Every photo is a JPEG the program scaled and compressed, well under the bucket's limit.

insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
values ('tovra-photos', 'tovra-photos', false, 5242880, array['image/jpeg'])
on conflict (id) do update
  set public = excluded.public, file_size_limit = excluded.file_size_limit,
      allowed_mime_types = excluded.allowed_mime_types;

-- The parts of a photo's name, or no row when the name is not one of the forms above (lower-case
-- ids only, so one photo has one name).
create or replace function tovra_private.tovra_photo_parts(p_name text,
  out order_id uuid, out kind text, out delivery_id uuid)
returns setof record
language sql immutable set search_path = public, tovra_private, pg_temp as $$
  select m[1]::uuid, m[2], nullif(m[3], '')::uuid
    from regexp_match(p_name,
      '^orders/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})/'
      '(order|delivery|receipt)/'
      '(?:([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})/)?'
      '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.jpg$') as m
   where m is not null and ((m[2] = 'order') = (m[3] is null))
$$;
revoke all on function tovra_private.tovra_photo_parts(text) from public, anon;
grant execute on function tovra_private.tovra_photo_parts(text) to authenticated, service_role;

-- Whether the caller sees a photo: its order (and its load) still exist, and the caller reads the
-- order's goods: the office, the viewer, the order's project supervisors and its accepting
-- factory. Another factory sees the order in the list, not its photos; a worker sees neither.
create or replace function tovra_private.tovra_photo_readable(p_name text) returns boolean
language sql stable security definer set search_path = public, tovra_private, pg_temp as $$
  select coalesce((
    select (tovra_is_accounts_admin() or tovra_is_viewer() or p.order_id in (select tovra_my_goods_order_ids()))
       and exists (select 1 from tovra_manufacturing_orders o where o.id = p.order_id)
       and (p.delivery_id is null
            or exists (select 1 from tovra_order_deliveries d where d.id = p.delivery_id and d.order_id = p.order_id))
      from tovra_photo_parts(p_name) p), false)
$$;
revoke all on function tovra_private.tovra_photo_readable(text) from public, anon;
grant execute on function tovra_private.tovra_photo_readable(text) to authenticated, service_role;

-- Whether the caller may add (or take back) a photo: whoever makes the matching move. A load's
-- photos: the owner and the accepting factory, who send it; a receipt's: the owner and the
-- project's supervisors, who receive it; the order's own: the owner and the project's
-- supervisors, who place it.
create or replace function tovra_private.tovra_photo_addable(p_name text) returns boolean
language sql stable security definer set search_path = public, tovra_private, pg_temp as $$
  select coalesce((
    select not tovra_link_blocked()
       and (p.delivery_id is null
            or exists (select 1 from tovra_order_deliveries d where d.id = p.delivery_id and d.order_id = o.id))
       and (tovra_is_owner()
            or case p.kind
                 when 'delivery' then o.factory_entity_id is not null and tovra_factory_in_scope(o.factory_entity_id)
                 else tovra_project_in_scope(o.project_id)
               end)
      from tovra_photo_parts(p_name) p join tovra_manufacturing_orders o on o.id = p.order_id), false)
$$;
revoke all on function tovra_private.tovra_photo_addable(text) from public, anon;
grant execute on function tovra_private.tovra_photo_addable(text) to authenticated, service_role;

-- The Storage service writes an object's row as the signed-in account, with that account as its
-- owner; it reads one, lists a folder and removes one the same way, so these decide.
create policy tovra_photos_read on storage.objects for select to authenticated
  using (bucket_id = 'tovra-photos' and tovra_private.tovra_photo_readable(name));
create policy tovra_photos_add on storage.objects for insert to authenticated
  with check (bucket_id = 'tovra-photos' and owner_id = (select auth.uid())::text
              and tovra_private.tovra_photo_readable(name) and tovra_private.tovra_photo_addable(name));
-- A photo is taken back by the account that added it, while it still may add it, or by the owner.
create policy tovra_photos_remove on storage.objects for delete to authenticated
  using (bucket_id = 'tovra-photos' and tovra_private.tovra_photo_addable(name)
         and (owner_id = (select auth.uid())::text or (select public.tovra_is_owner())));
