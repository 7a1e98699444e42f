-- A demo marble company with one sign-in per role, for the local backend only: the shared demo
-- password comes from the setting tovra.demo_password, which the local backend sets when it
-- loads this file from its settings. Where that setting is absent (a hosted project) the file
-- refuses to run, so no account with a password known from this repository is ever made there.

begin;

do $$
begin
  if coalesce(current_setting('tovra.demo_password', true), '') = '' then
    raise exception 'the demo company is for the local backend only: tovra.demo_password is not set';
  end if;
end
$$;

create temporary table demo_accounts_tmp on commit drop as
select * from (values
  ('owner',    'a0000000-0000-4000-8000-000000000001'::uuid, array['owner']),
  ('accounts', 'a0000000-0000-4000-8000-000000000002'::uuid, array['accounts_manager']),
  ('factory',  'a0000000-0000-4000-8000-000000000003'::uuid, array['factory_supervisor']),
  ('projects', 'a0000000-0000-4000-8000-000000000004'::uuid, array['project_supervisor']),
  ('worker',   'a0000000-0000-4000-8000-000000000005'::uuid, array['worker']),
  ('viewer',   'a0000000-0000-4000-8000-000000000006'::uuid, array['viewer']),
  ('norole',   'a0000000-0000-4000-8000-000000000007'::uuid, array[]::text[]),
  ('disabled', 'a0000000-0000-4000-8000-000000000008'::uuid, array['accounts_manager']),
  ('ledger',   'a0000000-0000-4000-8000-000000000009'::uuid, array['worker'])
) as a (account, user_id, roles);

insert into auth.users (instance_id, id, aud, role, email, encrypted_password, email_confirmed_at,
                        confirmation_token, recovery_token, email_change_token_new, email_change,
                        raw_app_meta_data, raw_user_meta_data, created_at, updated_at)
select '00000000-0000-0000-0000-000000000000', a.user_id, 'authenticated', 'authenticated',
       a.account || '@tovra.local',
       extensions.crypt(current_setting('tovra.demo_password'),
                        extensions.gen_salt('bf', 10)),
       now(), '', '', '', '',
       '{"provider":"email","providers":["email"]}'::jsonb, '{}'::jsonb, now(), now()
  from demo_accounts_tmp a;

insert into auth.identities (provider_id, user_id, identity_data, provider, created_at, updated_at)
select a.user_id::text, a.user_id,
       jsonb_build_object('sub', a.user_id::text, 'email', a.account || '@tovra.local', 'email_verified', true),
       'email', now(), now()
  from demo_accounts_tmp a;

insert into public.tovra_access_roles (user_id, role)
select a.user_id, r from demo_accounts_tmp a, unnest(a.roles) r;

-- Locations: two factories and a warehouse.
insert into public.tovra_entities (id, code, name, entity_type) values
  ('e0000000-0000-4000-8000-000000000001', 'F-01', 'مصنع العاشر من رمضان', 'factory'),
  ('e0000000-0000-4000-8000-000000000002', 'F-02', 'مصنع شق الثعبان', 'factory'),
  ('e0000000-0000-4000-8000-000000000003', 'W-01', 'المخزن الرئيسي - القطامية', 'warehouse');

insert into public.tovra_customers (id, customer_code, customer_name, customer_type, phone, address, created_by) values
  ('c0000000-0000-4000-8000-000000000001', 'CU-1001', 'شركة النيل للمقاولات', 'external', '+201001234567', 'القاهرة الجديدة', 'a0000000-0000-4000-8000-000000000001'),
  ('c0000000-0000-4000-8000-000000000002', 'CU-1002', 'مجموعة الدلتا العقارية', 'external', '+201112223334', 'المنصورة', 'a0000000-0000-4000-8000-000000000001'),
  ('c0000000-0000-4000-8000-000000000003', 'CU-1003', 'م. أحمد عبد الرحمن', 'external', null, 'الشيخ زايد', 'a0000000-0000-4000-8000-000000000002'),
  ('c0000000-0000-4000-8000-000000000004', 'CU-1004', 'إدارة الصيانة الداخلية', 'internal', null, null, 'a0000000-0000-4000-8000-000000000002');

