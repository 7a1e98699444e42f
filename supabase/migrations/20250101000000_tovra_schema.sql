-- The company's records: locations, customers, projects, staff and their pay, the login
-- accounts' roles and scopes, manufacturing orders, attendance and metre production.

create table public.tovra_entities (
  id uuid primary key default gen_random_uuid(),
  code text not null unique,
  name text not null,
  entity_type text not null check (entity_type in ('factory', 'warehouse', 'office', 'showroom', 'other')),
  created_at timestamptz not null default now()
);

create table public.tovra_customers (
  id uuid primary key default gen_random_uuid(),
  customer_code text not null unique,
  customer_name text not null check (char_length(btrim(customer_name)) >= 2),
  customer_type text not null default 'external' check (customer_type in ('external', 'internal')),
  phone text,
  address text,
  created_by uuid default auth.uid() references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index tovra_customers_name_idx on public.tovra_customers (customer_name desc nulls last);

create sequence public.tovra_project_code_seq;

create table public.tovra_projects (
  id uuid primary key default gen_random_uuid(),
  code text not null unique default ('PRJ-' || lpad(nextval('public.tovra_project_code_seq')::text, 4, '0')),
  name text not null check (char_length(btrim(name)) >= 2),
  address text not null default '',
  status text not null default 'active' check (status in ('active', 'on_hold', 'completed', 'cancelled')),
  customer_id uuid references public.tovra_customers (id) on delete set null,
  created_by uuid default auth.uid() references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index tovra_projects_created_idx on public.tovra_projects (created_at desc nulls last);
create index tovra_projects_customer_idx on public.tovra_projects (customer_id);

create table public.tovra_people (
  id uuid primary key default gen_random_uuid(),
  person_code text not null unique,
  full_name text not null check (char_length(btrim(full_name)) >= 2),
  short_name text not null check (btrim(short_name) <> ''),
  national_id text,
  phone text,
  job_title text,
  home_entity_id uuid references public.tovra_entities (id) on delete set null,
  wage_type text not null default 'daily' check (wage_type in ('daily', 'meter', 'monthly', 'subcontractor')),
  created_by uuid default auth.uid() references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
create index tovra_people_short_name_idx on public.tovra_people (short_name desc nulls last);
create index tovra_people_home_entity_idx on public.tovra_people (home_entity_id);

create table public.tovra_person_pay_rates (
  id uuid primary key default gen_random_uuid(),
  person_id uuid not null unique references public.tovra_people (id) on delete cascade,
  rate numeric(14, 2) not null check (rate >= 0),
  updated_at timestamptz not null default now()
);

create table public.tovra_person_ledger (
  id uuid primary key default gen_random_uuid(),
  person_id uuid not null references public.tovra_people (id) on delete cascade,
  entry_type text not null check (entry_type in ('earning', 'payment', 'advance', 'deduction', 'refund')),
  amount numeric(16, 2) not null check (amount > 0),
  reason text,
  occurred_at timestamptz not null default now(),
  created_by uuid default auth.uid() references auth.users (id) on delete set null,
  created_at timestamptz not null default now()
);
-- The statement pages through a person's ledger newest first.
create index tovra_person_ledger_page_idx on public.tovra_person_ledger (person_id, occurred_at desc nulls last, id desc nulls last);

create table public.tovra_access_roles (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  role text not null,
  created_at timestamptz not null default now(),
  unique (user_id, role)
);

create table public.tovra_user_links (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  person_id uuid not null references public.tovra_people (id) on delete cascade,
  is_active boolean not null default true,
  created_at timestamptz not null default now(),
  unique (user_id, person_id)
);
create index tovra_user_links_person_idx on public.tovra_user_links (person_id);

create table public.tovra_entity_user_access (
  user_id uuid not null references auth.users (id) on delete cascade,
  entity_id uuid not null references public.tovra_entities (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (user_id, entity_id)
);

create table public.tovra_project_user_access (
  user_id uuid not null references auth.users (id) on delete cascade,
  project_id uuid not null references public.tovra_projects (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (user_id, project_id)
);

-- An order line is an object of exactly the five keys the order dialog writes.
create or replace function public.tovra_order_lines_valid(p_lines jsonb) returns boolean
language plpgsql immutable as $$
declare
  line jsonb;
begin
  if p_lines is null or jsonb_typeof(p_lines) <> 'array' then
    return false;
  end if;
  if jsonb_array_length(p_lines) not between 1 and 100 then
    return false;
  end if;
  for line in select value from jsonb_array_elements(p_lines) loop
    if jsonb_typeof(line) <> 'object'
       or (select count(*) from jsonb_object_keys(line)) <> 5
       or jsonb_typeof(line -> 'stone') is distinct from 'string'
       or jsonb_typeof(line -> 'finish') is distinct from 'string'
       or jsonb_typeof(line -> 'length_cm') is distinct from 'number'
       or jsonb_typeof(line -> 'width_cm') is distinct from 'number'
       or jsonb_typeof(line -> 'qty') is distinct from 'number' then
      return false;
    end if;
  end loop;
  return true;
end
$$;

create table public.tovra_manufacturing_orders (
  id uuid primary key default gen_random_uuid(),
  order_no bigint generated by default as identity unique,
  project_id uuid not null references public.tovra_projects (id),
  created_by uuid not null references auth.users (id),
  priority text not null default 'normal' check (priority in ('normal', 'urgent', 'emergency')),
  lines jsonb not null,
  status text not null default 'pending' check (status in ('pending', 'accepted')),
  factory_entity_id uuid references public.tovra_entities (id),
  accepted_by uuid references auth.users (id),
  accepted_at timestamptz,
  created_at timestamptz not null default now(),
  constraint tovra_manufacturing_orders_lines_check check (public.tovra_order_lines_valid(lines)),
  constraint tovra_manufacturing_orders_acceptance_check
    check ((status = 'pending') = (factory_entity_id is null))
);
create index tovra_manufacturing_orders_created_idx on public.tovra_manufacturing_orders (created_at desc nulls last);
create index tovra_manufacturing_orders_project_idx on public.tovra_manufacturing_orders (project_id);

alter publication supabase_realtime add table public.tovra_manufacturing_orders;

-- Staff assigned to a project site; entity sites take their staff from people.home_entity_id.
create table public.tovra_project_staff (
  project_id uuid not null references public.tovra_projects (id) on delete cascade,
  person_id uuid not null references public.tovra_people (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (project_id, person_id)
);
create index tovra_project_staff_person_idx on public.tovra_project_staff (person_id);

-- One record per person, day and site; exactly one of project_id and entity_id names the site.
create table public.tovra_attendance (
  id uuid primary key default gen_random_uuid(),
  person_id uuid not null references public.tovra_people (id) on delete cascade,
  day date not null,
  project_id uuid references public.tovra_projects (id) on delete cascade,
  entity_id uuid references public.tovra_entities (id) on delete cascade,
  site_id uuid generated always as (coalesce(project_id, entity_id)) stored,
  state text not null check (state in ('present', 'absent', 'half')),
  shift_units numeric(3, 1) check (shift_units in (0, 0.5, 1, 1.5, 2)),
  note text not null default '' check (char_length(note) <= 1000),
  recorded_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  check (num_nonnulls(project_id, entity_id) = 1),
  unique (person_id, day, site_id)
);
create index tovra_attendance_site_day_idx on public.tovra_attendance (site_id, day);

create table public.tovra_meter_work (
  id uuid primary key default gen_random_uuid(),
  person_id uuid not null references public.tovra_people (id) on delete cascade,
  day date not null,
  project_id uuid references public.tovra_projects (id) on delete cascade,
  entity_id uuid references public.tovra_entities (id) on delete cascade,
  site_id uuid generated always as (coalesce(project_id, entity_id)) stored,
  completed_meters numeric(12, 2) not null check (completed_meters >= 0),
  note text not null default '' check (char_length(note) <= 1000),
  recorded_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  check (num_nonnulls(project_id, entity_id) = 1),
  unique (person_id, day, site_id)
);
create index tovra_meter_work_site_day_idx on public.tovra_meter_work (site_id, day);
