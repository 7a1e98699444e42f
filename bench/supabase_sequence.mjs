// The JavaScript reference of the workspace-load figure: the official client signs in once,
// then on each "run" line on standard input sends the recorded reads one after another through
// its own query builder and prints the milliseconds they took; "quit" ends it.
// Usage: node supabase_sequence.mjs URL KEY EMAIL PASSWORD READS_JSON_FILE
import { createClient } from '@supabase/supabase-js';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const [url, key, email, password, readsFile] = process.argv.slice(2);
const reads = JSON.parse(readFileSync(readsFile, 'utf8'));
const supabase = createClient(url, key, { auth: { persistSession: false, autoRefreshToken: false } });

async function runReads() {
  const start = process.hrtime.bigint();
  for (const read of reads) {
    let query = supabase.from(read.table).select(read.select ?? '*');
    for (const [column, value] of read.eq ?? []) query = query.eq(column, value);
    for (const order of read.order ?? []) {
      query = query.order(order.column, { ascending: order.ascending, nullsFirst: order.nullsFirst });
    }
    if (read.offset !== undefined && read.limit !== undefined) {
      query = query.range(read.offset, read.offset + read.limit - 1);
    } else if (read.limit !== undefined) {
      query = query.limit(read.limit);
    }
    const { data, error } = await query;
    if (error || !Array.isArray(data)) throw new Error(`${read.table}: ${JSON.stringify(error)}`);
  }
  return Number(process.hrtime.bigint() - start) / 1e6;
}

try {
  const { error } = await supabase.auth.signInWithPassword({ email, password });
  if (error) throw error;
} catch (error) {
  console.log(`error sign-in: ${error.message}`);
  process.exit(1);
}
console.log('ready');
for await (const line of createInterface({ input: process.stdin })) {
  if (line === 'quit') break;
  try {
    console.log((await runReads()).toFixed(3));
  } catch (error) {
    console.log(`error ${error.message}`);
  }
}
process.exit(0);