insert into public.tovra_projects (id, code, name, address, status, customer_id, created_by, created_at) values
  ('b0000000-0000-4000-8000-000000000001', 'PRJ-0001', 'برج النيل السكني', 'كورنيش المعادي', 'active', 'c0000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-000000000001', now() - interval '40 days'),
  ('b0000000-0000-4000-8000-000000000002', 'PRJ-0002', 'فيلا الشيخ زايد', 'الحي السابع، الشيخ زايد', 'active', 'c0000000-0000-4000-8000-000000000003', 'a0000000-0000-4000-8000-000000000001', now() - interval '30 days'),
  ('b0000000-0000-4000-8000-000000000003', 'PRJ-0003', 'مول الدلتا التجاري', 'طريق المنصورة الدائري', 'on_hold', 'c0000000-0000-4000-8000-000000000002', 'a0000000-0000-4000-8000-000000000002', now() - interval '20 days'),
  ('b0000000-0000-4000-8000-000000000004', 'PRJ-0004', 'تجديد صالة العرض', 'القطامية', 'active', null, 'a0000000-0000-4000-8000-000000000002', now() - interval '10 days');
select setval('public.tovra_project_code_seq', 4);

-- About thirty staff across the four wage types, spread over the three locations.
insert into public.tovra_people (id, person_code, full_name, short_name, national_id, phone, job_title,
                                 home_entity_id, wage_type, created_by)
select ('d0000000-0000-4000-8000-' || lpad(i::text, 12, '0'))::uuid,
       'PER-' || (1000 + i),
       first_names[1 + (i - 1) % 15] || ' ' || fathers[1 + (i * 7) % 12] || ' ' || families[1 + (i * 5) % 10],
       first_names[1 + (i - 1) % 15] || ' ' || families[1 + (i * 5) % 10],
       case when i % 3 = 0 then '2' || lpad((88000000000 + i * 104729)::text, 13, '0') end,
       case when i % 4 <> 0 then '+2010' || lpad((5550000 + i * 37)::text, 8, '0') end,
       case when i <= 12 then 'فني تركيب' when i <= 20 then 'قاطع رخام' when i <= 26 then 'إداري' else 'مقاول باطن' end,
       ('e0000000-0000-4000-8000-' || lpad((1 + i % 3)::text, 12, '0'))::uuid,
       case when i <= 12 then 'daily' when i <= 20 then 'meter' when i <= 26 then 'monthly' else 'subcontractor' end,
       'a0000000-0000-4000-8000-000000000001'
  from generate_series(1, 30) i,
       (select array['محمد', 'أحمد', 'محمود', 'مصطفى', 'علي', 'حسن', 'إبراهيم', 'يوسف', 'خالد', 'عمر',
                     'سعيد', 'طارق', 'كريم', 'هشام', 'ياسر'] as first_names,
               array['عبد الله', 'سيد', 'عبد العزيز', 'فتحي', 'رمضان', 'جمال', 'شعبان', 'عادل', 'منصور',
                     'حسين', 'صلاح', 'نبيل'] as fathers,
               array['الشافعي', 'المصري', 'النجار', 'الحداد', 'عبد الحميد', 'السيد', 'البنا', 'العطار',
                     'الفقي', 'درويش'] as families) names;

insert into public.tovra_person_pay_rates (person_id, rate)
select id, case wage_type when 'daily' then 350 + (substr(person_code, 5)::int % 5) * 25
                          when 'meter' then 45.50 + (substr(person_code, 5)::int % 3) * 5
                          when 'monthly' then 9500 + (substr(person_code, 5)::int % 4) * 750
                          else 1200 end
  from public.tovra_people;

-- Project staff: each project gets a share of the daily, monthly and metre staff.
insert into public.tovra_project_staff (project_id, person_id)
select ('b0000000-0000-4000-8000-' || lpad((1 + i % 4)::text, 12, '0'))::uuid,
       ('d0000000-0000-4000-8000-' || lpad(i::text, 12, '0'))::uuid
  from generate_series(1, 30) i
 where i % 5 <> 0;
insert into public.tovra_project_staff (project_id, person_id)
select 'b0000000-0000-4000-8000-000000000002', ('d0000000-0000-4000-8000-' || lpad(i::text, 12, '0'))::uuid
  from generate_series(1, 30) i
 where i % 4 = 1 and i % 5 <> 0
on conflict do nothing;

-- Links of the demo accounts; the owner has none, the disabled account only an inactive one.
insert into public.tovra_user_links (user_id, person_id, is_active) values
  ('a0000000-0000-4000-8000-000000000002', 'd0000000-0000-4000-8000-000000000021', true),
  ('a0000000-0000-4000-8000-000000000003', 'd0000000-0000-4000-8000-000000000022', true),
  ('a0000000-0000-4000-8000-000000000004', 'd0000000-0000-4000-8000-000000000023', true),
  ('a0000000-0000-4000-8000-000000000005', 'd0000000-0000-4000-8000-000000000001', true),
  ('a0000000-0000-4000-8000-000000000006', 'd0000000-0000-4000-8000-000000000024', true),
  ('a0000000-0000-4000-8000-000000000008', 'd0000000-0000-4000-8000-000000000025', false),
  ('a0000000-0000-4000-8000-000000000009', 'd0000000-0000-4000-8000-000000000013', true);

