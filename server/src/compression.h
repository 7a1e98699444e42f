#pragma once

#include "gateway_types.h"

// Answers compressed as the hosted API gateway compresses them: gzip, for a client that asks
// for it, when the body is text (JSON, plain text, HTML) of at least `compressedFrom` bytes and
// not compressed already. Smaller answers travel as they are, as they do there.
namespace GatewayCompression {

inline constexpr qsizetype compressedFrom = 1024;

// Whether the request's Accept-Encoding takes gzip (a "q=0" turns it down).
bool acceptsGzip(const GatewayRequest &request);
// The response to send for the request: the same, or its body gzip-compressed with the
// Content-Encoding and Vary headers.
GatewayResponse compressed(const GatewayRequest &request, GatewayResponse response);
QByteArray gzip(const QByteArray &plain);

} // namespace GatewayCompression
