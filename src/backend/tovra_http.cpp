#include "tovra_http.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>

using namespace Qt::StringLiterals;

QByteArray TovraHttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Errors below ContentAccessDenied are about the connection, not an HTTP status: the answer,
// if any arrived, is incomplete.
static bool isTransportFailure(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure
        || error == QNetworkReply::UnknownProxyError || error == QNetworkReply::ProxyConnectionRefusedError
        || error == QNetworkReply::ProxyConnectionClosedError || error == QNetworkReply::ProxyNotFoundError
        || error == QNetworkReply::ProxyTimeoutError
        || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

QCoro::Task<TovraHttpResponse> tovraSend(
    QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request, QByteArray body)
{
    // The coroutine resumes inside the reply's finished signal, where deleting the reply is
    // not allowed (an aborted transfer crashes on it); it is released once control is back.
    const auto later = [](QNetworkReply *done) { done->deleteLater(); };
    std::unique_ptr<QNetworkReply, decltype(later)> reply(
        network.sendCustomRequest(request, verb, body), later);
    co_await reply.get();

    TovraHttpResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(reply->error()) || !status.isValid()) {
        response.transportError = reply->errorString();
        co_return response;
    }
    response.answered = true;
    response.status = status.toInt();
    response.body = reply->readAll();
    response.headers = reply->rawHeaderPairs();
    co_return response;
}

QByteArray tovraQueryValue(const QString &value)
{
    // toPercentEncoding leaves only ALPHA / DIGIT / "-" / "." / "_" / "~" unencoded.
    return QUrl::toPercentEncoding(value);
}
