#pragma once

#include <QString>

#include <optional>

// The program's version against the oldest one the company lets write
// (tovra_company_settings.min_program_version; the server compares them the same way before
// every request, tovra_check_program_version).

// Version texts as the server reads them: one to four dot-separated numbers of up to six digits.
bool tovraValidVersion(const QString &version);
// Whether `version` is older than `oldest`, part by part ("0.10" is newer than "0.9.3", "1.0"
// the same as "1.0.0"). A version that is no version is older than any; no `oldest`, or one that
// is no version, lets every version write.
bool tovraVersionBelow(const QString &version, const std::optional<QString> &oldest);

// What an outdated program says instead of writing, with the download page's address (data).
QString tovraOutdatedProgramMessage(const QString &downloadUrl);
// "Program version: …", the version as data.
QString tovraProgramVersionLine(const QString &version);
