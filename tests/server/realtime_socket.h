/*
 * Drives one WebSocket connection to the realtime endpoint and records its text frames, so a test
 * can look back at them as well as wait for new ones. Opening installs the recorder and then
 * connects; sending numbers each outgoing frame; the wait functions search the record from an
 * index and run the event loop between searches, which is when new frames are added. Raw texts and
 * parsed objects are two lists filled together, so one index names the same frame in both. Open
 * the socket once, before sending: a second open would connect a second recorder and store each
 * frame twice.
 */
#pragma once

#include "server_fixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <optional>

namespace ServerFixture {

// One socket and every frame it received, in order.
class RealtimeSocket
{
public:
    explicit RealtimeSocket(const QUrl &base = TovraTestBackend::url()) : _base(base) { }

    bool open()
    {
        // Connected before the socket opens, so that no early frame is missed. Text that is not a
        // JSON object is stored as an empty object, which keeps both lists the same length.
        QObject::connect(&_socket, &QWebSocket::textMessageReceived, &_socket, [this](const QString &text) {
            _raw.append(text);
            _frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        // The loop ends at whichever comes first: connected, disconnected or ten seconds. The
        // state read afterwards tells success from the other two.
        QEventLoop loop;
        QObject::connect(&_socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(&_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        // Only the port of the base URL is used. The encoded key goes in last, because a later
        // arg() would take an escape in it such as %2B for the place marker %2.
        _socket.open(
            QUrl(u"ws://127.0.0.1:%1/realtime/v1/websocket?apikey=%2&vsn=1.0.0"_s.arg(_base.port())
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(TovraTestBackend::clientKey())))));
        loop.exec();
        return _socket.state() == QAbstractSocket::ConnectedState;
    }

    QString send(
        const QString &topic, const QString &event, const QJsonObject &payload, const QString &joinRef = {})
    {
        const QString ref = QString::number(++_lastRef);
        QJsonObject frame{ { u"topic"_s, topic }, { u"event"_s, event }, { u"payload"_s, payload },
            { u"ref"_s, ref } };
        if (!joinRef.isEmpty())
            frame.insert(u"join_ref"_s, joinRef);
        _socket.sendTextMessage(QString::fromUtf8(json(frame)));
        return ref;
    }

    // Sends the join as the official clients do; gives its ref, which is also the join ref.
    QString join(const QString &topic, const QJsonArray &entries, const QString &accessToken)
    {
        // The join carries its own ref as join ref, so the number is worked out before send()
        // takes it: with _lastRef at 4, "5" is passed here and send() counts up to the same 5.
        const QString ref = QString::number(_lastRef + 1);
        const QJsonObject config{ { u"broadcast"_s,
                                      QJsonObject{ { u"ack"_s, false }, { u"self"_s, false } } },
            { u"presence"_s, QJsonObject{ { u"key"_s, u""_s }, { u"enabled"_s, false } } },
            { u"postgres_changes"_s, entries }, { u"private"_s, false } };
        send(topic, u"phx_join"_s, { { u"config"_s, config }, { u"access_token"_s, accessToken } }, ref);
        return ref;
    }

    // The first frame from index `from` on that satisfies the test, waiting up to the timeout.
    std::optional<qsizetype> waitFor(
        const std::function<bool(const QJsonObject &)> &test, int milliseconds = 10000, qsizetype from = 0)
    {
        QDeadlineTimer deadline(milliseconds);
        qsizetype next = from;
        while (true) {
            // `next` outlives the rounds, so a frame is tested once per call. The search comes
            // before the deadline check, so even a timeout of 0 looks through the frames already
            // recorded.
            for (; next < _frames.size(); ++next)
                if (test(_frames[next]))
                    return next;
            if (deadline.hasExpired())
                return std::nullopt;
            // qWait() handles events, and the recorder runs only then; a plain sleep would never
            // see a new frame.
            QTest::qWait(20);
        }
    }

    std::optional<qsizetype> waitForEvent(
        const QString &topic, const QString &event, int milliseconds = 10000, qsizetype from = 0)
    {
        // With `from` left at 0 an older matching frame is found at once. To wait for the next
        // one, pass the index of the last match plus one.
        return waitFor(
            [&](const QJsonObject &frame) {
                return frame.value(u"topic"_s).toString() == topic
                    && frame.value(u"event"_s).toString() == event;
            },
            milliseconds, from);
    }

    std::optional<qsizetype> waitForReply(const QString &ref, int milliseconds = 10000)
    {
        return waitFor(
            [&](const QJsonObject &frame) {
                return frame.value(u"event"_s).toString() == u"phx_reply"_s
                    && frame.value(u"ref"_s).toString() == ref;
            },
            milliseconds);
    }

    // A change of the given row pushed on the topic (of the given type, when one is given).
    std::optional<qsizetype> waitForChange(
        const QString &topic, const QString &rowId, int milliseconds, const QString &type = {})
    {
        return waitFor(
            [&](const QJsonObject &frame) {
                // Missing keys read as undefined and then as empty text, so frames of another
                // shape simply fail the test.
                const QJsonValue data = frame.value(u"payload"_s)[u"data"_s];
                return frame.value(u"topic"_s).toString() == topic
                    && frame.value(u"event"_s).toString() == u"postgres_changes"_s
                    && data[u"record"_s][u"id"_s].toString() == rowId
                    && (type.isEmpty() || data[u"type"_s].toString() == type);
            },
            milliseconds);
    }

    // The first frame that breaks the 1.0.0 framing rules for server frames, or an empty text.
    QString framingProblem() const
    {
        for (qsizetype i = 0; i < _frames.size(); ++i) {
            const QJsonObject &frame = _frames[i];
            const QString event = frame.value(u"event"_s).toString();
            if (frame.contains(u"join_ref"_s))
                return u"join_ref in "_s + _raw[i];
            // The ref must be present but may be null. Presence is checked first because isNull()
            // is false for a missing key.
            if (!frame.contains(u"ref"_s) || !frame.value(u"topic"_s).isString()
                || !frame.value(u"payload"_s).isObject())
                return u"incomplete frame "_s + _raw[i];
            if ((event == u"system"_s || event == u"postgres_changes"_s) && !frame.value(u"ref"_s).isNull())
                return u"push with a ref "_s + _raw[i];
        }
        return {};
    }

    // The indexes given by the wait functions point into this list. It grows while events are
    // handled, so don't hold a reference to one frame across a wait.
    const QList<QJsonObject> &frames() const { return _frames; }
    const QStringList &raw() const { return _raw; }
    QWebSocket &socket() { return _socket; }

private:
    QUrl _base;
    QWebSocket _socket;
    QList<QJsonObject> _frames;
    QStringList _raw;
    int _lastRef = 0;
};

} // namespace ServerFixture
