/*
 * Swaps a response body for its gzip form when the client and the response both allow it.
 * compressed() is the entry point: it tests the body size, Accept-Encoding, any existing
 * Content-Encoding and the Content-Type, and only then calls gzip(). If packing fails, the
 * response goes out unchanged.
 */
#include "compression.h"

#include <zlib.h>

namespace GatewayCompression {

namespace {

// Expects lowerName in lower case already. The first matching header wins, and an absent one gives
// an empty array, which compressed() takes as not set.
QByteArray headerOf(const GatewayResponse &response, const QByteArray &lowerName)
{
    for (const auto &[name, value] : response.headers) {
        if (name.toLower() == lowerName)
            return value;
    }
    return {};
}

bool textual(const QByteArray &contentType)
{
    // Matching by prefix lets parameters through, so "text/html; charset=utf-8" counts as text.
    const QByteArray type = contentType.toLower();
    return type.startsWith("application/json") || type.startsWith("application/vnd.pgrst")
        || type.startsWith("text/");
}

} // namespace

bool acceptsGzip(const GatewayRequest &request)
{
    for (const QByteArray &part : request.header("accept-encoding").split(',')) {
        const QList<QByteArray> parameters = part.split(';');
        if (parameters.first().trimmed().toLower() != "gzip")
            continue;
        for (qsizetype i = 1; i < parameters.size(); ++i) {
            const QByteArray parameter = parameters.at(i).trimmed().toLower();
            // A weight that does not parse becomes 0 and turns gzip down as well, while
            // "gzip;q=0.5" is accepted.
            if (parameter.startsWith("q=") && parameter.mid(2).toDouble() <= 0)
                return false;
        }
        return true;
    }
    return false;
}

QByteArray gzip(const QByteArray &plain)
{
    z_stream stream{};
    // 15 window bits, plus 16 for the gzip wrapper; level 6, as web servers use.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound() gives the worst-case size for this stream, so one deflate() call with
    // Z_FINISH can complete; the buffer is cut to total_out afterwards.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(plain.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int finished = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return finished == Z_STREAM_END ? out : QByteArray();
}

GatewayResponse compressed(const GatewayRequest &request, GatewayResponse response)
{
    if (response.body.size() < compressedFrom || !acceptsGzip(request)
        || !headerOf(response, "content-encoding").isEmpty() || !textual(headerOf(response, "content-type")))
        return response;
    const QByteArray packed = gzip(response.body);
    if (packed.isEmpty())
        return response;
    response.body = packed;
    response.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    response.headers.append(qMakePair(QByteArray("Vary"), QByteArray("Accept-Encoding")));
    return response;
}

} // namespace GatewayCompression
