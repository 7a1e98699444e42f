-- Login accounts from invitation to disabling, for the owner's two server functions and for
-- row security.
--
-- A disabled account is banned in the auth service, and a signed-out session is deleted there,
-- but an access token issued before either stays valid until it expires (an hour). Row
-- security therefore asks the auth tables on every statement whether the caller's login is
-- still allowed and its session still stands; an account that fails reads nothing, and every
-- write and procedure refuses it, from the next request on.
--
-- An invited account gets its role, its staff person and the active link to that person when
-- the owner invites it, so its access can be set before it accepts. A person made for an
-- invitation carries the e-mail address as its name until the invited person chooses one.

create or replace function public.tovra_session_live() returns boolean
language sql stable security definer set search_path = pg_catalog, pg_temp as $$
  select exists (
           select 1 from auth.users u
            where u.id = auth.uid() and u.deleted_at is null
              and (u.banned_until is null or u.banned_until <= now()))
     and exists (
           select 1 from auth.sessions s
            where s.user_id = auth.uid() and s.id::text = auth.jwt() ->> 'session_id'
              and (s.not_after is null or s.not_after > now()))
$$;

revoke all on function public.tovra_session_live() from public, anon;
grant execute on function public.tovra_session_live() to authenticated, service_role;

-- Every role, scope and procedure check goes through this one: an account whose session no
-- longer stands is blocked exactly like one whose link was made inactive.
create or replace function public.tovra_link_blocked() returns boolean
language sql stable security definer set search_path = public, pg_temp as $$
  select not tovra_session_live()
      or exists (select 1 from tovra_user_links where user_id = auth.uid() and is_active = false)
$$;

-- The rows an account reads as its own are hidden once its session no longer stands.
alter policy tovra_access_roles_read on public.tovra_access_roles
  using ((select public.tovra_session_live())
         and (user_id = (select auth.uid()) or (select public.tovra_is_owner())));
alter policy tovra_user_links_read on public.tovra_user_links
  using ((select public.tovra_session_live())
         and (user_id = (select auth.uid()) or (select public.tovra_is_owner())));
alter policy tovra_entity_user_access_read on public.tovra_entity_user_access
  using ((select public.tovra_session_live())
         and (user_id = (select auth.uid()) or (select public.tovra_is_owner())));
alter policy tovra_project_user_access_read on public.tovra_project_user_access
  using ((select public.tovra_session_live())
         and (user_id = (select auth.uid()) or (select public.tovra_is_owner())));

alter table public.tovra_people add column name_pending boolean not null default false;
grant select (name_pending) on public.tovra_people to authenticated;

-- The owner's invitation, after the auth service made (or found) the invited login: its one
-- role, and its link to the chosen person, who must have no login yet, or else to a new person.
-- Inviting a pending address again keeps the person it already has unless another is chosen.
-- Refusals raise P0001 with a fixed message the function maps to its text.
create or replace function public.tovra_admin_prepare_invitation(
  p_user uuid, p_email text, p_role text, p_person uuid default null)
returns uuid
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  person uuid := p_person;
begin
  if p_role is null or p_role not in ('viewer', 'project_supervisor') then
    raise exception 'invite role';
  end if;
  if not exists (select 1 from auth.users where id = p_user) then
    raise exception 'unknown user';
  end if;
  if person is not null then
    perform 1 from tovra_people where id = person for update;
    if not found then
      raise exception 'unknown person';
    end if;
    if exists (select 1 from tovra_user_links where person_id = person and user_id <> p_user) then
      raise exception 'person has a login';
    end if;
    delete from tovra_user_links where user_id = p_user and person_id <> person;
  else
    select l.person_id into person from tovra_user_links l
     where l.user_id = p_user order by l.created_at, l.id limit 1;
    if person is null then
      insert into tovra_people (person_code, full_name, short_name, name_pending)
      values ('ACC-' || upper(left(replace(p_user::text, '-', ''), 12)), p_email, p_email, true)
      returning id into person;
    end if;
  end if;
  insert into tovra_user_links (user_id, person_id, is_active) values (p_user, person, true)
  on conflict (user_id, person_id) do update set is_active = true;
  delete from tovra_access_roles where user_id = p_user;
  insert into tovra_access_roles (user_id, role) values (p_user, p_role);
  return person;
end
$$;

-- The owner's access change: one role and the scope it uses, all in one transaction. Every role
-- but the accounts manager counts only through an active link to a person.
create or replace function public.tovra_admin_set_access(
  p_user uuid, p_role text, p_projects jsonb, p_factories jsonb)
returns void
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  projects uuid[] := array(select distinct value::uuid from jsonb_array_elements_text(p_projects));
  factories uuid[] := array(select distinct value::uuid from jsonb_array_elements_text(p_factories));
begin
  if p_role is null or p_role not in ('viewer', 'worker', 'project_supervisor', 'factory_supervisor',
                                      'accounts_manager') then
    raise exception 'unknown role';
  end if;
  perform 1 from auth.users where id = p_user for update;
  if not found then
    raise exception 'unknown user';
  end if;
  if p_role <> 'accounts_manager'
     and not exists (select 1 from tovra_user_links where user_id = p_user and is_active) then
    raise exception 'profile first';
  end if;
  -- Only the scope the role uses is kept; the other list is ignored.
  if p_role <> 'project_supervisor' then
    projects := '{}';
  end if;
  if p_role <> 'factory_supervisor' then
    factories := '{}';
  end if;
  if (select count(*) from tovra_projects where id = any (projects)) <> cardinality(projects) then
    raise exception 'unknown project';
  end if;
  if (select count(*) from tovra_entities where id = any (factories) and entity_type = 'factory')
     <> cardinality(factories) then
    raise exception 'unknown factory';
  end if;
  delete from tovra_access_roles where user_id = p_user;
  insert into tovra_access_roles (user_id, role) values (p_user, p_role);
  delete from tovra_project_user_access where user_id = p_user;
  delete from tovra_entity_user_access where user_id = p_user;
  insert into tovra_project_user_access (user_id, project_id) select p_user, unnest(projects);
  insert into tovra_entity_user_access (user_id, entity_id) select p_user, unnest(factories);
end
$$;

revoke all on function public.tovra_admin_prepare_invitation(uuid, text, text, uuid),
  public.tovra_admin_set_access(uuid, text, jsonb, jsonb) from public, anon, authenticated;
grant execute on function public.tovra_admin_prepare_invitation(uuid, text, text, uuid),
  public.tovra_admin_set_access(uuid, text, jsonb, jsonb) to service_role;

-- The invited person's own name, chosen when accepting: it replaces the address that stands in
-- for it on a person made for the invitation; a person the owner chose keeps its name.
create or replace function public.tovra_complete_invitation(p_display_name text) returns void
language plpgsql security definer set search_path = public, pg_temp as $$
declare
  name text := btrim(regexp_replace(coalesce(p_display_name, ''), '\s+', ' ', 'g'));
begin
  if auth.uid() is null or not tovra_session_live() then
    raise exception 'access denied: sign in first' using errcode = '42501';
  end if;
  if char_length(name) < 2 or char_length(name) > 100 then
    raise exception 'display name length';
  end if;
  update tovra_people p set full_name = name, short_name = name, name_pending = false
   where p.name_pending
     and p.id in (select l.person_id from tovra_user_links l where l.user_id = auth.uid() and l.is_active);
end
$$;

revoke all on function public.tovra_complete_invitation(text) from public, anon;
grant execute on function public.tovra_complete_invitation(text) to authenticated;
