/*
 * Fills the gateway's settings for one process from settings.json in the home folder and from the
 * command line, which wins where both give a value. The arguments are parsed first, because --home
 * says where the JSON file lies. The JSON values are then read with their defaults, the signing
 * secret is checked, the libpq keywords are built, and the numeric options are laid over the JSON
 * numbers. The first failure ends the load with a reason in *error and leaves the fields filled so
 * far as they are.
 */
#include "gateway_settings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

bool GatewaySettings::load(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption homeOption(
        u"home"_s, u"Local backend folder holding settings.json."_s, u"dir"_s);
    const QCommandLineOption portOption(
        u"port"_s, u"Port to listen on (127.0.0.1 only; 0: any free one)."_s, u"port"_s);
    const QCommandLineOption portFileOption(
        u"port-file"_s, u"Write the port listened on to this file once requests are answered."_s, u"file"_s);
    const QCommandLineOption logOption(
        u"request-log"_s, u"Append one line per request to this file."_s, u"file"_s);
    const QCommandLineOption timingOption(
        u"timing-log"_s, u"Append each request's time in milliseconds to this file."_s, u"file"_s);
    const QCommandLineOption lifetimeOption(
        u"access-token-lifetime"_s, u"Access-token lifetime in seconds."_s, u"s"_s);
    const QCommandLineOption reuseOption(
        u"refresh-reuse-window"_s, u"Refresh-token reuse window in seconds."_s, u"s"_s);
    const QCommandLineOption skewOption(
        u"jwt-skew"_s, u"Seconds an expired JWT is still accepted by REST."_s, u"s"_s);
    const QCommandLineOption reauthenticationOption(u"require-reauthentication"_s,
        u"Password changes from sessions older than a day need reauthentication."_s);
    const QCommandLineOption databaseOption(u"database"_s,
        u"The database of the cluster to serve (default: the one in settings.json)."_s, u"name"_s);
    const QCommandLineOption mailboxOption(
        u"mailbox"_s, u"The folder mailed messages are written to (default: <home>/mail)."_s, u"dir"_s);
    const QCommandLineOption workersOption(u"workers"_s, u"Threads serving requests (default 1)."_s, u"n"_s);
    const QCommandLineOption projectOption(u"project"_s,
        u"The folder holding supabase/ (default: the source folder of this build)."_s, u"dir"_s);
    const QCommandLineOption denoOption(
        u"deno"_s, u"The Deno binary that serves supabase/functions."_s, u"file"_s);
    const QCommandLineOption maxRowsOption(
        u"max-rows"_s, u"Rows a table read answers at most (0: no cap)."_s, u"n"_s);
    const QCommandLineOption timeoutOption(u"statement-timeout"_s,
        u"Statement timeout of signed-in requests, in milliseconds (0: none)."_s, u"ms"_s);
    const QCommandLineOption anonTimeoutOption(u"anon-statement-timeout"_s,
        u"Statement timeout of anonymous requests, in milliseconds (0: none)."_s, u"ms"_s);
    const QCommandLineOption attachOption(u"realtime-attach-delay"_s,
        u"Milliseconds from a join reply to the change feed being attached."_s, u"ms"_s);
    const QCommandLineOption cleanupOption(u"realtime-cleanup-interval"_s,
        u"Seconds between two deletions of delivered changes (default 60)."_s, u"s"_s);
    const QCommandLineOption signInLimitOption(
        u"rate-limit-sign-in"_s, u"Sign-ins per five minutes per address (0: no limit)."_s, u"n"_s);
    const QCommandLineOption refreshLimitOption(u"rate-limit-token-refresh"_s,
        u"Token refreshes per five minutes per address (0: no limit)."_s, u"n"_s);
    const QCommandLineOption burstOption(
        u"rate-limit-burst"_s, u"Requests a full bucket lets through at once."_s, u"n"_s);
    // An option missing from this list would be unknown to the parser, and giving it would end the
    // program in process() below.
    parser.addOptions({ homeOption, portOption, portFileOption, logOption, timingOption, lifetimeOption,
        reuseOption, skewOption, reauthenticationOption, databaseOption, mailboxOption, workersOption,
        projectOption, denoOption, maxRowsOption, timeoutOption, anonTimeoutOption, attachOption,
        cleanupOption, signInLimitOption, refreshLimitOption, burstOption });
    // This does not come back on --help, an unknown option or a missing option value: it prints a
    // message and exits the process. Only the checks below report through *error.
    parser.process(arguments);

    home = parser.value(homeOption);
    if (home.isEmpty()) {
        *error = u"--home is required"_s;
        return false;
    }
    QFile file(home + u"/settings.json"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read "_s + file.fileName();
        return false;
    }
    QJsonParseError parseError;
    // A file that is valid JSON but not an object, such as [], gives an empty object here. It
    // passes the syntax check and is refused further down, because it has no jwt_secret.
    const QJsonObject json = QJsonDocument::fromJson(file.readAll(), &parseError).object();
    if (parseError.error != QJsonParseError::NoError) {
        *error = u"settings.json is not valid JSON: "_s + parseError.errorString();
        return false;
    }

    // toInt() returns its default when the key is absent, is not a number or is not whole, and
    // reports nothing: a gateway_port written as the string "8080" gives 54321.
    port = json.value(u"gateway_port"_s).toInt(54321);
    publishableKey
        = json.value(u"publishable_key"_s).toString(u"sb_publishable_tovra_local_development_key"_s);
    // The secret has no default: without the key it is empty and fails the length check below.
    jwtSecret = json.value(u"jwt_secret"_s).toString().toUtf8();
    accessTokenLifetime = json.value(u"access_token_lifetime"_s).toInt(3600);
    refreshReuseWindow = json.value(u"refresh_reuse_window"_s).toInt(0);
    passwordMinLength = json.value(u"password_min_length"_s).toInt(12);
    requireCurrentPassword = json.value(u"require_current_password"_s).toBool(true);
    // The command-line flag can only switch this on; it cannot undo a true in settings.json.
    updatePasswordRequireReauthentication
        = json.value(u"update_password_require_reauthentication"_s).toBool(false)
        || parser.isSet(reauthenticationOption);
    jwtSkew = json.value(u"jwt_skew"_s).toInt(30);
    invitationLifetime = json.value(u"invitation_lifetime"_s).toInt(86400);
    // A value out of range is moved to the nearest bound instead of being refused: 4 becomes 6 and
    // 12 becomes 10. The next two lines set a lower bound only, so 0 attempts becomes 1.
    otpLength = std::clamp(json.value(u"otp_length"_s).toInt(6), 6, 10);
    otpMaxAttempts = std::max(1, json.value(u"otp_max_attempts"_s).toInt(5));
    recoveryInterval = std::max(0, json.value(u"recovery_interval"_s).toInt(60));
    maxRows = json.value(u"max_rows"_s).toInt(1000);
    statementTimeoutAuthenticatedMs = json.value(u"statement_timeout_authenticated_ms"_s).toInt(8000);
    statementTimeoutAnonMs = json.value(u"statement_timeout_anon_ms"_s).toInt(3000);
    realtimeAttachDelayMs = json.value(u"realtime_attach_delay_ms"_s).toInt(300);
    rateLimitSignIn = json.value(u"rate_limit_sign_in"_s).toInt(30);
    rateLimitTokenRefresh = json.value(u"rate_limit_token_refresh"_s).toInt(150);
    rateLimitVerify = json.value(u"rate_limit_verify"_s).toInt(30);
    rateLimitBurst = json.value(u"rate_limit_burst"_s).toInt(30);
    // Settled before the two Deno paths, whose defaults are built from it. The last fallback is a
    // folder fixed when the program was built.
    projectDir = parser.isSet(projectOption)
        ? parser.value(projectOption)
        : json.value(u"project_dir"_s).toString(QStringLiteral(TOVRA_SOURCE_DIR));
    denoBinary = parser.isSet(denoOption) ? parser.value(denoOption)
                                          : json.value(u"deno"_s).toString(projectDir
                                              + u"/server/deno/node_modules/@deno/linux-x64-glibc/deno"_s);
    denoDir = json.value(u"deno_dir"_s).toString(projectDir + u"/.deno"_s);
    if (jwtSecret.size() < 32) {
        *error = u"jwt_secret in settings.json must be at least 32 characters"_s;
        return false;
    }

    const QJsonObject db = json.value(u"database"_s).toObject();
    const QJsonObject login = json.value(u"gateway_database"_s).toObject();
    // The port is turned into text because libpq takes its values as strings. It falls back from
    // database.port to database_port to 54322, and the name from --database to database.dbname to
    // postgres. User and password come from the separate gateway_database object.
    database = {
        { "host", db.value(u"host"_s).toString(u"127.0.0.1"_s).toUtf8() },
        { "port",
            QByteArray::number(db.value(u"port"_s).toInt(json.value(u"database_port"_s).toInt(54322))) },
        { "dbname",
            (parser.isSet(databaseOption) ? parser.value(databaseOption)
                                          : db.value(u"dbname"_s).toString(u"postgres"_s))
                .toUtf8() },
        { "user", login.value(u"user"_s).toString(u"authenticator"_s).toUtf8() },
        { "password", login.value(u"password"_s).toString().toUtf8() },
        { "application_name", "tovra-local-backend" },
    };

    // Returns true when the option was absent, which leaves target with its JSON value or default,
    // and when a number was stored. Text such as "abc", a negative number or one too large for an
    // int sets *error and leaves target unchanged.
    auto intOption = [&](const QCommandLineOption &option, int &target) {
        if (!parser.isSet(option))
            return true;
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < 0) {
            *error = u"--"_s + option.names().constFirst() + u" needs a non-negative number"_s;
            return false;
        }
        target = value;
        return true;
    };
    // This has to follow the JSON reads, or the file would overwrite the command line. The chain
    // stops at the first bad option, so *error names that one and the later options are not
    // applied.
    if (!intOption(portOption, port) || !intOption(lifetimeOption, accessTokenLifetime)
        || !intOption(reuseOption, refreshReuseWindow) || !intOption(skewOption, jwtSkew)
        || !intOption(workersOption, workers) || !intOption(maxRowsOption, maxRows)
        || !intOption(timeoutOption, statementTimeoutAuthenticatedMs)
        || !intOption(anonTimeoutOption, statementTimeoutAnonMs)
        || !intOption(attachOption, realtimeAttachDelayMs)
        || !intOption(cleanupOption, realtimeCleanupIntervalSeconds)
        || !intOption(signInLimitOption, rateLimitSignIn)
        || !intOption(refreshLimitOption, rateLimitTokenRefresh) || !intOption(burstOption, rateLimitBurst))
        return false;
    // --workers 0 gets through intOption(), which refuses only negative numbers, and is caught
    // here. The count is not read from settings.json.
    if (workers < 1 || workers > 64) {
        *error = u"--workers needs a number from 1 to 64"_s;
        return false;
    }
    // An option that was not given leaves its path empty; main() writes no port file for an empty
    // path.
    requestLogPath = parser.value(logOption);
    timingLogPath = parser.value(timingOption);
    portFilePath = parser.value(portFileOption);
    mailboxDir = parser.isSet(mailboxOption) ? parser.value(mailboxOption) : home + u"/mail"_s;
    return true;
}
