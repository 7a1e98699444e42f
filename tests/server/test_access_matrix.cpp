// The access matrix: what each demo account may read, add, change, remove and call, written out
// as one table from the roles' rules and the access policies, and checked against the database.
//
// Each account signs in through the gateway; its access token's claims then run every attempt
// the way the REST service runs a request: in one transaction, in the API role, with
// request.jwt.claims set. The attempts run straight on the database rather than through the
// gateway because the local gateway serves only the client's reads and inserts, while a hosted
// REST service would also take updates and deletes to the same rules; because every attempt is
// rolled back, nothing the matrix tries stays behind; and because a repeatable-read snapshot
// lets the rows an account sees be compared exactly with the rows it should see, whatever other
// tests write meanwhile.

#include "server_fixture.h"
#include "tovra_test_accounts.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace ServerFixture;

namespace {

// The columns of the matrix. "anon" is no sign-in at all: the client key only.
const QStringList accounts{ u"owner"_s, u"accounts"_s, u"factory"_s, u"projects"_s, u"worker"_s, u"viewer"_s,
    u"norole"_s, u"disabled"_s, u"anon"_s };

// Cells. Reads: "all" rows, "own" rows (the account's own user id, or the person of its active
// link; none at all while any of its links is inactive), "scope" rows (of the projects granted
// to it), "none" (no row and no error) or "no" (refused). Everything else: "yes" (done) or "no"
// (refused with 42501: no privilege, a row policy, or the procedure's own check).
struct MatrixRow
{
    QString object;
    QString operation;
    QStringList cells; // in the order of `accounts`
};

// clang-format off
const QList<MatrixRow> matrix{
    //  object                               operation            owner    accounts factory  projects worker   viewer   norole   disabled anon
    {u"tovra_entities"_s,                  u"select"_s,         {u"all"_s, u"all"_s, u"all"_s, u"all"_s, u"all"_s, u"all"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_entities"_s,                  u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_customers"_s,                 u"select"_s,         {u"all"_s, u"all"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_customers"_s,                 u"insert"_s,         {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_projects"_s,                  u"select"_s,         {u"all"_s, u"all"_s, u"none"_s, u"scope"_s, u"none"_s, u"all"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_projects"_s,                  u"insert"_s,         {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_people"_s,                    u"select"_s,         {u"all"_s, u"all"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_people"_s,                    u"insert"_s,         {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // The national id is shown only to its person and the company owner, through the procedure.
    {u"tovra_people.national_id"_s,        u"select"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // The time of the last change and the day a person left: read wherever the row is.
    {u"tovra_people.updated_at"_s,         u"select"_s,         {u"all"_s, u"all"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_people.left_on"_s,            u"select"_s,         {u"all"_s, u"all"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_customers.updated_at"_s,      u"select"_s,         {u"all"_s, u"all"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_projects.updated_at"_s,       u"select"_s,         {u"all"_s, u"all"_s, u"none"_s, u"scope"_s, u"none"_s, u"all"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_person_pay_rates"_s,          u"select"_s,         {u"all"_s, u"all"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_person_pay_rates"_s,          u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_person_ledger"_s,             u"select"_s,         {u"all"_s, u"all"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_person_ledger"_s,             u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Posted pay runs: the office's; rates over time: the office's and each person's own.
    {u"tovra_pay_runs"_s,                  u"select"_s,         {u"all"_s, u"all"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_pay_runs"_s,                  u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_pay_rate_history"_s,          u"select"_s,         {u"all"_s, u"all"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_pay_rate_history"_s,          u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // The history of changes: the owner's, and the accounts manager's of money; nobody writes it.
    {u"tovra_history"_s,                   u"select"_s,         {u"all"_s, u"scope"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_history"_s,                   u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_acting_account"_s,            u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_record_history"_s,            u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Roles, links and grants: an account reads its own; only the owner reads everyone's.
    {u"tovra_access_roles"_s,              u"select"_s,         {u"all"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s,  u"own"_s,  u"no"_s}},
    {u"tovra_access_roles"_s,              u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_user_links"_s,                u"select"_s,         {u"all"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s,  u"own"_s,  u"no"_s}},
    {u"tovra_user_links"_s,                u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_entity_user_access"_s,        u"select"_s,         {u"all"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s,  u"own"_s,  u"no"_s}},
    {u"tovra_entity_user_access"_s,        u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_project_user_access"_s,       u"select"_s,         {u"all"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s,  u"own"_s,  u"no"_s}},
    {u"tovra_project_user_access"_s,       u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // How many times each account's access rows were written: each account reads its own.
    {u"tovra_access_changes"_s,            u"select"_s,         {u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s, u"own"_s,  u"own"_s,  u"no"_s}},
    {u"tovra_access_changes"_s,            u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Orders: read by every role but the worker, a project supervisor only its projects' ones;
    // added by the owner or a project supervisor for its project (the sample is project one).
    {u"tovra_manufacturing_orders"_s,      u"select"_s,         {u"all"_s, u"all"_s, u"all"_s, u"scope"_s, u"none"_s, u"all"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_manufacturing_orders"_s,      u"insert"_s,         {u"yes"_s, u"no"_s,  u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Assignments and day records: written only through the procedures below.
    {u"tovra_project_staff"_s,             u"select"_s,         {u"all"_s, u"all"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_project_staff"_s,             u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_attendance"_s,                u"select"_s,         {u"all"_s, u"all"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_attendance"_s,                u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_meter_work"_s,                u"select"_s,         {u"all"_s, u"all"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_meter_work"_s,                u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // The company's settings: every account that is not locked out reads them; none changes them.
    {u"tovra_company_settings"_s,          u"select"_s,         {u"all"_s, u"all"_s, u"all"_s, u"all"_s, u"all"_s, u"all"_s, u"all"_s,  u"none"_s, u"no"_s}},
    {u"tovra_company_settings"_s,          u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Acceptance: the owner for any factory, a factory supervisor for its own (factory one).
    {u"tovra_accept_manufacturing_order"_s, u"factory one"_s,   {u"yes"_s, u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Attendance and metre work: accounts admins at every site, supervisors at their own (the
    // project supervisor has project one, the factory supervisor factory one).
    {u"tovra_attendance_staff"_s,          u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_attendance_staff"_s,          u"factory one"_s,    {u"yes"_s, u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_attendance_list"_s,           u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_attendance_list"_s,           u"factory one"_s,    {u"yes"_s, u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_meter_work_list"_s,           u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_meter_work_list"_s,           u"factory one"_s,    {u"yes"_s, u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_save_attendance"_s,           u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_save_attendance"_s,           u"factory one"_s,    {u"yes"_s, u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_save_meter_work"_s,           u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_save_meter_work"_s,           u"factory one"_s,    {u"yes"_s, u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_attendance_staff"_s,          u"project one, a day"_s, {u"yes"_s, u"yes"_s, u"no"_s, u"yes"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s}},
    // Removing a day record: whoever may save the site's records.
    {u"tovra_delete_attendance"_s,         u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_delete_attendance"_s,         u"factory one"_s,    {u"yes"_s, u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_delete_meter_work"_s,         u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_delete_meter_work"_s,         u"factory one"_s,    {u"yes"_s, u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // A site's month, for its printed sheet: whoever reads the site's days.
    {u"tovra_attendance_month"_s,          u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_attendance_month"_s,          u"factory one"_s,    {u"yes"_s, u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // The dashboard's figures: any account that is not locked out asks; each gets its own sites'.
    {u"tovra_dashboard_figures"_s,         u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"no"_s,   u"no"_s}},
    // A project's staff: the office (the owner and the accounts manager), also for the projects of
    // a project supervisor, who may neither list the company's people nor move them.
    {u"tovra_project_staff_list"_s,        u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_project_staff_list"_s,        u"project three"_s,  {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_assignable_people"_s,         u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_assign_project_staff"_s,      u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_assign_project_staff"_s,      u"project three"_s,  {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_remove_project_staff"_s,      u"project one"_s,    {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Edits of customers, people and projects, and the duplicate check: the owner and the
    // accounts manager, who add them.
    {u"tovra_update_customer"_s,           u"call"_s,           {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_update_person"_s,             u"call"_s,           {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_update_project"_s,            u"call"_s,           {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_find_duplicate_people"_s,     u"call"_s,           {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // A national id: the owner's for anyone, everybody else only its own person's (an account
    // without an active person asks for another one's).
    {u"tovra_person_national_id"_s,        u"own person"_s,     {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_person_national_id"_s,        u"another person"_s, {u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Steps of the procedures above, never called on their own.
    {u"tovra_require_site"_s,              u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_site_staff"_s,                u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_check_day_record"_s,          u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_require_accounts_admin"_s,    u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_ascii_digits"_s,              u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // The access rules' questions about the caller itself: any signed-in account's statements ask
    // them (the policies do), from tovra_private, which the REST service does not expose.
    {u"tovra_link_blocked"_s,              u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_link_active"_s,               u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_has_role"_s,                  u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_has_any_role"_s,              u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_is_owner"_s,                  u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_is_accounts_admin"_s,         u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_is_viewer"_s,                 u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_project_in_scope"_s,          u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_factory_in_scope"_s,          u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_is_my_person"_s,              u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_my_person_ids"_s,             u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_my_project_ids"_s,            u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_session_live"_s,              u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    // An invited person names themselves: any signed-in account may call it; it changes only a
    // person made for its own invitation.
    {u"tovra_complete_invitation"_s,       u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    // The owner's account functions write through these with the service role; no account may.
    {u"tovra_admin_prepare_invitation"_s,  u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_admin_set_access"_s,          u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // A pure check of a value, the order lines' constraint, evaluated as the inserting account:
    // executable by signed-in accounts, out of the API's reach like every helper of tovra_private.
    {u"tovra_order_lines_valid"_s,         u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    // The projects of the orders an account reads (what they are is checked in
    // server.test_access_and_orders): any signed-in account may ask.
    {u"tovra_order_projects"_s,            u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    // The digest of the lists an account reads (row security filters it as their reads are
    // filtered): any signed-in account may ask.
    {u"tovra_workspace_digest"_s,          u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_order_projects_digest"_s,     u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    // The company's day, for the attendance procedures; no account calls it.
    {u"tovra_company_today"_s,             u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // The bounds of order lines, run by the table's trigger; no account calls it.
    {u"tovra_order_lines_within_bounds"_s, u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // The time of a row's last change, moved by the tables' trigger; no account calls it.
    {u"tovra_touch_updated_at"_s,          u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // The count of access changes, moved by the access tables' triggers; no account calls it.
    {u"tovra_count_access_change"_s,       u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_check_record_removal"_s,      u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Steps and triggers of the closed-project and project-staff rules, and the project code.
    {u"tovra_require_open_project"_s,      u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_refuse_order_of_closed_project"_s, u"call"_s,      {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_require_project_staff_office"_s, u"call"_s,        {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_project_code"_s,              u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Money: the office records entries, sets rates, computes and posts pay runs; every account
    // may ask for the sign of each entry type.
    {u"tovra_record_ledger_entry"_s,       u"call"_s,           {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_set_pay_rate"_s,              u"call"_s,           {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_pay_run"_s,                   u"call"_s,           {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_pay_run_days"_s,              u"call"_s,           {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_post_pay_run"_s,              u"call"_s,           {u"yes"_s, u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_ledger_signs"_s,              u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_ledger_sign"_s,               u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    // The program's rules as the server declares them: any signed-in account may read them.
    {u"tovra_rules"_s,                     u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    // The REST service's check before every request (the oldest program that may write): every
    // caller runs it, anon included; a version is compared by a step no account calls.
    {u"tovra_check_program_version"_s,     u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"yes"_s}},
    {u"tovra_version_parts"_s,             u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_note_within_limit"_s,         u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_phone_digits"_s,              u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Steps and triggers of the money rules; no account calls them.
    {u"tovra_ledger_append_only"_s,        u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_first_pay_rate"_s,            u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_require_open_day"_s,          u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_pay_lines"_s,                 u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_require_pay_run"_s,           u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // Orders after acceptance: the goods of an order are read by the office, the viewer, the
    // project's supervisor and the accepting factory; nobody writes them but the moves below.
    {u"tovra_order_deliveries"_s,          u"select"_s,         {u"all"_s, u"all"_s, u"scope"_s, u"scope"_s, u"none"_s, u"all"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_order_deliveries"_s,          u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_order_events"_s,              u"select"_s,         {u"all"_s, u"all"_s, u"scope"_s, u"scope"_s, u"none"_s, u"all"_s, u"none"_s, u"none"_s, u"no"_s}},
    {u"tovra_order_events"_s,              u"insert"_s,         {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // The moves: the accepting factory (factory one) makes ready and sends, the project's
    // supervisor receives, the owner also cancels and closes (the sample pending order is the
    // owner's own; server.test_goods holds every stage).
    {u"tovra_order_ready"_s,               u"factory one"_s,    {u"yes"_s, u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_record_delivery"_s,           u"factory one"_s,    {u"yes"_s, u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_record_receipt"_s,            u"project one"_s,    {u"yes"_s, u"no"_s,  u"no"_s,  u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_cancel_order"_s,              u"call"_s,           {u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_close_order"_s,               u"call"_s,           {u"yes"_s, u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    // The orders whose goods an account follows, for the policies above: any signed-in account.
    {u"tovra_my_goods_order_ids"_s,        u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    // Steps and triggers of the moves; no account calls them.
    {u"tovra_account_label"_s,            u"call"_s,           {u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s}},
    {u"tovra_order_event"_s,              u"call"_s,           {u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s}},
    {u"tovra_order_for_move"_s,           u"call"_s,           {u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s}},
    {u"tovra_require_stage"_s,            u"call"_s,           {u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s}},
    {u"tovra_order_reason"_s,             u"call"_s,           {u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s}},
    {u"tovra_piece_counts"_s,             u"call"_s,           {u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s}},
    {u"tovra_order_progress"_s,           u"call"_s,           {u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s}},
    {u"tovra_order_stage_of_acceptance"_s,  u"call"_s,           {u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s, u"no"_s}},
    // The questions of the photo bucket's policies (server.test_photos holds who sees and adds
    // which photo): any signed-in account's statements on storage.objects ask them.
    {u"tovra_photo_parts"_s,               u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_photo_readable"_s,            u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    {u"tovra_photo_addable"_s,             u"call"_s,           {u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s, u"yes"_s,  u"yes"_s,  u"no"_s}},
    // The owner's functions end a disabled account's sessions and check an invited address with
    // the service role; no account may.
    {u"tovra_admin_end_sessions"_s,        u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
    {u"tovra_admin_invitation_refusal"_s,  u"call"_s,           {u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,  u"no"_s,   u"no"_s,   u"no"_s}},
};
// clang-format on

// No table may be changed or emptied by any account: updates and deletes are refused whole.
const QString neverChanged = u"no"_s;

// How a table's rows are named, which rows are an account's own or in its scope, and the row
// an account would add. {uid} is the account, {person} a person without pay rate or link.
struct TableRules
{
    QString key;
    QString own;
    QString scope;
    QString insert;
    QString update;
};

const QString ownPersons
    = u"(select l.person_id from public.tovra_user_links l where l.user_id = {uid} and l.is_active "
      u"and not exists (select 1 from public.tovra_user_links b where b.user_id = {uid} "
      u"and not b.is_active))"_s;
const QString grantedProjects
    = u"(select g.project_id from public.tovra_project_user_access g where g.user_id = {uid})"_s;

// The orders whose goods an account follows: its projects' and those its factories accepted.
const QString goodsOrders = u"(select o.id from public.tovra_manufacturing_orders o where o.project_id in "_s
    + grantedProjects
    + u" or o.factory_entity_id in (select a.entity_id from public.tovra_entity_user_access a "
      u"where a.user_id = {uid}))"_s;

const QHash<QString, TableRules> tables{
    { u"tovra_entities"_s,
        { u"id::text"_s, {}, {},
            u"insert into public.tovra_entities (code, name, entity_type) values ('MX-' || gen_random_uuid(), 'موقع', 'office')"_s,
            u"name = name"_s } },
    { u"tovra_customers"_s,
        { u"id::text"_s, {}, {},
            u"insert into public.tovra_customers (customer_code, customer_name, customer_type) "
            u"values ('MX-' || gen_random_uuid(), 'عميل المصفوفة', 'external')"_s,
            u"customer_name = customer_name"_s } },
    { u"tovra_projects"_s,
        { u"id::text"_s, {}, u"id in "_s + grantedProjects,
            u"insert into public.tovra_projects (name, address, created_by) values ('مشروع المصفوفة', '', {uid})"_s,
            u"name = name"_s } },
    { u"tovra_people"_s,
        { u"id::text"_s, u"id in "_s + ownPersons, {},
            u"insert into public.tovra_people (person_code, full_name, short_name, wage_type) "
            u"values ('MX-' || gen_random_uuid(), 'شخص المصفوفة', 'المصفوفة', 'daily')"_s,
            u"full_name = full_name"_s } },
    { u"tovra_person_pay_rates"_s,
        { u"id::text"_s, u"person_id in "_s + ownPersons, {},
            u"insert into public.tovra_person_pay_rates (person_id, rate) values ({person}, 100)"_s,
            u"rate = rate"_s } },
    { u"tovra_person_ledger"_s,
        { u"id::text"_s, u"person_id in "_s + ownPersons, {},
            u"insert into public.tovra_person_ledger (person_id, entry_type, amount) values ({person}, 'earning', 10)"_s,
            u"amount = amount"_s } },
    { u"tovra_access_roles"_s,
        { u"id::text"_s, u"user_id = {uid}"_s, {},
            u"insert into public.tovra_access_roles (user_id, role) values ({uid}, 'owner')"_s,
            u"role = role"_s } },
    { u"tovra_user_links"_s,
        { u"id::text"_s, u"user_id = {uid}"_s, {},
            u"insert into public.tovra_user_links (user_id, person_id, is_active) values ({uid}, {person}, true)"_s,
            u"is_active = true"_s } },
    { u"tovra_entity_user_access"_s,
        { u"user_id::text || '/' || entity_id::text"_s, u"user_id = {uid}"_s, {},
            u"insert into public.tovra_entity_user_access (user_id, entity_id) values ({uid}, {factoryTwo})"_s,
            u"entity_id = entity_id"_s } },
    { u"tovra_project_user_access"_s,
        { u"user_id::text || '/' || project_id::text"_s, u"user_id = {uid}"_s, {},
            u"insert into public.tovra_project_user_access (user_id, project_id) values ({uid}, {projectThree})"_s,
            u"project_id = project_id"_s } },
    { u"tovra_pay_runs"_s,
        { u"id::text"_s, {}, {},
            u"insert into public.tovra_pay_runs (id, period_from, period_to, total, entries) "
            u"values (gen_random_uuid(), current_date, current_date, 0, 0)"_s,
            u"total = total"_s } },
    { u"tovra_pay_rate_history"_s,
        { u"id::text"_s, u"person_id in "_s + ownPersons, {},
            u"insert into public.tovra_pay_rate_history (person_id, rate, effective_from) values ({person}, 1, current_date)"_s,
            u"rate = rate"_s } },
    { u"tovra_history"_s,
        { u"id::text"_s, {},
            u"table_name in ('tovra_person_ledger', 'tovra_pay_runs', 'tovra_pay_rate_history', "
            u"'tovra_person_pay_rates')"_s,
            u"insert into public.tovra_history (table_name, row_key, action, changes) "
            u"values ('tovra_customers', 'x', 'insert', '{}')"_s,
            u"via = via"_s } },
    { u"tovra_access_changes"_s,
        { u"user_id::text"_s, u"user_id = {uid}"_s, {},
            u"insert into public.tovra_access_changes (user_id, changes) values (gen_random_uuid(), 1)"_s,
            u"changes = changes"_s } },
    { u"tovra_manufacturing_orders"_s,
        { u"id::text"_s, {}, u"project_id in "_s + grantedProjects,
            u"insert into public.tovra_manufacturing_orders (id, created_by, project_id, priority, lines) "
            u"values (gen_random_uuid(), {uid}, {projectOne}, 'normal', "
            u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":10.0,\"width_cm\":10.0,\"qty\":1}]')"_s,
            u"status = status"_s } },
    { u"tovra_order_deliveries"_s,
        { u"id::text"_s, {}, u"order_id in "_s + goodsOrders,
            u"insert into public.tovra_order_deliveries (id, order_id, delivery_no, pieces, sent_by) "
            u"values (gen_random_uuid(), {order}, 9, '[1]', {uid})"_s,
            u"note = note"_s } },
    { u"tovra_order_events"_s,
        { u"id::text"_s, {}, u"order_id in "_s + goodsOrders,
            u"insert into public.tovra_order_events (order_id, kind) values ({order}, 'ready')"_s,
            u"reason = reason"_s } },
    { u"tovra_project_staff"_s,
        { u"project_id::text || '/' || person_id::text"_s, {}, {},
            u"insert into public.tovra_project_staff (project_id, person_id) values ({projectOne}, {person})"_s,
            u"person_id = person_id"_s } },
    { u"tovra_attendance"_s,
        { u"id::text"_s, {}, {},
            u"insert into public.tovra_attendance (person_id, day, project_id, state, shift_units) "
            u"values ({person}, current_date, {projectOne}, 'present', 1)"_s,
            u"note = note"_s } },
    { u"tovra_company_settings"_s,
        { u"id::text"_s, {}, {}, u"insert into public.tovra_company_settings default values"_s,
            u"time_zone = time_zone"_s } },
    { u"tovra_meter_work"_s,
        { u"id::text"_s, {}, {},
            u"insert into public.tovra_meter_work (person_id, day, project_id, completed_meters) "
            u"values ({person}, current_date, {projectOne}, 5)"_s,
            u"note = note"_s } },
};

// The call of each procedure row. {daily} and {meter} are staff of project one and of factory
// one, {order} a pending order, {ownPerson} the account's active person (else {otherPerson}).
const QHash<QString, QString> calls{
    { u"tovra_accept_manufacturing_order/factory one"_s,
        u"select public.tovra_accept_manufacturing_order({order}, {factoryOne})"_s },
    { u"tovra_attendance_staff/project one"_s,
        u"select public.tovra_attendance_staff({projectOne}, null)"_s },
    { u"tovra_attendance_staff/factory one"_s,
        u"select public.tovra_attendance_staff(null, {factoryOne})"_s },
    { u"tovra_attendance_list/project one"_s,
        u"select public.tovra_attendance_list({projectOne}, null, current_date)"_s },
    { u"tovra_attendance_list/factory one"_s,
        u"select public.tovra_attendance_list(null, {factoryOne}, current_date)"_s },
    { u"tovra_meter_work_list/project one"_s,
        u"select public.tovra_meter_work_list({projectOne}, null, current_date)"_s },
    { u"tovra_meter_work_list/factory one"_s,
        u"select public.tovra_meter_work_list(null, {factoryOne}, current_date)"_s },
    { u"tovra_save_attendance/project one"_s,
        u"select public.tovra_save_attendance({daily}, current_date, {projectOne}, null, 'present', 1, null, '')"_s },
    { u"tovra_save_attendance/factory one"_s,
        u"select public.tovra_save_attendance({daily}, current_date, null, {factoryOne}, 'half', 0.5, null, '')"_s },
    { u"tovra_save_meter_work/project one"_s,
        u"select public.tovra_save_meter_work({meter}, current_date, {projectOne}, null, 4.5, '')"_s },
    { u"tovra_save_meter_work/factory one"_s,
        u"select public.tovra_save_meter_work({meter}, current_date, null, {factoryOne}, 3, '')"_s },
    { u"tovra_attendance_staff/project one, a day"_s,
        u"select public.tovra_attendance_staff({projectOne}, null, current_date - 1)"_s },
    { u"tovra_delete_attendance/project one"_s,
        u"select public.tovra_delete_attendance({attendanceProject})"_s },
    { u"tovra_delete_attendance/factory one"_s,
        u"select public.tovra_delete_attendance({attendanceFactory})"_s },
    { u"tovra_delete_meter_work/project one"_s, u"select public.tovra_delete_meter_work({meterProject})"_s },
    { u"tovra_delete_meter_work/factory one"_s, u"select public.tovra_delete_meter_work({meterFactory})"_s },
    { u"tovra_attendance_month/project one"_s,
        u"select public.tovra_attendance_month({projectOne}, null, current_date)"_s },
    { u"tovra_attendance_month/factory one"_s,
        u"select public.tovra_attendance_month(null, {factoryOne}, current_date)"_s },
    { u"tovra_dashboard_figures/call"_s, u"select public.tovra_dashboard_figures()"_s },
    { u"tovra_project_staff_list/project one"_s, u"select public.tovra_project_staff_list({projectOne})"_s },
    { u"tovra_project_staff_list/project three"_s,
        u"select public.tovra_project_staff_list({projectThree})"_s },
    { u"tovra_assignable_people/project one"_s, u"select public.tovra_assignable_people({projectOne})"_s },
    { u"tovra_assign_project_staff/project one"_s,
        u"select public.tovra_assign_project_staff({projectOne}, array[{person}])"_s },
    { u"tovra_assign_project_staff/project three"_s,
        u"select public.tovra_assign_project_staff({projectThree}, array[{person}])"_s },
    { u"tovra_remove_project_staff/project one"_s,
        u"select public.tovra_remove_project_staff({projectOne}, {daily})"_s },
    { u"tovra_update_customer/call"_s,
        u"select public.tovra_update_customer({customer}, '2025-01-01T00:00:00Z', 'عميل المصفوفة', "
        u"'external', "
        u"null, null)"_s },
    { u"tovra_update_person/call"_s,
        u"select public.tovra_update_person({person}, '2025-01-01T00:00:00Z', 'عامل المصفوفة', 'المصفوفة', "
        u"null, "
        u"null, {factoryOne}, 'monthly', null)"_s },
    { u"tovra_update_project/call"_s,
        u"select public.tovra_update_project({project}, '2025-01-01T00:00:00Z', 'مشروع المصفوفة', '', "
        u"'active', "
        u"null)"_s },
    { u"tovra_find_duplicate_people/call"_s,
        u"select count(*) from public.tovra_find_duplicate_people('عامل المصفوفة', null, null)"_s },
    { u"tovra_require_accounts_admin/call"_s, u"select tovra_private.tovra_require_accounts_admin()"_s },
    { u"tovra_ascii_digits/call"_s, u"select tovra_private.tovra_ascii_digits('٠١٢')"_s },
    { u"tovra_touch_updated_at/call"_s, u"select tovra_private.tovra_touch_updated_at()"_s },
    { u"tovra_count_access_change/call"_s, u"select tovra_private.tovra_count_access_change()"_s },
    { u"tovra_check_record_removal/call"_s,
        u"select tovra_private.tovra_check_record_removal({projectOne}, null, current_date)"_s },
    { u"tovra_person_national_id/own person"_s, u"select public.tovra_person_national_id({ownPerson})"_s },
    { u"tovra_person_national_id/another person"_s,
        u"select public.tovra_person_national_id({otherPerson})"_s },
    { u"tovra_require_site/call"_s, u"select tovra_private.tovra_require_site({projectOne}, null)"_s },
    { u"tovra_site_staff/call"_s, u"select * from tovra_private.tovra_site_staff({projectOne}, null)"_s },
    { u"tovra_check_day_record/call"_s,
        u"select tovra_private.tovra_check_day_record({daily}, current_date, {projectOne}, null)"_s },
    { u"tovra_link_blocked/call"_s, u"select tovra_private.tovra_link_blocked()"_s },
    { u"tovra_link_active/call"_s, u"select tovra_private.tovra_link_active()"_s },
    { u"tovra_has_role/call"_s, u"select tovra_private.tovra_has_role('owner')"_s },
    { u"tovra_has_any_role/call"_s, u"select tovra_private.tovra_has_any_role()"_s },
    { u"tovra_is_owner/call"_s, u"select public.tovra_is_owner()"_s },
    { u"tovra_is_accounts_admin/call"_s, u"select tovra_private.tovra_is_accounts_admin()"_s },
    { u"tovra_is_viewer/call"_s, u"select tovra_private.tovra_is_viewer()"_s },
    { u"tovra_project_in_scope/call"_s, u"select tovra_private.tovra_project_in_scope({projectOne})"_s },
    { u"tovra_factory_in_scope/call"_s, u"select tovra_private.tovra_factory_in_scope({factoryOne})"_s },
    { u"tovra_is_my_person/call"_s, u"select tovra_private.tovra_is_my_person({person})"_s },
    { u"tovra_my_person_ids/call"_s, u"select * from tovra_private.tovra_my_person_ids()"_s },
    { u"tovra_my_project_ids/call"_s, u"select * from tovra_private.tovra_my_project_ids()"_s },
    { u"tovra_order_lines_valid/call"_s, u"select tovra_private.tovra_order_lines_valid('[]')"_s },
    { u"tovra_session_live/call"_s, u"select tovra_private.tovra_session_live()"_s },
    { u"tovra_company_today/call"_s, u"select tovra_private.tovra_company_today()"_s },
    { u"tovra_order_projects/call"_s, u"select count(*) from public.tovra_order_projects()"_s },
    { u"tovra_workspace_digest/call"_s, u"select public.tovra_workspace_digest()"_s },
    { u"tovra_order_projects_digest/call"_s, u"select tovra_private.tovra_order_projects_digest()"_s },
    { u"tovra_order_lines_within_bounds/call"_s,
        u"select tovra_private.tovra_order_lines_within_bounds()"_s },
    { u"tovra_complete_invitation/call"_s, u"select public.tovra_complete_invitation('اسم للاختبار')"_s },
    { u"tovra_admin_prepare_invitation/call"_s,
        u"select public.tovra_admin_prepare_invitation({person}, 'someone@example.com', 'viewer', null)"_s },
    { u"tovra_admin_set_access/call"_s,
        u"select public.tovra_admin_set_access({person}, 'viewer', '[]', '[]')"_s },
    { u"tovra_require_open_project/call"_s,
        u"select tovra_private.tovra_require_open_project({projectOne})"_s },
    { u"tovra_refuse_order_of_closed_project/call"_s,
        u"select tovra_private.tovra_refuse_order_of_closed_project()"_s },
    { u"tovra_require_project_staff_office/call"_s,
        u"select tovra_private.tovra_require_project_staff_office({projectOne})"_s },
    { u"tovra_project_code/call"_s, u"select tovra_private.tovra_project_code()"_s },
    { u"tovra_record_ledger_entry/call"_s,
        u"select public.tovra_record_ledger_entry(gen_random_uuid(), {person}, 'payment', 10, current_date, 'مصفوفة')"_s },
    { u"tovra_set_pay_rate/call"_s, u"select public.tovra_set_pay_rate({person}, 100, current_date)"_s },
    { u"tovra_pay_run/call"_s,
        u"select public.tovra_pay_run(current_date, current_date, null, {factoryOne})"_s },
    { u"tovra_pay_run_days/call"_s,
        u"select public.tovra_pay_run_days(current_date, current_date, null, {factoryOne}, {person})"_s },
    { u"tovra_post_pay_run/call"_s,
        u"select public.tovra_post_pay_run(gen_random_uuid(), current_date + 400, current_date + 400, "
        u"{projectOne}, null, 0)"_s },
    { u"tovra_order_ready/factory one"_s, u"select public.tovra_order_ready({acceptedOrder})"_s },
    { u"tovra_record_delivery/factory one"_s,
        u"select public.tovra_record_delivery(gen_random_uuid(), {readyOrder}, '[1]', '', '')"_s },
    { u"tovra_record_receipt/project one"_s,
        u"select public.tovra_record_receipt({openDelivery}, '[1]', '[0]', '')"_s },
    { u"tovra_cancel_order/call"_s, u"select public.tovra_cancel_order({order}, 'خطأ')"_s },
    { u"tovra_close_order/call"_s, u"select public.tovra_close_order({dispatchedOrder}, 'ناقص')"_s },
    { u"tovra_my_goods_order_ids/call"_s,
        u"select count(*) from tovra_private.tovra_my_goods_order_ids()"_s },
    { u"tovra_account_label/call"_s, u"select tovra_private.tovra_account_label({uid})"_s },
    { u"tovra_order_event/call"_s, u"select tovra_private.tovra_order_event({order}, 'ready')"_s },
    { u"tovra_order_for_move/call"_s, u"select (tovra_private.tovra_order_for_move({order})).id"_s },
    { u"tovra_require_stage/call"_s,
        u"select tovra_private.tovra_require_stage(o, array['pending']) from "
        u"public.tovra_manufacturing_orders o "
        u"where o.id = {order}"_s },
    { u"tovra_order_reason/call"_s, u"select tovra_private.tovra_order_reason('x')"_s },
    { u"tovra_piece_counts/call"_s, u"select tovra_private.tovra_piece_counts('[1]', 1)"_s },
    { u"tovra_order_progress/call"_s, u"select tovra_private.tovra_order_progress({order})"_s },
    { u"tovra_order_stage_of_acceptance/call"_s,
        u"select tovra_private.tovra_order_stage_of_acceptance()"_s },
    { u"tovra_ledger_signs/call"_s, u"select public.tovra_ledger_signs()"_s },
    { u"tovra_rules/call"_s, u"select public.tovra_rules()"_s },
    { u"tovra_check_program_version/call"_s, u"select tovra_request.tovra_check_program_version()"_s },
    { u"tovra_version_parts/call"_s, u"select tovra_private.tovra_version_parts('1.2.3')"_s },
    { u"tovra_record_history/call"_s, u"select tovra_private.tovra_record_history()"_s },
    { u"tovra_acting_account/call"_s, u"select tovra_private.tovra_acting_account()"_s },
    { u"tovra_note_within_limit/call"_s, u"select tovra_private.tovra_note_within_limit()"_s },
    { u"tovra_phone_digits/call"_s, u"select tovra_private.tovra_phone_digits('0100')"_s },
    { u"tovra_ledger_sign/call"_s, u"select tovra_private.tovra_ledger_sign('payment')"_s },
    { u"tovra_ledger_append_only/call"_s, u"select tovra_private.tovra_ledger_append_only()"_s },
    { u"tovra_first_pay_rate/call"_s, u"select tovra_private.tovra_first_pay_rate()"_s },
    { u"tovra_require_open_day/call"_s,
        u"select tovra_private.tovra_require_open_day(current_date, null, {factoryOne})"_s },
    { u"tovra_pay_lines/call"_s,
        u"select count(*) from tovra_private.tovra_pay_lines(current_date, current_date, null, null)"_s },
    { u"tovra_require_pay_run/call"_s,
        u"select tovra_private.tovra_require_pay_run(current_date, current_date, null, null)"_s },
    { u"tovra_photo_parts/call"_s, u"select count(*) from tovra_private.tovra_photo_parts('orders/x')"_s },
    { u"tovra_photo_readable/call"_s, u"select tovra_private.tovra_photo_readable('orders/x')"_s },
    { u"tovra_photo_addable/call"_s, u"select tovra_private.tovra_photo_addable('orders/x')"_s },
    { u"tovra_admin_end_sessions/call"_s, u"select public.tovra_admin_end_sessions({uid})"_s },
    { u"tovra_admin_invitation_refusal/call"_s,
        u"select public.tovra_admin_invitation_refusal('owner@tovra.local')"_s },
};

const QString otherPerson = u"d0000000-0000-4000-8000-000000000003"_s; // has a national id; nobody's link

QSqlDatabase database()
{
    return TovraTestAccounts::database(u"tovra-access-matrix"_s);
}

// The outcome of one statement: its first value, or the SQLSTATE it failed with.
struct Outcome
{
    bool ok = false;
    QString sqlstate;
    QString message;
    QVariant value;
};

// One attempt: a repeatable-read transaction that is always rolled back.
class Attempt
{
public:
    explicit Attempt(QHash<QString, QString> names) : _db(database()), _names(std::move(names))
    {
        if (!_db.transaction())
            qFatal("cannot begin: %s", qPrintable(_db.lastError().text()));
        run(u"set transaction isolation level repeatable read"_s);
    }
    ~Attempt() { _db.rollback(); }
    Attempt(const Attempt &) = delete;
    Attempt &operator=(const Attempt &) = delete;

    void name(const QString &key, const QString &value) { _names.insert(key, value); }

    // {name} placeholders become bound uuid values; nothing else is spliced into the text.
    Outcome run(const QString &statement)
    {
        static const QRegularExpression placeholder(u"\\{([A-Za-z]+)\\}"_s);
        QString text;
        QVariantList values;
        qsizetype copied = 0;
        for (const QRegularExpressionMatch &match : placeholder.globalMatch(statement)) {
            const QString key = match.captured(1);
            if (!_names.contains(key))
                qFatal("no value for {%s}", qPrintable(key));
            const QString value = _names.value(key);
            values.append(value.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value));
            text += statement.mid(copied, match.capturedStart() - copied) + u"cast(? as uuid)"_s;
            copied = match.capturedEnd();
        }
        text += statement.mid(copied);
        QSqlQuery query(_db);
        Outcome outcome;
        const bool prepared = values.isEmpty() || query.prepare(text);
        for (const QVariant &value : std::as_const(values))
            query.addBindValue(value);
        outcome.ok = prepared && (values.isEmpty() ? query.exec(text) : query.exec());
        if (!outcome.ok) {
            outcome.sqlstate = query.lastError().nativeErrorCode();
            outcome.message = query.lastError().databaseText();
        } else if (query.next()) {
            outcome.value = query.value(0);
        }
        return outcome;
    }

    QVariant admin(const QString &statement)
    {
        const Outcome outcome = run(statement);
        if (!outcome.ok)
            qFatal("%s failed: %s", qPrintable(statement), qPrintable(outcome.message));
        return outcome.value;
    }

    // From here on the transaction is the account's request.
    void enter(const QString &role, const QJsonObject &claims)
    {
        admin(role == u"anon"_s ? u"set local role anon"_s : u"set local role authenticated"_s);
        QSqlQuery query(_db);
        query.prepare(u"select set_config('request.jwt.claims', ?, true)"_s);
        query.addBindValue(QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact)));
        if (!query.exec())
            qFatal("cannot set the claims: %s", qPrintable(query.lastError().text()));
    }

private:
    QSqlDatabase _db;
    QHash<QString, QString> _names;
};

} // namespace

class TestAccessMatrix : public QObject
{
    Q_OBJECT

private:
    QHash<QString, QJsonObject> _claims; // per account, from its own sign-in

    QHash<QString, QString> namesFor(const QString &account) const
    {
        return {
            { u"uid"_s, _claims.value(account).value(u"sub"_s).toString() },
            { u"projectOne"_s, projectOne },
            { u"projectThree"_s, projectThree },
            { u"factoryOne"_s, factoryOne },
            { u"factoryTwo"_s, factoryTwo },
            { u"otherPerson"_s, otherPerson },
        };
    }

    // Rows for a person without pay rate or link (who leaves in a month), a daily and a metre
    // worker of project one and factory one, a day record of each kind at both sites, a pending
    // order, and a customer, a project and the people last changed at a time the edit calls name,
    // made as administrator inside the attempt.
    static void prepare(Attempt &attempt)
    {
        const QString changed = u"'2025-01-01T00:00:00Z'"_s;
        auto person = [&attempt, &changed](const QString &wage, const QString &leftOn) {
            return attempt
                .admin(u"insert into public.tovra_people (person_code, full_name, short_name, wage_type, "
                       u"home_entity_id, left_on, updated_at) "
                       u"values ('MX-' || gen_random_uuid(), 'عامل المصفوفة', 'المصفوفة', '%1', "
                       u"{factoryOne}, %2, %3) "
                       u"returning id::text"_s.arg(wage, leftOn, changed))
                .toString();
        };
        attempt.name(u"person"_s, person(u"monthly"_s, u"current_date + 30"_s));
        attempt.name(u"daily"_s, person(u"daily"_s, u"null"_s));
        attempt.name(u"meter"_s, person(u"meter"_s, u"null"_s));
        attempt.admin(
            u"insert into public.tovra_project_staff (project_id, person_id) values ({projectOne}, {daily}), "
            u"({projectOne}, {meter})"_s);
        const auto record = [&attempt](const QString &table, const QString &who, const QString &site,
                                const QString &columns, const QString &values) {
            return attempt
                .admin(u"insert into public.%1 (person_id, day, %2, %3) values (%4, current_date, %5, %6) "
                       u"returning id::text"_s.arg(table,
                           site == u"{projectOne}"_s ? u"project_id"_s : u"entity_id"_s, columns, who, site,
                           values))
                .toString();
        };
        attempt.name(u"attendanceProject"_s,
            record(u"tovra_attendance"_s, u"{person}"_s, u"{projectOne}"_s, u"state"_s, u"'present'"_s));
        attempt.name(u"attendanceFactory"_s,
            record(u"tovra_attendance"_s, u"{person}"_s, u"{factoryOne}"_s, u"state"_s, u"'present'"_s));
        attempt.name(u"meterProject"_s,
            record(u"tovra_meter_work"_s, u"{meter}"_s, u"{projectOne}"_s, u"completed_meters"_s, u"2"_s));
        attempt.name(u"meterFactory"_s,
            record(u"tovra_meter_work"_s, u"{meter}"_s, u"{factoryOne}"_s, u"completed_meters"_s, u"2"_s));
        attempt.name(u"customer"_s,
            attempt
                .admin(u"insert into public.tovra_customers (customer_code, customer_name, updated_at) "
                       u"values ('MX-' || gen_random_uuid(), 'عميل المصفوفة', %1) returning id::text"_s.arg(
                           changed))
                .toString());
        attempt.name(u"project"_s,
            attempt
                .admin(u"insert into public.tovra_projects (name, updated_at) values ('مشروع المصفوفة', %1) "
                       u"returning id::text"_s.arg(changed))
                .toString());
        attempt.name(u"order"_s,
            attempt
                .admin(
                    u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines) values "
                    u"({projectOne}, 'a0000000-0000-4000-8000-000000000001', "
                    u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":10.0,\"width_cm\":10.0,\"qty\":"
                    u"1}]') "
                    u"returning id::text"_s)
                .toString());
        // Accepted orders of project one at factory one: in production, ready, and dispatched with
        // a load whose receipt is not recorded.
        const auto accepted = [&attempt](const QString &stage) {
            return attempt
                .admin(
                    u"insert into public.tovra_manufacturing_orders (project_id, created_by, lines, status, "
                    u"factory_entity_id, accepted_at, stage) values ({projectOne}, "
                    u"'a0000000-0000-4000-8000-000000000004', "
                    u"'[{\"stone\":\"رخام\",\"finish\":\"لامع\",\"length_cm\":10.0,\"width_cm\":10.0,"
                    u"\"qty\":5}]', 'accepted', {factoryOne}, now(), '%1') returning id::text"_s.arg(stage))
                .toString();
        };
        attempt.name(u"acceptedOrder"_s, accepted(u"in_production"_s));
        attempt.name(u"readyOrder"_s, accepted(u"ready"_s));
        attempt.name(u"dispatchedOrder"_s, accepted(u"dispatched"_s));
        attempt.name(u"openDelivery"_s,
            attempt
                .admin(
                    u"insert into public.tovra_order_deliveries (id, order_id, delivery_no, pieces, sent_by) "
                    u"values (gen_random_uuid(), {dispatchedOrder}, 1, '[1]', "
                    u"'a0000000-0000-4000-8000-000000000003') returning id::text"_s)
                .toString());
        const QVariant own = attempt.admin(
            u"select min(person_id::text) from public.tovra_user_links l where user_id = {uid} "
            u"and is_active and not exists (select 1 from public.tovra_user_links b "
            u"where b.user_id = {uid} and not b.is_active)"_s);
        attempt.name(u"ownPerson"_s, own.isNull() ? otherPerson : own.toString());
    }

private slots:
    void initTestCase()
    {
        requireBackend();
        for (const QString &account : accounts) {
            if (account == u"anon"_s) {
                _claims.insert(account, { { u"role"_s, u"anon"_s } });
                continue;
            }
            const QString accessToken = token(account);
            QVERIFY2(!accessToken.isEmpty(), qPrintable(account));
            _claims.insert(account, claimsOf(accessToken));
        }
    }

    // The matrix names every table and every procedure of the public schema and of the internal
    // helpers' schema, and every table holds rows, so that "none" and "all" differ.
    void matrixIsComplete()
    {
        QSet<QString> named;
        for (const MatrixRow &row : matrix) {
            QVERIFY2(row.cells.size() == accounts.size(), qPrintable(row.object + u' ' + row.operation));
            named.insert(row.object.section(u'.', 0, 0));
        }
        QSqlQuery query(database());
        QVERIFY(
            query.exec(u"select c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                       u"where n.nspname = 'public' and c.relkind in ('r', 'p', 'v', 'm') "
                       u"union select p.proname from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
                       // Procedures named tovra_test_ are fixtures other tests make while this one runs.
                       u"where n.nspname in ('public', 'tovra_private', 'tovra_request') "
                       u"and p.proname not like 'tovra\\_test\\_%'"_s));
        QStringList missing;
        while (query.next())
            if (!named.contains(query.value(0).toString()))
                missing.append(query.value(0).toString());
        QVERIFY2(missing.isEmpty(), qPrintable(u"not in the matrix: "_s + missing.join(u", "_s)));
        for (auto it = tables.cbegin(); it != tables.cend(); ++it)
            QVERIFY2(sql(u"select count(*) > 0 from public."_s + it.key()).toBool(), qPrintable(it.key()));
    }

    void cell_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("expected");
        for (const MatrixRow &row : matrix) {
            for (qsizetype i = 0; i < accounts.size(); ++i) {
                const QString name = row.object + u' ' + row.operation + u" as "_s + accounts[i];
                QTest::newRow(qPrintable(name)) << row.object << row.operation << accounts[i] << row.cells[i];
            }
            // Updates and deletes, once per table.
            if (row.operation == u"insert"_s) {
                for (const QString &operation : { u"update"_s, u"delete"_s })
                    for (const QString &account : accounts)
                        QTest::newRow(qPrintable(row.object + u' ' + operation + u" as "_s + account))
                            << row.object << operation << account << neverChanged;
            }
        }
    }
    void cell()
    {
        QFETCH(QString, object);
        QFETCH(QString, operation);
        QFETCH(QString, account);
        QFETCH(QString, expected);
        Attempt attempt(namesFor(account));
        prepare(attempt);

        const QString table = object.section(u'.', 0, 0);
        const QString column = object.section(u'.', 1);
        const bool isTable = tables.contains(table);
        QString statement;
        QString want; // the rows the account should see, as administrator
        if (isTable && operation == u"select"_s) {
            const TableRules &rules = tables[table];
            const QString key = column.isEmpty() ? rules.key : column;
            QString filter = u"true"_s;
            if (expected == u"own"_s)
                filter = rules.own;
            else if (expected == u"scope"_s)
                filter = rules.scope;
            else if (expected == u"none"_s)
                filter = u"false"_s;
            QVERIFY2(!filter.isEmpty(), "the table has no rule for this kind of rows");
            if (expected != u"no"_s)
                want
                    = attempt
                          .admin(
                              u"select coalesce(string_agg((%1)::text, ',' order by (%1)::text), '') from public.%2 where %3"_s
                                  .arg(key, table, filter))
                          .toString();
            statement
                = u"select coalesce(string_agg((%1)::text, ',' order by (%1)::text), '') from public.%2"_s
                      .arg(key, table);
        } else if (isTable && operation == u"insert"_s) {
            statement = tables[table].insert;
        } else if (isTable && operation == u"update"_s) {
            statement = u"update public.%1 set %2"_s.arg(table, tables[table].update);
        } else if (isTable && operation == u"delete"_s) {
            statement = u"delete from public.%1"_s.arg(table);
        } else {
            statement = calls.value(object + u'/' + operation);
            QVERIFY2(!statement.isEmpty(), "no call for this row");
        }

        attempt.enter(account, _claims.value(account));
        const Outcome outcome = attempt.run(statement);
        if (expected == u"no"_s) {
            QVERIFY2(!outcome.ok, qPrintable(u"allowed: "_s + statement));
            QVERIFY2(outcome.sqlstate == u"42501"_s, qPrintable(outcome.sqlstate + u' ' + outcome.message));
            return;
        }
        QVERIFY2(outcome.ok, qPrintable(outcome.sqlstate + u' ' + outcome.message));
        if (operation == u"select"_s) {
            const QStringList seen = outcome.value.toString().split(u',', Qt::SkipEmptyParts);
            const QStringList should = want.split(u',', Qt::SkipEmptyParts);
            QVERIFY2(seen == should,
                qPrintable(u"sees %1 rows, should see %2"_s.arg(seen.size()).arg(should.size())));
        }
    }

    // A change of access through set_access counts from the account's next request, with the
    // access token it already holds.
    void setAccessTakesEffectOnTheNextRequest()
    {
        const QString email = uniqueEmail(u"matrix-access"_s);
        const QString id = createUser(email, u"Quarry-Stone-2025"_s, { u"viewer"_s });
        link(id, createPerson(u"monthly"_s), true);
        const QString accessToken
            = signInWith(email, u"Quarry-Stone-2025"_s).value(u"access_token"_s).toString();
        QVERIFY(!accessToken.isEmpty());

        auto rows = [&accessToken](const QString &query) {
            const Reply reply = call("GET", u"/rest/v1/"_s + query, keyHeaders(accessToken));
            return reply.status == 200 ? int(reply.json().toArray().size()) : -reply.status;
        };
        auto staffAt = [&accessToken](const QString &argument, const QString &site) {
            return call("POST", u"/rest/v1/rpc/tovra_attendance_staff"_s, keyHeaders(accessToken),
                json({ { u"p_project"_s, argument == u"p_project"_s ? QJsonValue(site) : QJsonValue() },
                    { u"p_entity"_s, argument == u"p_entity"_s ? QJsonValue(site) : QJsonValue() } }))
                .status;
        };
        auto setAccess
            = [&id](const QString &role, const QStringList &projects, const QStringList &factories) {
                  return call("POST", u"/functions/v1/tovra-manage-user"_s, keyHeaders(token(u"owner"_s)),
                      json({ { u"action"_s, u"set_access"_s }, { u"userId"_s, id }, { u"role"_s, role },
                          { u"projectIds"_s, QJsonArray::fromStringList(projects) },
                          { u"factoryIds"_s, QJsonArray::fromStringList(factories) } }))
                      .status;
              };
        const QString seedProjects
            = u"tovra_projects?select=id&code=in.(PRJ-0001,PRJ-0002,PRJ-0003,PRJ-0004)"_s;
        QCOMPARE(rows(seedProjects), 4);
        QCOMPARE(staffAt(u"p_project"_s, projectThree), 403);

        QCOMPARE(setAccess(u"project_supervisor"_s, { projectThree }, {}), 200);
        QCOMPARE(rows(seedProjects), 1);
        QCOMPARE(rows(u"tovra_manufacturing_orders?select=id&project_id=eq."_s + projectOne), 0);
        QCOMPARE(staffAt(u"p_project"_s, projectThree), 200);
        QCOMPARE(staffAt(u"p_project"_s, projectOne), 403);

        QCOMPARE(setAccess(u"factory_supervisor"_s, {}, { factoryTwo }), 200);
        QCOMPARE(rows(seedProjects), 0);
        QCOMPARE(staffAt(u"p_entity"_s, factoryTwo), 200);
        QCOMPARE(staffAt(u"p_entity"_s, factoryOne), 403);
        QCOMPARE(staffAt(u"p_project"_s, projectThree), 403);

        QCOMPARE(setAccess(u"accounts_manager"_s, {}, {}), 200);
        QVERIFY(rows(u"tovra_customers?select=id&limit=1"_s) == 1);
        QCOMPARE(staffAt(u"p_entity"_s, factoryOne), 200);

        QCOMPARE(setAccess(u"worker"_s, {}, {}), 200);
        QCOMPARE(rows(u"tovra_customers?select=id&limit=1"_s), 0);
        QCOMPARE(rows(seedProjects), 0);
    }
};

QTEST_GUILESS_MAIN(TestAccessMatrix)
#include "test_access_matrix.moc"
