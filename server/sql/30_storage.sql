-- The part of a hosted project's storage schema the program uses: buckets, objects with the
-- columns the hosted Storage service writes, and the path helpers policies call. The service
-- itself keeps the bytes elsewhere (the local gateway: files under its home) and writes an
-- object's row as the signed-in role, so the policies on storage.objects decide, as hosted.

create schema if not exists storage;
grant usage on schema storage to anon, authenticated, service_role, authenticator;

create table storage.buckets (
  id text primary key,
  name text not null,
  owner uuid,
  owner_id text,
  created_at timestamptz default now(),
  updated_at timestamptz default now(),
  public boolean default false,
  avif_autodetection boolean default false,
  file_size_limit bigint,
  allowed_mime_types text[]
);
create unique index bname on storage.buckets (name);

create table storage.objects (
  id uuid primary key default gen_random_uuid(),
  bucket_id text references storage.buckets (id),
  name text,
  owner uuid,
  owner_id text,
  created_at timestamptz default now(),
  updated_at timestamptz default now(),
  last_accessed_at timestamptz default now(),
  metadata jsonb,
  path_tokens text[] generated always as (string_to_array(name, '/')) stored,
  version text,
  user_metadata jsonb
);
create unique index bucketid_objname on storage.objects (bucket_id, name);
create index name_prefix_search on storage.objects (name text_pattern_ops);

alter table storage.buckets enable row level security;
alter table storage.objects enable row level security;
grant all on table storage.buckets, storage.objects to anon, authenticated, service_role;

-- The folders of a name, without its last part: 'a/b/c.jpg' gives {a,b}; its last part; and
-- what follows the last dot of that part.
create or replace function storage.foldername(name text) returns text[]
language sql immutable as $$
  select p[1:cardinality(p) - 1] from string_to_array(name, '/') as p
$$;

create or replace function storage.filename(name text) returns text
language sql immutable as $$
  select p[cardinality(p)] from string_to_array(name, '/') as p
$$;

create or replace function storage.extension(name text) returns text
language sql immutable as $$
  select substring(storage.filename(name) from '[^.]*$')
$$;

grant execute on function storage.foldername(text), storage.filename(text), storage.extension(text)
  to anon, authenticated, service_role;
