/*
 * Makes random URL-safe tokens and the hexadecimal digests by which they can be looked up.
 */
#include "secret_tokens.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

QByteArray randomSecretToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so the byte count must stay a multiple of four.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString secretTokenDigest(const QByteArray &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
}
