-- The rules the program keeps, declared once where they protect the data. tovra_rules() names
-- each bound and value set the procedures, checks and triggers enforce; the server functions read
-- their role lists from it, the client compares its own copies with it in a test, and a server
-- test probes that what is enforced is what is declared.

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
    'same_phone_prefix_max_digits', 3)
$$;
revoke all on function public.tovra_rules() from public, anon;
grant execute on function public.tovra_rules() to authenticated, service_role;

-- A note longer than the limit is refused on every write of a day record; notes stored before
-- the limit keep their text until they are next changed.
create or replace function tovra_private.tovra_note_within_limit() returns trigger
language plpgsql set search_path = public, tovra_private, pg_temp as $$
begin
  if (tg_op = 'INSERT' or new.note is distinct from old.note)
     and char_length(new.note) > (tovra_rules() ->> 'note_max_length')::int then
    raise exception 'note too long: at most % characters', tovra_rules() ->> 'note_max_length'
      using errcode = '23514';
  end if;
  return new;
end
$$;
revoke all on function tovra_private.tovra_note_within_limit() from public, anon, authenticated;
create trigger tovra_attendance_note_limit before insert or update of note on public.tovra_attendance
  for each row execute function tovra_private.tovra_note_within_limit();
create trigger tovra_meter_work_note_limit before insert or update of note on public.tovra_meter_work
  for each row execute function tovra_private.tovra_note_within_limit();

-- The digits of a phone in any script, leading zeros aside.
create or replace function tovra_private.tovra_phone_digits(p_phone text) returns text
language sql immutable set search_path = public, tovra_private, pg_temp as $$
  select ltrim(regexp_replace(tovra_ascii_digits(coalesce(p_phone, '')), '[^0-9]', '', 'g'), '0')
$$;
revoke all on function tovra_private.tovra_phone_digits(text) from public, anon, authenticated;


-- The duplicate check compares phones by the declared rule: "+20 100 123 4567" is "01001234567".
create or replace function public.tovra_find_duplicate_people(p_full_name text, p_phone text, p_national_id text)
returns table (person_id uuid, person_code text, short_name text, matched text)
language plpgsql stable security definer set search_path = public, tovra_private, pg_temp as $$
declare
  name_key text := nullif(lower(btrim(p_full_name)), '');
  phone_key text := tovra_phone_digits(p_phone);
  min_digits integer := (tovra_rules() ->> 'same_phone_min_digits')::integer;
  prefix_digits integer := (tovra_rules() ->> 'same_phone_prefix_max_digits')::integer;
  id_key text := nullif(upper(regexp_replace(tovra_ascii_digits(coalesce(p_national_id, '')), '[[:space:]-]', '', 'g')), '');
begin
  perform tovra_require_accounts_admin();
  if not tovra_is_owner() then
    id_key := null;
  end if;
  return query
    -- The rule's constants and the typed digits are read once; each stored phone is folded inline
    -- (a function with its own search path would run once a row, several times slower).
    select p.id, p.person_code, p.short_name, m.kind
      from tovra_people p
     cross join lateral (select ltrim(regexp_replace(translate(coalesce(p.phone, ''), '٠١٢٣٤٥٦٧٨٩۰۱۲۳۴۵۶۷۸۹',
                                                               '01234567890123456789'), '[^0-9]', '', 'g'), '0')
                                as digits) stored
     cross join lateral (values
             ('name', name_key is not null and lower(btrim(p.full_name)) = name_key),
             ('phone', least(char_length(phone_key), char_length(stored.digits)) >= min_digits
                       and abs(char_length(phone_key) - char_length(stored.digits)) <= prefix_digits
                       and (right(phone_key, char_length(stored.digits)) = stored.digits
                            or right(stored.digits, char_length(phone_key)) = phone_key)),
             ('national_id', id_key is not null
                             and upper(regexp_replace(tovra_ascii_digits(coalesce(p.national_id, '')), '[[:space:]-]', '', 'g'))
                                 = id_key)) m (kind, hit)
     where m.hit
     order by p.short_name, p.person_code, m.kind;
end
$$;