insert into public.tovra_entity_user_access (user_id, entity_id) values
  ('a0000000-0000-4000-8000-000000000003', 'e0000000-0000-4000-8000-000000000001');
insert into public.tovra_project_user_access (user_id, project_id) values
  ('a0000000-0000-4000-8000-000000000004', 'b0000000-0000-4000-8000-000000000001'),
  ('a0000000-0000-4000-8000-000000000004', 'b0000000-0000-4000-8000-000000000002');

-- Ledgers: every entry type for a few people, exactly 1000 entries for the worker account's
-- person and 1234 for the ledger account's, so statements page over several requests.
insert into public.tovra_person_ledger (person_id, entry_type, amount, reason, occurred_at, created_by)
select ('d0000000-0000-4000-8000-' || lpad(p::text, 12, '0'))::uuid,
       (array['earning', 'payment', 'advance', 'deduction', 'refund'])[1 + n % 5],
       (array[1750.00, 1500.00, 500.00, 125.50, 75.25])[1 + n % 5],
       (array['أجر أسبوع', 'صرف نقدي', 'سلفة على الحساب', 'خصم غياب', 'استرداد خصم'])[1 + n % 5],
       now() - (n || ' days')::interval,
       'a0000000-0000-4000-8000-000000000002'
  from generate_series(2, 6) p, generate_series(1, 10) n;

insert into public.tovra_person_ledger (person_id, entry_type, amount, reason, occurred_at, created_by)
select 'd0000000-0000-4000-8000-000000000001',
       (array['earning', 'payment', 'advance', 'deduction', 'refund'])[1 + n % 5],
       round((100 + (n * 37) % 900)::numeric + (n % 100) / 100.0, 2),
       'حركة رقم ' || n,
       -- Some entries share a timestamp, so the id decides their order.
       now() - ((n / 2) || ' hours')::interval,
       'a0000000-0000-4000-8000-000000000002'
  from generate_series(1, 1000) n;

insert into public.tovra_person_ledger (person_id, entry_type, amount, reason, occurred_at, created_by)
select 'd0000000-0000-4000-8000-000000000013',
       (array['earning', 'payment', 'advance', 'deduction', 'refund'])[1 + n % 5],
       round((40 + (n * 13) % 400)::numeric + (n % 100) / 100.0, 2),
       'إنتاج بالمتر - دفعة ' || n,
       now() - (n || ' hours')::interval,
       'a0000000-0000-4000-8000-000000000002'
  from generate_series(1, 1234) n;

-- Attendance of the last days at the first factory, and metre work at the first project: the
-- days before the company's today (the server's date is UTC's, an evening away in Cairo).
insert into public.tovra_attendance (person_id, day, entity_id, state, shift_units, note, recorded_by)
select p.id, tovra_private.tovra_company_today() - d, p.home_entity_id,
       case when d = 2 and p.wage_type = 'daily' then 'half' else 'present' end,
       case when p.wage_type = 'daily' then case when d = 2 then 0.5 else 1 end end,
       '', 'a0000000-0000-4000-8000-000000000003'
  from public.tovra_people p, generate_series(1, 3) d
 where p.home_entity_id = 'e0000000-0000-4000-8000-000000000001' and p.wage_type <> 'meter';

insert into public.tovra_meter_work (person_id, day, project_id, completed_meters, note, recorded_by)
select s.person_id, tovra_private.tovra_company_today() - d, s.project_id, 12.5 + d * 3, 'تركيب أرضيات', 'a0000000-0000-4000-8000-000000000004'
  from public.tovra_project_staff s join public.tovra_people p on p.id = s.person_id, generate_series(1, 2) d
 where s.project_id = 'b0000000-0000-4000-8000-000000000001' and p.wage_type = 'meter';

