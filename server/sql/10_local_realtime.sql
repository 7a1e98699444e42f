-- Change capture for the local realtime service. Hosted projects feed realtime from logical
-- replication; locally a row trigger on every table of the supabase_realtime publication
-- records the change and notifies its id, so any number of gateways on this database can
-- read the same change and deliver it to their own subscribers.

create schema if not exists local_realtime;
grant usage on schema local_realtime to authenticator;

create table local_realtime.changes (
  id bigserial primary key,
  schema_name text not null,
  table_name text not null,
  change_type text not null,
  -- The payload's "data" object, built once in the trigger.
  data jsonb not null,
  -- Primary key of the row, used to ask whether a subscriber may see it.
  row_key jsonb,
  created_at timestamptz not null default clock_timestamp()
);
grant select, delete on local_realtime.changes to authenticator;

create or replace function local_realtime.capture() returns trigger
language plpgsql security definer set search_path = pg_catalog, pg_temp as $$
declare
  new_row jsonb := case when tg_op <> 'DELETE' then to_jsonb(new) end;
  old_row jsonb := case when tg_op <> 'INSERT' then to_jsonb(old) end;
  key_columns text[];
  key_value jsonb;
  column_list jsonb;
  payload jsonb;
  change_id bigint;
begin
  select array_agg(a.attname::text order by a.attnum)
    into key_columns
    from pg_index i
    join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any (i.indkey)
   where i.indrelid = tg_relid and i.indisprimary;

  select jsonb_object_agg(k, coalesce(new_row, old_row) -> k) into key_value from unnest(key_columns) k;

  select jsonb_agg(jsonb_build_object('name', a.attname, 'type', t.typname) order by a.attnum)
    into column_list
    from pg_attribute a join pg_type t on t.oid = a.atttypid
   where a.attrelid = tg_relid and a.attnum > 0 and not a.attisdropped;

  payload := jsonb_build_object(
    'schema', tg_table_schema,
    'table', tg_table_name,
    'commit_timestamp', to_char(now() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    'type', tg_op,
    'columns', column_list,
    'errors', null);
  if new_row is not null then
    payload := payload || jsonb_build_object('record', new_row);
  end if;
  if old_row is not null then
    -- With row level security on, only the key of the old row is published.
    payload := payload || jsonb_build_object('old_record', coalesce(key_value, '{}'::jsonb));
  end if;

  insert into local_realtime.changes (schema_name, table_name, change_type, data, row_key)
  values (tg_table_schema, tg_table_name, tg_op, payload, key_value)
  returning id into change_id;
  perform pg_notify('local_realtime', change_id::text);
  return null;
end
$$;

create or replace function local_realtime.sync_triggers() returns void
language plpgsql set search_path = pg_catalog, pg_temp as $$
declare
  t record;
begin
  for t in select schemaname, tablename from pg_publication_tables where pubname = 'supabase_realtime' loop
    execute format('drop trigger if exists local_realtime_capture on %I.%I', t.schemaname, t.tablename);
    execute format('create trigger local_realtime_capture after insert or update or delete on %I.%I '
                   'for each row execute function local_realtime.capture()', t.schemaname, t.tablename);
  end loop;
end
$$;

create or replace function local_realtime.on_publication_change() returns event_trigger
language plpgsql set search_path = pg_catalog, pg_temp as $$
begin
  perform local_realtime.sync_triggers();
end
$$;

create event trigger local_realtime_publication on ddl_command_end
  when tag in ('ALTER PUBLICATION', 'CREATE PUBLICATION')
  execute function local_realtime.on_publication_change();
