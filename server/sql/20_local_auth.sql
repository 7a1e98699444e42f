-- The local auth service's own bookkeeping, beside the auth schema a hosted project has: the
-- wrong tries at a mailed code, so that a few of them spend the code.

create schema if not exists local_auth;
grant usage on schema local_auth to authenticator;

create table local_auth.otp_failures (
  user_id uuid not null references auth.users (id) on delete cascade,
  kind text not null,
  failures integer not null default 0,
  primary key (user_id, kind)
);
grant select, insert, update, delete on local_auth.otp_failures to authenticator;
