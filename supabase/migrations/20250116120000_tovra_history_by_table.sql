-- The history of one kind of record (the money tables, the access tables) is read newest first,
-- a page at a time, one table per read. Without this index a table whose changes are older than
-- the others' is found by walking the whole history back from its newest row: at 300,000 newer
-- attendance changes that is a third of a second for one page, and it grows with the history.
create index tovra_history_table_idx on public.tovra_history (table_name, id desc);
