#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What the gateway reads from <home>/settings.json; command-line values override a few of
// them for one process (tests shorten token lifetimes that way).
struct GatewaySettings
{
    QString home;
    int port = 54321;
    QString publishableKey;
    QByteArray jwtSecret;
    int accessTokenLifetime = 3600;
    int refreshReuseWindow = 0;
    int passwordMinLength = 12;
    bool requireCurrentPassword = true;
    // "Secure password change": a session older than a day must reauthenticate to change it.
    bool updatePasswordRequireReauthentication = false;
    int jwtSkew = 30;
    // Mailed one-time codes (invitation, password recovery), as the hosted auth service's
    // "Email OTP" settings: how long a code works, its digits, how many wrong tries end it, and
    // the shortest pause between two recovery mails to one address.
    int invitationLifetime = 86400;
    int otpLength = 6;
    int otpMaxAttempts = 5;
    int recoveryInterval = 60;
    // Limits the hosted services apply, with their defaults: rows a table read answers at most
    // (PostgREST's max-rows), statement timeouts of signed-in and anonymous requests, how long the
    // realtime service takes after a join reply to attach the change feed, and the auth service's
    // per-address token buckets (requests per five minutes, 30 at once; 0 turns one off).
    int maxRows = 1000;
    int statementTimeoutAuthenticatedMs = 8000;
    int statementTimeoutAnonMs = 3000;
    int realtimeAttachDelayMs = 300;
    // How often the realtime service deletes the captured changes older than ten minutes; a test
    // shortens it to run the deletion while a change is announced.
    int realtimeCleanupIntervalSeconds = 60;
    int rateLimitSignIn = 30;
    int rateLimitTokenRefresh = 150;
    int rateLimitVerify = 30;
    int rateLimitBurst = 30;
    // The folder holding supabase/ (migrations, functions, e-mail templates, config.toml).
    QString projectDir;
    // The Deno binary that serves supabase/functions, and its module cache.
    QString denoBinary;
    QString denoDir;
    // Where mailed messages go (default <home>/mail).
    QString mailboxDir;
    QString requestLogPath;
    QString timingLogPath;
    // Where the port listened on is written once the gateway answers (port 0: the system chose it).
    QString portFilePath;
    // Threads that serve requests, each with its own database connections; the connections of
    // one client stay with one thread, so its requests keep their order.
    int workers = 1;
    // libpq connection keywords; --database names another database of the cluster than the
    // settings' one (each test program has a company of its own in a database of its own).
    QList<QPair<QByteArray, QByteArray>> database;

    // Fills the settings from the home folder and the command line; false with a reason on failure.
    bool load(const QStringList &arguments, QString *error);
};
