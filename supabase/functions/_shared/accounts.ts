// What the owner's two account functions share: the clients, the caller's check, reading the
// request, and the answers. Every refusal answers {"error": <Arabic text>} with its status and
// comes before anything is changed, or from a step that changes nothing when it refuses.
import { createClient, type SupabaseClient, type User } from "@supabase/supabase-js";

export const texts = {
  signInAgain: "انتهت صلاحية الدخول. سجّل الدخول من جديد.",
  notOwner: "إدارة الحسابات متاحة لمالك الشركة فقط.",
  notObject: "نص الطلب يجب أن يكون كائن JSON.",
  missingField: (field: string) => `الحقل "${field}" مفقود أو غير صالح.`,
  unknownAction: "الإجراء المطلوب غير معروف.",
  inviteRole: "الدعوة متاحة بدور مشاهدة فقط أو مشرف مشروع.",
  badEmail: "عنوان البريد الإلكتروني غير صالح.",
  emailTaken: "هذا البريد الإلكتروني مسجل بالفعل.",
  mailFailed: "تعذر إرسال رسالة الدعوة. حاول مرة أخرى.",
  serverError: "حدث خطأ في الخادم. حاول مرة أخرى.",
  badPage: "رقم الصفحة يجب أن يكون عددًا صحيحًا من 1 فأكثر.",
  unknownUser: "الحساب غير موجود.",
  protectedAccount: "هذا الحساب محمي ولا يمكن تعديله.",
  ownerRole: "لا يمكن منح دور المالك من إدارة المستخدمين.",
  unknownRole: "الدور غير معروف.",
  profileFirst: "يجب أن يكمل المستخدم بياناته أولًا.",
  unknownProject: "بعض المشاريع المختارة غير موجودة.",
  unknownFactory: "بعض المصانع المختارة غير موجودة.",
  unknownPerson: "الشخص المختار غير موجود.",
  personTaken: "الشخص المختار له حساب دخول بالفعل.",
  notPending: "هذا الحساب قبل دعوته بالفعل.",
};

export class Refusal extends Error {
  constructor(readonly status: number, readonly text: string) {
    super(text);
  }
}

export function refuse(status: number, text: string): never {
  throw new Refusal(status, text);
}

function answer(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json; charset=utf-8" },
  });
}

// Serves one function: its handler's value is the answer; a Refusal is its refusal; anything
// else is the server's failure, logged here and told to the caller without its details.
export function serveFunction(name: string, handler: (request: Request) => Promise<unknown>) {
  Deno.serve(async (request) => {
    try {
      return answer(200, await handler(request));
    } catch (failure) {
      if (failure instanceof Refusal) return answer(failure.status, { error: failure.text });
      console.error(`${name}: ${failure instanceof Error ? failure.message : String(failure)}`);
      return answer(500, { error: texts.serverError });
    }
  });
}

function environment(name: string): string {
  const value = Deno.env.get(name);
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

const clientOptions = { auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false } };

// The service role: the auth admin API, and the company tables past row security.
export function serviceClient(): SupabaseClient {
  return createClient(environment("SUPABASE_URL"), environment("SUPABASE_SERVICE_ROLE_KEY"), clientOptions);
}

export interface Owner {
  caller: User;
  admin: SupabaseClient;
}

// The signed-in caller, who must be the company's owner. Whether they are is what row security
// says of their own token (tovra_is_owner), so a disabled owner, or one whose link was made
// inactive, is no owner here either.
export async function requireOwner(request: Request): Promise<Owner> {
  const authorization = request.headers.get("Authorization") ?? "";
  const token = authorization.startsWith("Bearer ") ? authorization.slice(7).trim() : "";
  if (!token) refuse(401, texts.signInAgain);
  const admin = serviceClient();
  const { data, error } = await admin.auth.getUser(token);
  if (error || !data.user) refuse(401, texts.signInAgain);
  const asCaller = createClient(environment("SUPABASE_URL"), environment("SUPABASE_ANON_KEY"), {
    ...clientOptions,
    global: { headers: { Authorization: `Bearer ${token}` } },
  });
  const { data: owner, error: ownerError } = await asCaller.rpc("tovra_is_owner");
  if (ownerError) throw new Error(`tovra_is_owner: ${ownerError.message}`);
  if (owner !== true) refuse(403, texts.notOwner);
  return { caller: data.user, admin };
}