-- Orders: three waiting for a factory, two accepted.
insert into public.tovra_manufacturing_orders (id, project_id, created_by, priority, lines, status,
                                               factory_entity_id, accepted_by, accepted_at, created_at) values
  ('f0000000-0000-4000-8000-000000000001', 'b0000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-000000000004', 'urgent',
   '[{"stone":"رخام","finish":"لامع","length_cm":120.0,"width_cm":60.0,"qty":24},{"stone":"رخام","finish":"غشيم","length_cm":60.0,"width_cm":60.0,"qty":40}]',
   'pending', null, null, null, now() - interval '2 hours'),
  ('f0000000-0000-4000-8000-000000000002', 'b0000000-0000-4000-8000-000000000002', 'a0000000-0000-4000-8000-000000000004', 'normal',
   '[{"stone":"جرانيت","finish":"لامع","length_cm":90.5,"width_cm":45.0,"qty":12}]',
   'pending', null, null, null, now() - interval '1 day'),
  ('f0000000-0000-4000-8000-000000000003', 'b0000000-0000-4000-8000-000000000004', 'a0000000-0000-4000-8000-000000000001', 'emergency',
   '[{"stone":"رخام","finish":"آخر","length_cm":200.0,"width_cm":80.0,"qty":3}]',
   'pending', null, null, null, now() - interval '3 days'),
  ('f0000000-0000-4000-8000-000000000004', 'b0000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-000000000004', 'normal',
   '[{"stone":"جرانيت","finish":"غشيم","length_cm":30.0,"width_cm":30.0,"qty":100}]',
   'accepted', 'e0000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-000000000003', now() - interval '4 days', now() - interval '5 days'),
  ('f0000000-0000-4000-8000-000000000005', 'b0000000-0000-4000-8000-000000000003', 'a0000000-0000-4000-8000-000000000001', 'urgent',
   '[{"stone":"رخام","finish":"لامع","length_cm":150.0,"width_cm":75.0,"qty":8},{"stone":"جرانيت","finish":"لامع","length_cm":150.0,"width_cm":75.0,"qty":8}]',
   'accepted', 'e0000000-0000-4000-8000-000000000002', 'a0000000-0000-4000-8000-000000000001', now() - interval '6 days', now() - interval '8 days');

-- The first project's accepted order on its way: ready, one load of 60 sent, and received with
-- one piece broken; 40 pieces remain to send.
update public.tovra_manufacturing_orders set stage = 'dispatched', stage_at = now() - interval '2 days'
 where id = 'f0000000-0000-4000-8000-000000000004';
insert into public.tovra_order_deliveries (id, order_id, delivery_no, pieces, vehicle, note, sent_by, sent_by_name,
                                           sent_at, received_pieces, broken_pieces, receipt_note, received_by,
                                           received_by_name, received_at) values
  ('f1000000-0000-4000-8000-000000000001', 'f0000000-0000-4000-8000-000000000004', 1, '[60]', 'نقل ٤٥٢١ - أحمد', '',
   'a0000000-0000-4000-8000-000000000003', tovra_private.tovra_account_label('a0000000-0000-4000-8000-000000000003'),
   now() - interval '2 days', '[59]', '[1]', 'قطعة مكسورة عند التفريغ', 'a0000000-0000-4000-8000-000000000004',
   tovra_private.tovra_account_label('a0000000-0000-4000-8000-000000000004'), now() - interval '1 day');
update public.tovra_manufacturing_orders set progress = tovra_private.tovra_order_progress(id)
 where id = 'f0000000-0000-4000-8000-000000000004';
insert into public.tovra_order_events (order_id, kind, delivery_id, by_account, by_name, at)
select 'f0000000-0000-4000-8000-000000000004', e.kind, e.delivery::uuid, e.account::uuid,
       tovra_private.tovra_account_label(e.account::uuid), now() - e.ago::interval
  from (values ('accepted', null, 'a0000000-0000-4000-8000-000000000003', '4 days'),
               ('ready', null, 'a0000000-0000-4000-8000-000000000003', '3 days'),
               ('dispatched', 'f1000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-000000000003', '2 days'),
               ('receipt', 'f1000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-000000000004', '1 day'))
    as e (kind, delivery, account, ago);
insert into public.tovra_order_events (order_id, kind, by_account, by_name, at)
values ('f0000000-0000-4000-8000-000000000005', 'accepted', 'a0000000-0000-4000-8000-000000000001',
        tovra_private.tovra_account_label('a0000000-0000-4000-8000-000000000001'), now() - interval '6 days');

-- A pay run posted long ago, before any day on record: its days are closed, and nothing of today's
-- demo depends on it.
insert into public.tovra_pay_runs (id, period_from, period_to, total, entries, posted_by)
values ('f0000000-0000-4000-8000-000000000001', tovra_private.tovra_company_today() - 400,
        tovra_private.tovra_company_today() - 370, 0, 0, 'a0000000-0000-4000-8000-000000000001');

commit;

