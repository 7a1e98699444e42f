#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One HTTP request as the services see it. Query parameters are decoded the way PostgREST
// decodes them: '+' is a space, then percent-decoding.
struct GatewayRequest
{
    QByteArray method;
    QString path; // decoded path, e.g. /rest/v1/tovra_projects
    QByteArray rawQuery; // exactly as received, still percent-encoded
    QList<QPair<QString, QString>> query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QString remoteAddress; // the client's address, for per-address limits

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
    QString queryValue(const QString &name) const
    {
        for (const auto &[key, value] : query)
            if (key == name)
                return value;
        return {};
    }
    bool hasQuery(const QString &name) const
    {
        for (const auto &item : query)
            if (item.first == name)
                return true;
        return false;
    }
};

struct GatewayResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static GatewayResponse json(int status, const QByteArray &body)
    {
        return { status, { { "Content-Type", "application/json; charset=utf-8" } }, body };
    }
    static GatewayResponse empty(int status) { return { status, {}, {} }; }
};

// Typed failures. Services throw them; the router alone turns them into HTTP answers.

// The API gateway's refusal of a missing or wrong client key.
struct KeyRefusal
{
    QString message;
    QString hint;
};

// An auth failure with a code of the auth service (invalid_credentials, weak_password, ...).
struct AuthFailure
{
    int status;
    QString code;
    QString message;
    QStringList weakPasswordReasons;
};

// The OAuth-style auth failure some token-endpoint faults produce in every API version.
struct OAuthFailure
{
    QString error;
    QString description;
};

// A REST failure: a PostgreSQL error passed through, or one of PostgREST's own codes.
// status 0 means "derive it from the code", which needs to know whether the caller was anonymous.
struct RestFailure
{
    QString code;
    QString message;
    QJsonValue details = QJsonValue::Null;
    QJsonValue hint = QJsonValue::Null;
    int status = 0;
    bool anonymous = false;
};

// A server-function failure: the platform's refusal, or a function's own error answer.
struct FunctionFailure
{
    int status;
    QJsonValue body;
    bool relayError = false;
};

// A Storage API failure, answered as the hosted Storage service answers: an HTTP status (400 for
// most refusals) and a body whose statusCode (a string) says what went wrong.
struct StorageFailure
{
    int status;
    QString statusCode;
    QString error;
    QString message;
};
