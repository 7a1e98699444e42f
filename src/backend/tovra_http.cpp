#include "tovra_http.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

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

QString tovraAnswerText(const QString &text, int status)
{
    static constexpr qsizetype shortText = 200;
    const QString line = text.trimmed();
    if (!line.isEmpty() && line.size() <= shortText && !line.contains(u'<') && !line.contains(u'\n'))
        return line;
    return u"HTTP %1"_s.arg(status);
}

QCoro::Task<TovraHttpResponse> tovraSend(QNetworkAccessManager &network, QByteArray verb,
    QNetworkRequest request, QByteArray body, TovraSendLimits limits)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A compressed answer is held to the limit after it is inflated: the checks below count what
    // Qt has inflated and cut the exchange there. Qt's own guess at a hostile ratio is off, so a
    // real answer that compresses very well (a page of orders) is never refused for its ratio.
    request.setDecompressedSafetyCheckThreshold(-1);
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

    // Why the exchange was cut short, if it was; shared with the handlers, which live as long as
    // the reply and may outlive this frame.
    enum class Cut { No, TooLarge, Overdue };
    auto cut = std::make_shared<Cut>(Cut::No);
    const auto overLimit = [limits](QNetworkReply *r) {
        const QVariant announced = r->header(QNetworkRequest::ContentLengthHeader);
        return r->bytesAvailable() > limits.maxAnswerBytes
            || (announced.isValid() && announced.toLongLong() > limits.maxAnswerBytes
                && r->rawHeader("Content-Encoding").isEmpty());
    };
    QNetworkReply *watched = reply.get();
    QObject::connect(watched, &QNetworkReply::metaDataChanged, watched, [watched, cut, overLimit] {
        if (*cut == Cut::No && overLimit(watched)) {
            *cut = Cut::TooLarge;
            watched->abort();
        }
    });
    QObject::connect(watched, &QNetworkReply::readyRead, watched, [watched, cut, overLimit] {
        if (*cut == Cut::No && overLimit(watched)) {
            *cut = Cut::TooLarge;
            watched->abort();
        }
    });
    auto *deadline = new QTimer(watched);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, watched, [watched, cut] {
        if (*cut == Cut::No) {
            *cut = Cut::Overdue;
            watched->abort();
        }
    });
    deadline->start(limits.deadline);
    co_await reply.get();
    deadline->stop();

    TovraHttpResponse response;
    if (*cut == Cut::TooLarge) {
        response.transportError = u"The answer is larger than %1 bytes"_s.arg(limits.maxAnswerBytes);
        co_return response;
    }
    if (*cut == Cut::Overdue) {
        response.transportError
            = u"No complete answer within %1 seconds"_s.arg(qint64(limits.deadline.count() / 1000));
        co_return response;
    }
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
