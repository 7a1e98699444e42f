#pragma once

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <optional>

// Failures travel as exceptions through co_await to the action that started them; a screen
// catches them at its action boundary and shows text(). Each kind keeps what its caller needs
// to recognise a refusal (a code, a status) beside the text.

class TovraFailure : public std::exception
{
public:
    explicit TovraFailure(QString text) : _text(std::move(text)), _utf8(_text.toUtf8()) { }
    const QString &text() const noexcept { return _text; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _text;
    QByteArray _utf8;
};

// A check of the program's own logic failed; carries exactly one Arabic message.
class TovraError : public TovraFailure
{
public:
    explicit TovraError(QString message) : TovraFailure(std::move(message)) { }
    const QString &message() const noexcept { return text(); }
};

// The authentication service refused, or could not be reached (then code is empty and
// retryable() is true).
class AuthError : public TovraFailure
{
public:
    AuthError(QString message, QString code = {}, int status = 0, bool retryable = false)
        : TovraFailure(std::move(message)), _code(std::move(code)), _status(status), _retryable(retryable)
    { }
    const QString &message() const noexcept { return text(); }
    const QString &code() const noexcept { return _code; }
    int status() const noexcept { return _status; }
    bool retryable() const noexcept { return _retryable; }

private:
    QString _code;
    int _status;
    bool _retryable;
};

// The REST interface refused a table request or a procedure call.
class DatabaseError : public TovraFailure
{
public:
    DatabaseError(
        QString code, QString message, QJsonValue details = {}, QJsonValue hint = {}, int status = 0)
        : TovraFailure(message),
          _code(std::move(code)),
          _message(std::move(message)),
          _details(std::move(details)),
          _hint(std::move(hint)),
          _status(status)
    { }
    const QString &code() const noexcept { return _code; }
    const QString &message() const noexcept { return _message; }
    const QJsonValue &details() const noexcept { return _details; }
    const QJsonValue &hint() const noexcept { return _hint; }
    int status() const noexcept { return _status; }

private:
    QString _code;
    QString _message;
    QJsonValue _details;
    QJsonValue _hint;
    int _status;
};

// A server function answered with an error status (status > 0), or not at all (status 0,
// details describe the transport failure).
class FunctionError : public TovraFailure
{
public:
    FunctionError(int status, QJsonValue details, QString text)
        : TovraFailure(std::move(text)), _status(status), _details(std::move(details))
    { }
    int status() const noexcept { return _status; }
    const QJsonValue &details() const noexcept { return _details; }

private:
    int _status;
    QJsonValue _details;
};

// The object storage service refused: its statusCode says why ("404" no such object or bucket,
// "409" the name is taken, "403" the bucket's policies or the token, "413" too large, "415" a
// type the bucket does not take), beside the HTTP status it answered with.
class StorageError : public TovraFailure
{
public:
    StorageError(QString statusCode, QString error, QString message, int status)
        : TovraFailure(std::move(message)),
          _statusCode(std::move(statusCode)),
          _error(std::move(error)),
          _status(status)
    { }
    const QString &statusCode() const noexcept { return _statusCode; }
    const QString &error() const noexcept { return _error; }
    const QString &message() const noexcept { return text(); }
    int status() const noexcept { return _status; }

private:
    QString _statusCode;
    QString _error;
    int _status;
};

// No answer came: connection refused or cut, timeout, TLS failure.
class TransportError : public TovraFailure
{
public:
    using TovraFailure::TovraFailure;
};

// An answer came but was not what the protocol promises (not JSON, wrong shape, cut off).
class FormatError : public TovraFailure
{
public:
    using TovraFailure::TovraFailure;
};

// Whether a failure says nothing the service decided: no answer, a failing service (a 5xx, a
// gateway's or proxy's page instead of the service's JSON), or an answer of the wrong shape. A
// screen tells these as a connection failure, never as a refusal.
inline bool tovraConnectionFailure(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const TransportError &) {
        return true;
    } catch (const FormatError &) {
        return true;
    } catch (const AuthError &error) {
        return error.retryable();
    } catch (const DatabaseError &error) {
        // An answer without the service's JSON error is named by its HTTP status alone (three
        // digits; a SQLSTATE has five characters): a page of some proxy, not a refusal.
        bool numeric = false;
        error.code().toInt(&numeric);
        return error.status() >= 500 || (numeric && error.code().size() == 3);
    } catch (const FunctionError &error) {
        return error.status() == 0 || error.status() >= 500;
    } catch (const StorageError &error) {
        return error.status() >= 500 || error.error().isEmpty();
    } catch (...) {
        return false;
    }
}

// What a screen says for such a failure, in place of the transport's own (English) words.
inline QString tovraConnectionFailureText()
{
    return QStringLiteral("تعذر الاتصال بالخادم. تحقق من الإنترنت.");
}

// The user's words for a refusal of the server, by the first of `refusals` (the start of the
// server's message, the Arabic text) that begins the message; none for a message not listed.
inline std::optional<QString> tovraRefusalText(
    const QList<QPair<QString, QString>> &refusals, const QString &message)
{
    for (const auto &[prefix, text] : refusals) {
        if (message.startsWith(prefix))
            return text;
    }
    return std::nullopt;
}
