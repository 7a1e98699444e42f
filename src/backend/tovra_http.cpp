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

namespace {

// A request body that can be read once. When a connection drops before the answer, Qt sends
// the request again on its own; for an insert, a token refresh or a password update the first
// copy may already have taken effect, and a second must never reach the server. Qt cannot
// rewind this body, so it reports the drop instead and the caller decides (an order is
// confirmed by reading its row back).
class OnceBody : public QIODevice
{
public:
    OnceBody(QByteArray data, QObject *parent) : QIODevice(parent), _data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return _data.size() - _read + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return _read >= _data.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char *out, qint64 wanted) override
    {
        const qint64 count = qMin(wanted, qint64(_data.size()) - _read);
        if (count <= 0)
            return _read >= _data.size() ? -1 : 0;
        memcpy(out, _data.constData() + _read, size_t(count));
        _read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray _data;
    qint64 _read = 0;
};

bool idempotent(const QByteArray &verb)
{
    return verb == "GET" || verb == "HEAD" || verb == "OPTIONS";
}

} // namespace

QCoro::Task<TovraHttpResponse> tovraSend(
    QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request, QByteArray body)
{
    // The coroutine resumes inside the reply's finished signal, where deleting the reply is
    // not allowed (an aborted transfer crashes on it); it is released once control is back.
    const auto later = [](QNetworkReply *done) { done->deleteLater(); };
    QNetworkReply *sent = nullptr;
    if (idempotent(verb)) {
        sent = network.sendCustomRequest(request, verb, body);
    } else {
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *once = new OnceBody(std::move(body), nullptr);
        sent = network.sendCustomRequest(request, verb, once);
        once->setParent(sent);
    }
    std::unique_ptr<QNetworkReply, decltype(later)> reply(sent, later);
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
