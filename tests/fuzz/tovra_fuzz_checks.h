#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>
#include <string>

// Properties that must hold for any input, whatever its bytes. libFuzzer drives each check with
// generated inputs under AddressSanitizer and UndefinedBehaviorSanitizer (scripts/fuzz); the
// normal suite replays the seeds and every input a fuzzing run ever found (tests/fuzz/corpus,
// tests/fuzz/regressions). A broken property throws TovraFuzzViolation; a crash is a crash.

class TovraFuzzViolation : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The text a check reads from raw bytes: after a first byte below 0x80 the rest is UTF-8; after
// one from 0x80 on it is UTF-16 code units, so lone surrogates and any other code unit reach
// the rules too.
QString tovraFuzzText(const QByteArray &input);

struct TovraFuzzTarget
{
    const char *name;
    void (*check)(const QByteArray &input);
};

// Typed numbers: normalizing, real and whole readers, piece counts, order lines.
void tovraFuzzNumbers(const QByteArray &input);
// Ledger amounts: parse, text and exact sums.
void tovraFuzzLedgerAmounts(const QByteArray &input);
// Translation: the exact table, fragments, the invitation notice, suffixes, role labels.
void tovraFuzzTranslation(const QByteArray &input);
// The pending order attempt as stored on the device: load, read-back comparison and re-check.
void tovraFuzzOrderAttempt(const QByteArray &input);
// A query answer turned into workspace rows and what the pages compute from them.
void tovraFuzzWorkspaceRows(const QByteArray &input);
// The gateway's reading of a REST query string (and Range header) into SQL.
void tovraFuzzFilterParser(const QByteArray &input);
// Access tokens: the gateway's verification and the client's reading of the expiry.
void tovraFuzzJwt(const QByteArray &input);

const QList<TovraFuzzTarget> &tovraFuzzTargets();
