-- A person's national id is private: only the person itself and the company owner may read
-- it ("رقم البطاقة محفوظ في ملف خاص؛ يراه صاحبه ومالك الشركة فقط."). The row policy of
-- tovra_people let the accounts manager read it for every person. A row policy cannot hide one
-- column, so signed-in accounts keep every column but this one, and read it through
-- tovra_person_national_id, which checks who asks. Writing it on insert is unchanged. A column
-- added to tovra_people later needs its own select grant.

revoke select on table public.tovra_people from authenticated;
grant select (id, person_code, full_name, short_name, phone, job_title, home_entity_id, wage_type, created_by,
  created_at) on public.tovra_people to authenticated;

create or replace function public.tovra_person_national_id(p_person uuid) returns text
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  if not (tovra_is_owner() or tovra_is_my_person(p_person)) then
    raise exception 'access denied: a national id is shown only to its person and the company owner'
      using errcode = '42501';
  end if;
  return (select national_id from tovra_people where id = p_person);
end
$$;

revoke all on function public.tovra_person_national_id(uuid) from public, anon;
grant execute on function public.tovra_person_national_id(uuid) to authenticated;
