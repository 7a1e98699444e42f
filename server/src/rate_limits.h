#pragma once

#include "gateway_settings.h"

#include <QString>

// The auth service's token buckets per client address, as the hosted service keeps them: a
// bucket holds rate_limit_burst requests and refills at its limit per five minutes. They are
// shared by every thread of the gateway.
namespace AuthRateLimits {

enum class Kind { SignIn, TokenRefresh, Verify };

// Takes one request of `kind` from `address`'s bucket; false when it is empty (the request is
// refused with over_request_rate_limit). A limit of 0 lets everything through.
bool take(Kind kind, const QString &address, const GatewaySettings &settings);

} // namespace AuthRateLimits
