// The local backend as the official JavaScript client sees it: the calls the program and the
// server functions make, through @supabase/supabase-js, answered the way the hosted services
// answer them. CTest runs it under tovra-with-company, against a company of its own whose
// gateway TOVRA_TEST_GATEWAY_URL names; run alone, it takes the gateway of the backend
// TOVRA_BACKEND_HOME names (else .local-backend).
import { createClient, type SupabaseClient } from "@supabase/supabase-js";

interface Settings {
  gateway_port: number;
  publishable_key: string;
  jwt_secret: string;
  demo_password: string;
}

const home = Deno.env.get("TOVRA_BACKEND_HOME") || new URL("../../.local-backend", import.meta.url).pathname;
const settings: Settings = JSON.parse(await Deno.readTextFile(`${home}/settings.json`));
const url = Deno.env.get("TOVRA_TEST_GATEWAY_URL") || `http://127.0.0.1:${settings.gateway_port}`;
const options = { auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false } };

function assert(condition: unknown, message: string): asserts condition {
  if (!condition) throw new Error(message);
}

function base64url(bytes: Uint8Array): string {
  return btoa(String.fromCharCode(...bytes)).replaceAll("+", "-").replaceAll("/", "_").replaceAll("=", "");
}

// The project's service role key: a token of the service role signed with the project's secret.
async function serviceKey(): Promise<string> {
  const encode = (value: unknown) => base64url(new TextEncoder().encode(JSON.stringify(value)));
  const now = Math.floor(Date.now() / 1000);
  const input = `${encode({ alg: "HS256", typ: "JWT" })}.${
    encode({ iss: "supabase", role: "service_role", iat: now, exp: now + 600 })
  }`;
  const key = await crypto.subtle.importKey(
    "raw",
    new TextEncoder().encode(settings.jwt_secret),
    { name: "HMAC", hash: "SHA-256" },
    false,
    ["sign"],
  );
  const signature = new Uint8Array(await crypto.subtle.sign("HMAC", key, new TextEncoder().encode(input)));
  return `${input}.${base64url(signature)}`;
}

async function signedIn(account: string): Promise<SupabaseClient> {
  const client = createClient(url, settings.publishable_key, options);
  const { error } = await client.auth.signInWithPassword({
    email: `${account}@tovra.local`,
    password: settings.demo_password,
  });
  assert(!error, `sign-in of ${account}: ${error?.message}`);
  return client;
}

Deno.test("sign-in, a wrong password, and the user", async () => {
  const client = await signedIn("viewer");
  const { data } = await client.auth.getUser();
  assert(data.user?.email === "viewer@tovra.local", "getUser gives the signed-in user");
  const other = createClient(url, settings.publishable_key, options);
  const { error } = await other.auth.signInWithPassword({ email: "viewer@tovra.local", password: "wrong-password" });
  assert(error?.code === "invalid_credentials", `a wrong password: ${error?.code}`);
  await client.auth.signOut();
});

Deno.test("tables: filters with reserved characters, ordering, ranges, an insert", async () => {
  const client = await signedIn("owner");
  const phone = await client.from("tovra_customers").select("customer_code").eq("phone", "+201001234567");
  assert(!phone.error && phone.data?.length === 1, `a '+' in a filter value: ${JSON.stringify(phone)}`);
  const page = await client.from("tovra_people").select("id").order("person_code").range(2, 4);
  assert(!page.error && page.data?.length === 3, "a range of three rows");
  const code = `JS-${crypto.randomUUID().slice(0, 8)}`;
  const inserted = await client.from("tovra_customers").insert({ customer_code: code, customer_name: "عميل & شريك" });
  assert(!inserted.error && inserted.status === 201, `an insert: ${JSON.stringify(inserted.error)}`);
  const back = await client.from("tovra_customers").select("customer_name").eq("customer_code", code).single();
  assert(back.data?.customer_name === "عميل & شريك", "the inserted row reads back");
  const refused = await client.from("tovra_entities").insert({ code: "X", name: "X", entity_type: "factory" });
  assert(refused.error?.code === "42501", `a refused insert: ${refused.error?.code}`);
});

Deno.test("procedures: a scalar answer and an unknown procedure", async () => {
  const client = await signedIn("owner");
  const owner = await client.rpc("tovra_is_owner");
  assert(owner.data === true, "a scalar answer");
  const unknown = await client.rpc("tovra_no_such_procedure");
  assert(unknown.error?.code === "PGRST202", `an unknown procedure: ${unknown.error?.code}`);
});

Deno.test("server functions: the owner's list, and a refusal with its text", async () => {
  const owner = await signedIn("owner");
  const listed = await owner.functions.invoke("tovra-manage-user", { body: { action: "list", page: 1 } });
  assert(!listed.error && Array.isArray(listed.data?.users), `the account list: ${listed.error}`);
  const viewer = await signedIn("viewer");
  const refused = await viewer.functions.invoke("tovra-manage-user", { body: { action: "list", page: 1 } });
  assert(refused.error, "a viewer is refused");
  const status = (refused.error as { context?: Response }).context?.status;
  assert(status === 403, `a viewer's refusal status: ${status}`);
});

