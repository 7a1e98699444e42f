#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Every text of the program is Arabic at its source; English is produced when a text is shown,
// from a table of whole texts, an ordered list of fragments and a few fixed rules. Data values
// (names, codes, numbers, dates) never go through here.

// The language codes. Anything other than "en" counts as Arabic.
inline constexpr QStringView tovraArabic = u"ar";
inline constexpr QStringView tovraEnglish = u"en";

// Whole Arabic texts and their English, keyed byte-exactly: punctuation, trailing spaces and
// Arabic marks are part of the key.
const QHash<QString, QString> &tovraExactMatchTable();

// Substring replacements (Arabic, English), applied in this order.
const QList<QPair<QString, QString>> &tovraFragmentTable();

// Endings replaced at the end of a text, tested in this order: للوردية, شهريًا, للمتر, للمقاول.
const QStringList &tovraPaySuffixes();

// A data value (a name, a code, a server's message) inside a composed text, as a bidi isolate
// (FSI … PDI): it reads in its own direction wherever it stands, so "عامل 12" stays as written
// on an English page and "+2010…" keeps its sign after Arabic, and it is never translated but
// as a whole.
QString tovraIsolated(const QString &value);

// The text to show for `text` in `language`. In Arabic the text is returned unchanged. In
// English: a whole-text entry wins; otherwise fragments, the invitation notice, the size and
// piece words and the pay suffixes are replaced in that order, and the rest stays as it is.
// An isolated value (tovraIsolated) is kept apart: it reads in English only when it is a whole
// entry itself, and no fragment reaches into it.
QString tovraTranslate(const QString &language, const QString &text);

// Left to right for "en", right to left for any other code.
Qt::LayoutDirection tovraDirection(const QString &language);

// The Arabic label of a role name; "بدون صلاحية" for no role or a name the program does not
// know. Shown through the translation like any other text.
QString tovraRoleLabel(const std::optional<QString> &role);
