-- The oldest program that may still write: after a change of the schema that older programs
-- would misread, the owner names the first version that knows it, and older copies keep reading
-- but are refused every write. Set it in the SQL editor:
--   update public.tovra_company_settings set min_program_version = '0.2.0';
-- and clear it (null) to let every version write.
--
-- The program reads the setting at every load and stops writing by itself; a copy older than
-- this setting does not read it, so the REST service refuses its writes too: before every
-- request PostgREST calls the function named by `pgrst.db_pre_request` on the authenticator
-- role, which reads the program's version from the X-Client-Info header it sends with every
-- request ("tovra-desktop/<version>; …"). Reads (GET, and procedures that cannot write, being
-- stable or immutable) pass whatever the version; the service role (the server functions, the
-- dashboard) is not checked.

alter table public.tovra_company_settings
  add column min_program_version text
    check (min_program_version ~ '^[0-9]{1,6}(\.[0-9]{1,6}){0,3}$');

-- A version as numbers to compare part by part ('0.10.0' is newer than '0.9.3', '1.0' the same
-- as '1.0.0', as the program compares them: tovraVersionBelow); none when it is not one.
create or replace function tovra_private.tovra_version_parts(p_version text) returns integer[]
language sql immutable set search_path = public, tovra_private, pg_temp as $$
  select case when p_version ~ '^[0-9]{1,6}(\.[0-9]{1,6}){0,3}$'
              then string_to_array(regexp_replace(p_version, '(\.0+)+$', ''), '.')::integer[] end
$$;
revoke all on function tovra_private.tovra_version_parts(text) from public, anon, authenticated;

-- The REST service calls the check before every request, as the request's role, anon included;
-- so it lives in a schema of its own that the API does not expose and anon may use, with
-- nothing else in it.
create schema tovra_request;
revoke all on schema tovra_request from public;
grant usage on schema tovra_request to anon, authenticated, service_role;

create or replace function tovra_request.tovra_check_program_version() returns void
language plpgsql stable security definer set search_path = public, tovra_private, pg_temp as $$
declare
  minimum text;
  method text := coalesce(current_setting('request.method', true), '');
  called text := substring(coalesce(current_setting('request.path', true), '') from '/rpc/([^/]+)$');
  headers jsonb;
  program text;
begin
  if method in ('', 'GET', 'HEAD', 'OPTIONS') then
    return;
  end if;
  if coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb ->> 'role'
       is distinct from 'authenticated' then
    return;
  end if;
  select s.min_program_version into minimum from tovra_company_settings s;
  if minimum is null then
    return;
  end if;
  -- A procedure that cannot write is a read, called with POST as clients do.
  if called is not null and not exists (
       select 1 from pg_proc p
        where p.pronamespace = 'public'::regnamespace and p.proname = called and p.provolatile = 'v') then
    return;
  end if;
  begin
    headers := nullif(current_setting('request.headers', true), '')::jsonb;
  exception when others then
    headers := null;
  end;
  program := substring(coalesce(headers ->> 'x-client-info', '') from '^tovra-desktop/([0-9]+(\.[0-9]+)*)');
  if program is null or tovra_version_parts(program) is null
     or tovra_version_parts(program) < tovra_version_parts(minimum) then
    raise exception 'program outdated: version % may no longer write, % or newer is needed',
      coalesce(program, 'unknown'), minimum
      using errcode = 'PT426', hint = 'Install the current program from its download page.';
  end if;
end
$$;
revoke all on function tovra_request.tovra_check_program_version() from public;
grant execute on function tovra_request.tovra_check_program_version() to anon, authenticated, service_role;
comment on function tovra_request.tovra_check_program_version() is
  'Runs as owner: it reads the company setting before any row security applies, for every request.';

alter role authenticator set pgrst.db_pre_request = 'tovra_request.tovra_check_program_version';
notify pgrst, 'reload config';