Deno.test("realtime: a change reaches a subscribed channel after the feed is attached", async () => {
  const client = await signedIn("owner");
  const { data: session } = await client.auth.getSession();
  client.realtime.setAuth(session.session!.access_token);
  const id = crypto.randomUUID();
  let sent = false;
  const received = new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no change arrived")), 15000);
    client.channel(`conformance-${id}`)
      .on("postgres_changes", { event: "INSERT", schema: "public", table: "tovra_manufacturing_orders" }, (change) => {
        if ((change.new as { id?: string }).id === id) {
          clearTimeout(timer);
          resolve(id);
        }
      })
      // supabase-js reports SUBSCRIBED at the join reply; the feed is attached a while later,
      // which the service tells in a system message.
      .on("system", {}, async (message: { extension?: string; status?: string; message?: string }) => {
        if (sent || message.extension !== "postgres_changes" || message.message !== "Subscribed to PostgreSQL") {
          return;
        }
        sent = true;
        const { data: user } = await client.auth.getUser();
        const { error } = await client.from("tovra_manufacturing_orders").insert({
          id,
          created_by: user.user!.id,
          project_id: "b0000000-0000-4000-8000-000000000001",
          priority: "normal",
          lines: [{ stone: "رخام", finish: "لامع", length_cm: 60, width_cm: 40, qty: 1 }],
        });
        if (error) reject(new Error(error.message));
      })
      .subscribe();
  });
  assert((await received) === id, "the inserted order arrived");
  await client.removeAllChannels();
});

Deno.test("auth admin: pages, one user, a ban and its end", async () => {
  const admin = createClient(url, await serviceKey(), options);
  const first = await admin.auth.admin.listUsers({ page: 1, perPage: 2 });
  assert(!first.error && first.data.users.length === 2, "a page of two");
  assert(first.data.total >= 9 && first.data.nextPage === 2, `the paging headers: ${JSON.stringify(first.data)}`);
  const newest = first.data.users[0];
  const one = await admin.auth.admin.getUserById(newest.id);
  assert(one.data.user?.id === newest.id, "one user by id");
  const email = `js-admin-${crypto.randomUUID().slice(0, 8)}@test.tovra.local`;
  const invited = await admin.auth.admin.inviteUserByEmail(email);
  assert(!invited.error && invited.data.user?.email === email, `an invitation: ${invited.error?.message}`);
  const banned = await admin.auth.admin.updateUserById(invited.data.user!.id, { ban_duration: "24h" });
  assert(!banned.error, `a ban: ${banned.error?.message}`);
  const lifted = await admin.auth.admin.updateUserById(invited.data.user!.id, {
    ban_duration: "none",
    user_metadata: { display_name: "من JS" },
  });
  assert(lifted.data.user?.user_metadata?.display_name === "من JS", "metadata set");
  const removed = await admin.auth.admin.deleteUser(invited.data.user!.id);
  assert(!removed.error, `a removal: ${removed.error?.message}`);
  const publishable = createClient(url, settings.publishable_key, options);
  const refused = await publishable.auth.admin.listUsers();
  assert(refused.error?.status === 403, `the publishable key is no admin: ${refused.error?.status}`);
});

Deno.test("storage: a photo uploaded, listed, downloaded and removed; refusals in the service's form", async () => {
  const owner = await signedIn("owner");
  const worker = await signedIn("worker");
  const order = "f0000000-0000-4000-8000-000000000001";
  const folder = `orders/${order}/order`;
  const name = `${folder}/${crypto.randomUUID()}.jpg`;
  const bytes = new Uint8Array([
    0xff,
    0xd8,
    0xff,
    0xe0,
    ...new TextEncoder().encode("photo bytes"),
    0xff,
    0xd9,
  ]);
  const photos = owner.storage.from("tovra-photos");

  const uploaded = await photos.upload(name, bytes, {
    contentType: "image/jpeg",
  });
  assert(
    !uploaded.error && uploaded.data?.path === name,
    `an upload: ${uploaded.error?.message}`,
  );
  const again = await photos.upload(name, bytes, { contentType: "image/jpeg" });
  assert(
    again.error &&
      (again.error as { statusCode?: string }).statusCode === "409",
    `a taken name: ${JSON.stringify(again.error)}`,
  );
  const listed = await photos.list(folder);
  assert(
    !listed.error &&
      listed.data.some((entry) => `${folder}/${entry.name}` === name),
    "listed",
  );
  const downloaded = await photos.download(name);
  assert(!downloaded.error, `a download: ${downloaded.error?.message}`);
  const back = new Uint8Array(await downloaded.data!.arrayBuffer());
  assert(
    back.length === bytes.length && back.every((byte, i) => byte === bytes[i]),
    "the same bytes",
  );

  const theirs = worker.storage.from("tovra-photos");
  const refused = await theirs.upload(
    `${folder}/${crypto.randomUUID()}.jpg`,
    bytes,
    { contentType: "image/jpeg" },
  );
  assert(
    (refused.error as { statusCode?: string } | null)?.statusCode === "403",
    "a worker adds no photo",
  );
  const hidden = await theirs.list(folder);
  assert(!hidden.error && hidden.data.length === 0, "a worker lists nothing");
  const type = await photos.upload(
    `${folder}/${crypto.randomUUID()}.jpg`,
    bytes,
    { contentType: "image/gif" },
  );
  assert(
    (type.error as { statusCode?: string } | null)?.statusCode === "415",
    "a type the bucket refuses",
  );

  const removed = await photos.remove([name]);
  assert(
    !removed.error && removed.data?.length === 1,
    `a removal: ${removed.error?.message}`,
  );
  const gone = await photos.download(name);
  assert(gone.error, "nothing to download once removed");
});
