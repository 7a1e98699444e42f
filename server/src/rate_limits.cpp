/*
 * Counts requests in token buckets, one per kind and address, in a table that all threads share
 * under one mutex. take refills a bucket by the time passed since its last use, so no timer is
 * needed.
 */
#include "rate_limits.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>

namespace AuthRateLimits {

namespace {

struct Bucket
{
    double tokens = 0;
    qint64 updatedMs = 0;
};

QMutex lock;
QHash<QString, Bucket> buckets;

int limitOf(Kind kind, const GatewaySettings &settings)
{
    switch (kind) {
    case Kind::SignIn:
        return settings.rateLimitSignIn;
    case Kind::TokenRefresh:
        return settings.rateLimitTokenRefresh;
    case Kind::Verify:
        return settings.rateLimitVerify;
    }
    return 0;
}

} // namespace

bool take(Kind kind, const QString &address, const GatewaySettings &settings)
{
    const int limit = limitOf(kind, settings);
    if (limit <= 0)
        return true;
    const double capacity = std::max(1, settings.rateLimitBurst);
    // 300,000 ms are five minutes: a limit of 30 gives 0.0001 tokens per ms, one every ten
    // seconds.
    const double perMs = limit / 300'000.0;
    const qint64 now = QDeadlineTimer::current().deadline();
    QMutexLocker locked(&lock);
    const QString key = QString::number(int(kind)) + u'|' + address;
    auto it = buckets.find(key);
    // A new address starts with a full bucket, so its first burst passes at once.
    if (it == buckets.end())
        it = buckets.insert(key, Bucket{ capacity, now });
    Bucket &bucket = *it;
    bucket.tokens = std::min(capacity, bucket.tokens + (now - bucket.updatedMs) * perMs);
    bucket.updatedMs = now;
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}

} // namespace AuthRateLimits
