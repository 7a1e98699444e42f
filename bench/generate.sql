-- A company at scale on top of the demo company, reproducible from a seed (psql variable
-- :seed, 0 to 1): 5,000 people, 2,000 customers, 2,000 projects with their staff, 20,000
-- manufacturing orders of 10 sizes, a year of attendance for 300 people, and 20,000 ledger rows
-- for the ledger account's person. Generated rows carry codes starting "GEN-" (orders belong to
-- generated projects, ledger rows have reasons starting "GEN ") and are replaced on each run. The demo sign-ins and their passwords are left alone. Change capture is off while it
-- runs, so no realtime listener receives twenty thousand events.

\set ON_ERROR_STOP on
set session_replication_role = replica;
begin;
select setseed(:seed);

-- A previous run goes first; demo rows stay.
delete from public.tovra_manufacturing_orders where project_id in (select id from public.tovra_projects where code like 'GEN-%');
-- The orders the gateway benchmark adds (one fixed size, in the second demo project) go as well,
-- so every run measures the same company and not the inserts of the runs before it.
delete from public.tovra_manufacturing_orders
 where project_id = 'b0000000-0000-4000-8000-000000000002'
   and lines = '[{"qty": 4, "stone": "رخام كرارة", "finish": "لامع", "width_cm": 60.5, "length_cm": 120.5}]'::jsonb;
delete from public.tovra_attendance where person_id in (select id from public.tovra_people where person_code like 'GEN-%');
delete from public.tovra_meter_work where person_id in (select id from public.tovra_people where person_code like 'GEN-%');
delete from public.tovra_person_ledger where reason like 'GEN %';
delete from public.tovra_project_staff where project_id in (select id from public.tovra_projects where code like 'GEN-%');
delete from public.tovra_projects where code like 'GEN-%';
delete from public.tovra_customers where customer_code like 'GEN-%';
delete from public.tovra_person_pay_rates where person_id in (select id from public.tovra_people where person_code like 'GEN-%');
delete from public.tovra_pay_rate_history where person_id in (select id from public.tovra_people where person_code like 'GEN-%');
delete from public.tovra_people where person_code like 'GEN-%';

create temporary table names_tmp on commit drop as
select array['محمد', 'أحمد', 'محمود', 'مصطفى', 'علي', 'حسن', 'إبراهيم', 'يوسف', 'خالد', 'عمر', 'سعيد', 'طارق',
             'كريم', 'هشام', 'ياسر', 'شريف', 'وليد', 'رامي', 'نادر', 'عادل'] as first_names,
       array['الشافعي', 'المصري', 'النجار', 'الحداد', 'عبد الحميد', 'السيد', 'البنا', 'العطار', 'الفقي',
             'درويش', 'سليمان', 'منصور', 'عثمان', 'زكي', 'فهمي'] as families,
       array['القاهرة الجديدة', 'المعادي', 'الشيخ زايد', 'مدينة نصر', 'العاشر من رمضان', 'الإسكندرية',
             'المنصورة', 'طنطا', 'أسيوط', 'الغردقة'] as places,
       array['رخام كرارة', 'جرانيت أسود', 'رخام جلالة', 'جرانيت أحمر أسوان', 'رخام صني', 'ترافرتين'] as stones,
       array['لامع', 'مطفي', 'مصنفر', 'معتق'] as finishes;

-- Customers.
insert into public.tovra_customers (customer_code, customer_name, customer_type, phone, address, created_by)
select 'GEN-C' || lpad(i::text, 5, '0'),
       'شركة ' || n.families[1 + floor(random() * 15)::int] || ' للمقاولات ' || i,
       case when random() < 0.9 then 'external' else 'internal' end,
       case when random() < 0.8 then '+2010' || lpad(floor(random() * 1e8)::text, 8, '0') end,
       n.places[1 + floor(random() * 10)::int],
       'a0000000-0000-4000-8000-000000000001'
  from generate_series(1, 2000) i, names_tmp n;

-- Projects, spread over three years, most with a registered customer.
insert into public.tovra_projects (code, name, address, status, customer_id, created_by, created_at)
select 'GEN-P' || lpad(i::text, 5, '0'),
       'مشروع ' || n.places[1 + floor(random() * 10)::int] || ' ' || i,
       n.places[1 + floor(random() * 10)::int],
       (array['active', 'active', 'active', 'on_hold', 'completed'])[1 + floor(random() * 5)::int],
       (select id from public.tovra_customers where customer_code = 'GEN-C' || lpad((1 + (i * 7) % 2000)::text, 5, '0')),
       'a0000000-0000-4000-8000-000000000001',
       now() - (random() * 1095 || ' days')::interval
  from generate_series(1, 2000) i, names_tmp n;

-- People over the three locations and the four wage types, with their pay rates.
insert into public.tovra_people (person_code, full_name, short_name, phone, job_title, home_entity_id, wage_type, created_by)
select 'GEN-' || lpad(i::text, 5, '0'),
       f || ' ' || n.first_names[1 + floor(random() * 20)::int] || ' ' || fam,
       f || ' ' || fam,
       case when random() < 0.75 then '+2011' || lpad(floor(random() * 1e8)::text, 8, '0') end,
       (array['فني تركيب', 'قاطع رخام', 'سائق', 'إداري', 'مقاول باطن'])[1 + floor(random() * 5)::int],
       ('e0000000-0000-4000-8000-' || lpad((1 + i % 3)::text, 12, '0'))::uuid,
       (array['daily', 'daily', 'meter', 'monthly', 'subcontractor'])[1 + floor(random() * 5)::int],
       'a0000000-0000-4000-8000-000000000001'
  from generate_series(1, 5000) i, names_tmp n,
       lateral (select n.first_names[1 + floor(random() * 20 + i * 0)::int] as f,
                       n.families[1 + floor(random() * 15 + i * 0)::int] as fam) picked;

