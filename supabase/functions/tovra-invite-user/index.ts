// tovra-invite-user: the company owner invites a login account by e-mail.
//   POST {"email", "role": "viewer" | "project_supervisor", "personId"?: a person without a login}
//   → 200 {"id", "email", "role", "personId"}
// The auth service makes the account (or finds it still waiting for an earlier invitation) and
// mails it a one-time code; the account's role and its link to a staff person (the one named,
// or a new one) are made at once, so the owner can set its access before it is accepted.
import {
  isUuid,
  optionalText,
  readBody,
  refuse,
  requireOwner,
  requireText,
  rolesOf,
  ruleList,
  serveFunction,
  texts,
  validEmail,
} from "../_shared/accounts.ts";

serveFunction("tovra-invite-user", async (request) => {
  const { admin, caller } = await requireOwner(request);
  const body = await readBody(request);
  const email = requireText(body, "email").trim().toLowerCase();
  const role = requireText(body, "role");
  const personId = optionalText(body, "personId");
  if (!(await ruleList(admin, "invitation_roles")).includes(role)) refuse(400, texts.inviteRole);
  if (!validEmail(email)) refuse(400, texts.badEmail);

  // An owner's account is protected here as in every change of tovra-manage-user: inviting its
  // address again would give it the invited role and replace its code. Checked before any mail.
  const { data: refusal, error: refusalError } = await admin.rpc("tovra_admin_invitation_refusal", {
    p_email: email,
  });
  if (refusalError) throw new Error(`invitation target: ${refusalError.message}`);
  if (refusal === "protected") refuse(403, texts.protectedAccount);

  // The chosen person is checked before any mail goes out.
  if (personId !== null) {
    if (!isUuid(personId)) refuse(400, texts.unknownPerson);
    const { data: person, error } = await admin.from("tovra_people").select("id").eq("id", personId).maybeSingle();
    if (error) throw new Error(`person: ${error.message}`);
    if (!person) refuse(400, texts.unknownPerson);
    const { data: links, error: linkError } = await admin
      .from("tovra_user_links").select("user_id").eq("person_id", personId);
    if (linkError) throw new Error(`links: ${linkError.message}`);
    for (const link of links ?? []) {
      const { data: holder } = await admin.auth.admin.getUserById(String(link.user_id));
      if (holder.user?.email?.toLowerCase() !== email) refuse(409, texts.personTaken);
    }
  }

  const { data: invited, error } = await admin.auth.admin.inviteUserByEmail(email);
  if (error) {
    if (error.status === 422) refuse(422, texts.emailTaken);
    throw new Error(`invite: ${error.message}`);
  }
  const userId = invited.user.id;

  const { data: person, error: prepareError } = await admin.rpc("tovra_admin_prepare_invitation", {
    p_user: userId,
    p_email: email,
    p_role: role,
    p_person: personId,
    p_by: caller.id,
  });
  if (prepareError) {
    // An account made by this call that has no role yet must not stay behind.
    if ((await rolesOf(admin, userId)).length === 0) await admin.auth.admin.deleteUser(userId);
    if (prepareError.message === "protected") refuse(403, texts.protectedAccount);
    if (prepareError.message === "person has a login") refuse(409, texts.personTaken);
    if (prepareError.message === "unknown person") refuse(400, texts.unknownPerson);
    throw new Error(`prepare: ${prepareError.message}`);
  }
  return { id: userId, email, role, personId: person };
});
