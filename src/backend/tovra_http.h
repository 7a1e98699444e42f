#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>

#include <QCoro/QCoroTask>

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

// Sends one request and waits for the whole answer. A body cut off before its announced
// length counts as no answer, never as a short success.
QCoro::Task<TovraHttpResponse> tovraSend(
    QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request, QByteArray body = {});

// Strict percent-encoding of a query value: everything outside the RFC 3986 unreserved set,
// so "+", "&", ",", "(", ")" and quotes stay part of the value.
QByteArray tovraQueryValue(const QString &value);