insert into public.tovra_person_pay_rates (person_id, rate)
select id, case wage_type when 'daily' then 300 + floor(random() * 200)
                          when 'meter' then 40 + round((random() * 30)::numeric, 2)
                          when 'monthly' then 8000 + floor(random() * 6000)
                          else 1000 + floor(random() * 1000) end
  from public.tovra_people where person_code like 'GEN-%';
-- Their history (the trigger that keeps it is off while this runs): the rate holds for every day.
insert into public.tovra_pay_rate_history (person_id, rate, effective_from)
select person_id, rate, date '2000-01-01' from public.tovra_person_pay_rates
 where person_id in (select id from public.tovra_people where person_code like 'GEN-%');

-- Five staff per generated project, and the project supervisor's two demo projects gain 40 each.
insert into public.tovra_project_staff (project_id, person_id)
select p.id, (select id from public.tovra_people where person_code = 'GEN-' || lpad((1 + (pn * 5 + k) % 5000)::text, 5, '0'))
  from (select id, substr(code, 6)::int as pn from public.tovra_projects where code like 'GEN-P%') p,
       generate_series(0, 4) k
on conflict do nothing;
insert into public.tovra_project_staff (project_id, person_id)
select ('b0000000-0000-4000-8000-00000000000' || (1 + k / 40))::uuid,
       (select id from public.tovra_people where person_code = 'GEN-' || lpad((1 + k)::text, 5, '0'))
  from generate_series(0, 79) k
on conflict do nothing;

-- Orders: ten sizes each, half accepted by one of the two factories and in production or ready
-- (the triggers that would start an accepted order's production are off while this runs).
insert into public.tovra_manufacturing_orders (project_id, created_by, priority, lines, status, factory_entity_id,
                                               accepted_by, accepted_at, created_at, stage, stage_at)
select (select id from public.tovra_projects where code = 'GEN-P' || lpad(s.project::text, 5, '0')),
       'a0000000-0000-4000-8000-000000000004',
       (array['normal', 'normal', 'urgent', 'emergency'])[1 + floor(random() * 4)::int],
       (select jsonb_agg(jsonb_build_object(
                   'stone', n.stones[1 + floor(random() * 6)::int],
                   'finish', n.finishes[1 + floor(random() * 4)::int],
                   'length_cm', (60 + floor(random() * 20) * 10)::numeric(6, 1),
                   'width_cm', (30 + floor(random() * 10) * 10)::numeric(6, 1),
                   'qty', 1 + floor(random() * 40)::int) order by line)
          from generate_series(1, 10) line where line > o - o),
       case when accepted then 'accepted' else 'pending' end,
       case when accepted then ('e0000000-0000-4000-8000-00000000000' || (1 + floor(random() * 2))::int)::uuid end,
       case when accepted then 'a0000000-0000-4000-8000-000000000003'::uuid end,
       case when accepted then created end,
       created,
       case when not accepted then 'pending' when random() + o * 0 < 0.5 then 'in_production' else 'ready' end,
       case when accepted then created end
  from generate_series(1, 20000) o, names_tmp n,
       lateral (select random() + o * 0 < 0.5 as accepted,
                       now() - (random() * 1095 + o * 0 || ' days')::interval as created,
                       1 + floor(random() * 2000 + o * 0)::int as project) s;

-- A year of attendance up to today (so today's roster is full) for 300 daily and monthly people
-- at their home location, and metre work for 100 metre people.
insert into public.tovra_attendance (person_id, day, entity_id, state, shift_units, note, recorded_by)
select p.id, current_date - d, p.home_entity_id,
       case when r < 0.85 then 'present' when r < 0.93 then 'half' else 'absent' end,
       case when p.wage_type = 'daily' then case when r < 0.85 then 1 when r < 0.93 then 0.5 else 0 end end,
       '', 'a0000000-0000-4000-8000-000000000003'
  from (select id, home_entity_id, wage_type from public.tovra_people
         where person_code like 'GEN-%' and wage_type in ('daily', 'monthly') order by person_code limit 300) p,
       generate_series(0, 364) d,
       lateral (select random() + d * 0 + length(p.wage_type) * 0 as r) x;

insert into public.tovra_meter_work (person_id, day, entity_id, completed_meters, note, recorded_by)
select p.id, current_date - d, p.home_entity_id, round((5 + random() * 40)::numeric, 2), '',
       'a0000000-0000-4000-8000-000000000003'
  from (select id, home_entity_id from public.tovra_people
         where person_code like 'GEN-%' and wage_type = 'meter' order by person_code limit 100) p,
       generate_series(0, 364) d;

-- The ledger account's person reaches 20,000 entries.
insert into public.tovra_person_ledger (person_id, entry_type, amount, reason, occurred_at, created_by)
select 'd0000000-0000-4000-8000-000000000013',
       (array['earning', 'payment', 'advance', 'deduction', 'refund'])[1 + n % 5],
       round((40 + random() * 900)::numeric, 2),
       'GEN حركة ' || n,
       now() - (n * 37 || ' minutes')::interval,
       'a0000000-0000-4000-8000-000000000002'
  from generate_series(1, 20000 - (select count(*) from public.tovra_person_ledger
                                    where person_id = 'd0000000-0000-4000-8000-000000000013'
                                      and reason not like 'GEN %')) n;

commit;
set session_replication_role = origin;
analyze;
