#pragma once

#include <QByteArray>
#include <QString>

// Opaque one-time secrets (refresh tokens, invitation links). The database keeps only their
// SHA-256 digest, so a copy of a table is no set of usable secrets.
QByteArray randomSecretToken();
QString secretTokenDigest(const QByteArray &token);
