#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

class QNetworkAccessManager;

// What came back for one HTTP request. answered is false when no complete answer arrived
// (refused, cut off, timed out, TLS failure); then transportError says why.
struct TovraHttpResponse
{
    bool answered = false;
    int status = 0;
    QString transportError;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray header(const QByteArray &name) const; // case-insensitive, empty when absent
};

// What one exchange may take. A peer that is broken or hostile must not fill memory with an
// endless answer, nor hold the caller by sending it a byte at a time: the request's transfer
// timeout only notices silence.
struct TovraSendLimits
{
    qint64 maxAnswerBytes = 16 * 1024 * 1024; // after decompression
    std::chrono::milliseconds deadline{ 120'000 }; // the whole exchange
};

// Sends one request and waits for the whole answer. A body cut off before its announced
// length counts as no answer, never as a short success; so does an answer beyond the limits.
// Redirects are not followed: the services never send one, and following it would hand the
// request's key and token to whatever address it names.
QCoro::Task<TovraHttpResponse> tovraSend(QNetworkAccessManager &network, QByteArray verb,
    QNetworkRequest request, QByteArray body = {}, TovraSendLimits limits = {});

// The text of an answer that is not the service's own error object, fit for a message: a short
// line of text as it stands; a page of markup, several lines or a body of any size would land
// whole in a banner, so "HTTP <status>" stands in for it.
QString tovraAnswerText(const QString &text, int status);

// Strict percent-encoding of a query value: everything outside the RFC 3986 unreserved set,
// so "+", "&", ",", "(", ")" and quotes stay part of the value.
QByteArray tovraQueryValue(const QString &value);
