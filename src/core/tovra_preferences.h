#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// The device preference store: texts, integers and booleans by key, kept across restarts.
// Every write and removal reports whether it took effect.
class TovraPreferences
{
public:
    virtual ~TovraPreferences() = default;

    virtual std::optional<QString> text(const QString &key) const = 0;
    virtual std::optional<qint64> integer(const QString &key) const = 0;
    virtual std::optional<bool> boolean(const QString &key) const = 0;
    virtual bool contains(const QString &key) const = 0;

    virtual bool setText(const QString &key, const QString &value) = 0;
    virtual bool setInteger(const QString &key, qint64 value) = 0;
    virtual bool setBoolean(const QString &key, bool value) = 0;
    virtual bool remove(const QString &key) = 0;
};