export type Body = Record<string, unknown>;

export async function readBody(request: Request): Promise<Body> {
  let value: unknown;
  try {
    value = JSON.parse(await request.text());
  } catch {
    refuse(400, texts.notObject);
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) refuse(400, texts.notObject);
  return value as Body;
}

export function requireText(body: Body, field: string): string {
  const value = body[field];
  if (typeof value !== "string") refuse(400, texts.missingField(field));
  return value;
}

// A text that may be absent or null.
export function optionalText(body: Body, field: string): string | null {
  const value = body[field];
  if (value === undefined || value === null) return null;
  if (typeof value !== "string") refuse(400, texts.missingField(field));
  return value;
}

// An array of texts, each once, in the order given.
export function requireTextArray(body: Body, field: string): string[] {
  const value = body[field];
  if (!Array.isArray(value) || value.some((item) => typeof item !== "string")) {
    refuse(400, texts.missingField(field));
  }
  return [...new Set(value as string[])];
}

export function isUuid(text: string): boolean {
  return /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(text);
}

// The auth service's own address rule: an ASCII local part, '@', and host labels.
export function validEmail(email: string): boolean {
  return email.length <= 254 &&
    /^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$/
      .test(email);
}

export function isPending(user: User): boolean {
  return Boolean(user.invited_at) && !user.email_confirmed_at;
}

// A list of texts the database's rules name (tovra_rules): the role lists live there, and
// nowhere else on the server.
export async function ruleList(admin: SupabaseClient, rule: string): Promise<string[]> {
  const { data, error } = await admin.rpc("tovra_rules");
  if (error) throw new Error(`rules: ${error.message}`);
  const list = (data as Record<string, unknown> | null)?.[rule];
  if (!Array.isArray(list)) throw new Error(`rules: ${rule} is not a list`);
  return list.map(String);
}

export async function rolesOf(admin: SupabaseClient, userId: string): Promise<string[]> {
  const { data, error } = await admin.from("tovra_access_roles").select("role").eq("user_id", userId);
  if (error) throw new Error(`roles: ${error.message}`);
  return (data ?? []).map((row) => String(row.role));
}

// The account an action changes: it must exist, and neither the caller's own account nor an
// owner's may be changed here.
export async function changeableAccount(owner: Owner, userId: string): Promise<User> {
  if (!isUuid(userId)) refuse(404, texts.unknownUser);
  const { data, error } = await owner.admin.auth.admin.getUserById(userId);
  if (error?.status === 404 || (!error && !data.user)) refuse(404, texts.unknownUser);
  if (error) throw new Error(`getUserById: ${error.message}`);
  const user = data.user!;
  if (user.id === owner.caller.id || (await rolesOf(owner.admin, user.id)).includes("owner")) {
    refuse(403, texts.protectedAccount);
  }
  return user;
}

// Every row of a read, a page at a time: the REST service answers at most a set number of
// rows per request. Reads are ordered by a unique column list.
export async function readAll<T>(
  read: (from: number, to: number) => PromiseLike<{ data: T[] | null; error: { message: string } | null }>,
  what: string,
): Promise<T[]> {
  const page = 500;
  const rows: T[] = [];
  for (let from = 0;; from += page) {
    const { data, error } = await read(from, from + page - 1);
    if (error) throw new Error(`${what}: ${error.message}`);
    rows.push(...(data ?? []));
    if ((data ?? []).length < page) return rows;
  }
}
