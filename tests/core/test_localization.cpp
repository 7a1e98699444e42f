/*
 * Checks the English reading of the program's Arabic texts: tovraTranslate is run over a table of
 * cases, then over string literals scraped from the sources. The expected lookup order shows in
 * the rows: a whole-text entry is taken first, and otherwise fragments, a pay suffix and the
 * values set apart by tovraIsolated are handled piece by piece. Other tests guard the tables
 * behind that lookup, so that keys, fragments and suffixes stay consistent with one another. Role
 * labels and layout direction are checked last, the labels through the same translation. The tests
 * share no state and can run in any order.
 */
#include "tovra_localization.h"
#include "tovra_validation.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

class TestLocalization : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: the _data slot fills the
    // rows, then the test slot runs once per row. Renaming one without the other breaks the pair.
    void translate_data();
    void translate();
    void exactMatchTable();
    void everySourceTextIsTranslated();
    void paySuffixesAreTableEntries();
    void roleLabel_data();
    void roleLabel();
    void direction_data();
    void direction();
};

void TestLocalization::translate_data()
{
    // The column names and types must agree with the QFETCH and QTEST calls in translate(); a
    // mismatch only shows when the test runs.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    const QString ar = u"ar"_s;
    const QString en = u"en"_s;
    // Kept in pieces because the address stands between them: the lead ends with a space and both
    // closings begin with the full stop, so plain concatenation gives the complete notice.
    const QString invitation = u"أُرسلت الدعوة إلى "_s;
    const QString invitationClosing = u". سيحدد المستخدم كلمة مروره وبياناته من رابط البريد."_s;
    const QString invitationEnglish = u". The recipient will set a password and complete their profile."_s;

    QTest::newRow("arabic: a table text stays arabic") << ar << u"تسجيل الدخول"_s << u"تسجيل الدخول"_s;
    // This text has both a known opening and a known pay suffix, and in English both are replaced.
    // Under Arabic it must come back untouched.
    QTest::newRow("arabic: fragments and suffixes are not applied")
        << ar << u"الأجر المسجل: 150.00 للوردية"_s << u"الأجر المسجل: 150.00 للوردية"_s;
    QTest::newRow("arabic: an english word inside stays")
        << ar << u"للكمبيوتر — Windows"_s << u"للكمبيوتر — Windows"_s;
    QTest::newRow("unknown code counts as arabic") << u"fr"_s << u"تسجيل الدخول"_s << u"تسجيل الدخول"_s;
    // Only the exact lower-case "en" gives English; "EN" falls to Arabic like an unknown code, so
    // callers must pass the code in that form.
    QTest::newRow("code is compared exactly") << u"EN"_s << u"تسجيل الدخول"_s << u"تسجيل الدخول"_s;
    QTest::newRow("empty code counts as arabic") << QString() << u"حفظ"_s << u"حفظ"_s;

    QTest::newRow("exact match") << en << u"تسجيل الدخول"_s << u"Sign in"_s;
    // The opening up to the colon is also a fragment. Were fragments applied first, the words
    // after it would stay Arabic, so the whole text has to be looked up before any of them.
    QTest::newRow("whole entry wins over its fragment")
        << en << u"الأجر المسجل: غير محدد"_s << u"Recorded pay rate: not set"_s;
    QTest::newRow("whole entry wins over the disable fragment")
        << en << u"تعطيل الحساب"_s << u"Disable account"_s;
    // Keys are compared without trimming. The two rows after this one show the other side: where a
    // key ends with a space, the text must have it too.
    QTest::newRow("one trailing space more is no match") << en << u"تسجيل الدخول "_s << u"تسجيل الدخول "_s;
    QTest::newRow("a key's trailing space is part of it")
        << en << u"لم نتلق تأكيد حفظ الطلب. "_s << u"No save confirmation was received. "_s;
    QTest::newRow("one space fewer is no match")
        << en << u"لم نتلق تأكيد حفظ الطلب."_s << u"لم نتلق تأكيد حفظ الطلب."_s;
    QTest::newRow("the ellipsis character matches") << en << u"جارٍ الحفظ…"_s << u"Saving..."_s;
    QTest::newRow("three points are not the ellipsis") << en << u"جارٍ الحفظ..."_s << u"جارٍ الحفظ..."_s;
    QTest::newRow("three points where the key has them") << en << u"جارٍ الدخول..."_s << u"Signing in..."_s;
    QTest::newRow("with shadda as the key has it")
        << en << u"تعذّر تحميل الحضور. تحقق من الاتصال ثم أعد المحاولة."_s
        << u"Unable to load attendance. Check your connection and retry."_s;
    // Texts are compared by code point with no folding of diacritics: the shadda is a character of
    // its own, so the same sentence without it finds no entry and stays Arabic.
    QTest::newRow("without the shadda is another text")
        << en << u"تعذر تحميل الحضور. تحقق من الاتصال ثم أعد المحاولة."_s
        << u"تعذر تحميل الحضور. تحقق من الاتصال ثم أعد المحاولة."_s;
    // The first sentence's key ends with a space and the second has its own entry, so the two
    // English sentences join with the right gap.
    QTest::newRow("a message of two sentences with their entries")
        << en
        << u"الخادم رفض حفظ الطلب. راجع الصلاحيات والبيانات ثم أعد المحاولة. مقاساتك محفوظة في هذه النافذة."_s
        << u"The server rejected the order. Check your access and data, then retry. Your sizes are kept in this window."_s;
    // A known first sentence is not translated alone: with an unknown sentence after it the text
    // stays wholly Arabic instead of mixing the languages.
    QTest::newRow("a first sentence before an unknown one stays")
        << en << u"الخادم رفض حفظ الطلب. راجع الصلاحيات والبيانات ثم أعد المحاولة. نص آخر."_s
        << u"الخادم رفض حفظ الطلب. راجع الصلاحيات والبيانات ثم أعد المحاولة. نص آخر."_s;
    QTest::newRow("the line-count message")
        << en << u"الطلب من مقاس واحد إلى 100 مقاس"_s << u"An order has from 1 to 100 sizes"_s;

    // The address repeats the label's own words. Only the label outside the isolate becomes
    // "Address: "; the same words inside are data and must survive.
    QTest::newRow("an order's project address is data")
        << en << u"العنوان: "_s + tovraIsolated(u"طريق المنصورة، العنوان: ١٢"_s)
        << u"Address: "_s + tovraIsolated(u"طريق المنصورة، العنوان: ١٢"_s);
    // Two steps meet here: the opening becomes "Recorded pay rate: ", the ending becomes "per
    // shift", and the 150.00 between them passes through.
    QTest::newRow("pay line: fragment and suffix")
        << en << u"الأجر المسجل: 150.00 للوردية"_s << u"Recorded pay rate: 150.00 per shift"_s;
    QTest::newRow("pay line without a suffix keeps its space")
        << en << u"الأجر المسجل: 150.00 "_s << u"Recorded pay rate: 150.00 "_s;
    QTest::newRow("monthly suffix") << en << u"الأجر المسجل: 9000.00 شهريًا"_s
                                    << u"Recorded pay rate: 9000.00 per month"_s;
    QTest::newRow("metre suffix") << en << u"الأجر المسجل: 12.50 للمتر"_s
                                  << u"Recorded pay rate: 12.50 per metre"_s;
    // The suffix step does not depend on a fragment having matched: the ending changes even though
    // the words before it are unknown.
    QTest::newRow("only the contractor ending of unknown words")
        << en << u"أجر خاص للمقاول"_s << u"أجر خاص contractor"_s;
    QTest::newRow("a suffix inside the text is not an ending")
        << en << u"للوردية الأولى"_s << u"للوردية الأولى"_s;
    QTest::newRow("order number") << en << u"طلب #42"_s << u"Order #42"_s;
    // Fragments are replaced without regard to word boundaries. The article before the fragment
    // stays, which gives the mixed result expected here, so a short new fragment can reach into
    // unrelated words.
    QTest::newRow("fragment inside a longer word") << en << u"الحضور اليومي"_s << u"الAttendance: اليومي"_s;
    QTest::newRow("every occurrence of a fragment") << en << u"قبول: أ قبول: ب"_s << u"Accept: أ Accept: ب"_s;
    QTest::newRow("greeting") << en << u"أهلًا سارة"_s << u"Welcome سارة"_s;
    QTest::newRow("editor title") << en << u"إنتاج محمود"_s << u"Production: محمود"_s;
    QTest::newRow("failure prefix with a reason the table lacks")
        << en << u"تعذر الحفظ: رسالة من الخادم"_s << u"Unable to save: رسالة من الخادم"_s;
    // The rest after a failure's opening is looked up as a text of its own, so a known reason
    // reads in English, while the row before shows an unknown one left as it came.
    QTest::newRow("failure prefix with a reason the table has")
        << en << u"تعذر الحفظ: المصنع الآخر سبقك في قبول الطلب"_s
        << u"Unable to save: The other factory has already accepted this order"_s;
    QTest::newRow("failure prefix with a known reason")
        << en << u"تعذر تحميل البيانات: تعذر الاتصال بالخادم. تحقق من الإنترنت."_s
        << u"Unable to load data: Unable to connect. Check your internet connection."_s;
    // The Arabic message is built by tovraAmbiguousNumberText, so this row also ties its wording
    // to the translation: changing one alone fails here.
    QTest::newRow("a number that reads two ways names both readings")
        << en << tovraAmbiguousNumberText(u"١,٢٠٠"_s, u"1200"_s, u"1.2"_s)
        << u"The number \u201C١,٢٠٠\u201D reads two ways: 1200 or 1.2. Write it without the thousands comma, or with a decimal point."_s;
    // Data set apart is never reached by a fragment; a whole entry inside reads in English.
    QTest::newRow("a greeting keeps a name holding a fragment")
        << en << u"أهلًا "_s + tovraIsolated(u"محمد إنتاج قبول: "_s)
        << u"Welcome "_s + tovraIsolated(u"محمد إنتاج قبول: "_s);
    // Outside an isolate the first word and its space would turn into "Attendance: ". Inside, only
    // an entry for the complete content counts, and this content has none.
    QTest::newRow("a server's text after a failure's opening stays")
        << en << u"تعذر الحفظ: "_s + tovraIsolated(u"حضور إنتاج"_s)
        << u"Unable to save: "_s + tovraIsolated(u"حضور إنتاج"_s);
    QTest::newRow("a known message set apart reads in English")
        << en << u"تعذر تحميل البيانات: "_s + tovraIsolated(u"تعذر الاتصال بالخادم. تحقق من الإنترنت."_s)
        << u"Unable to load data: "_s
            + tovraIsolated(u"Unable to connect. Check your internet connection."_s);
    // The isolated name contains the fragment that reads "Accept: " elsewhere. It stays, while the
    // words before it are still replaced.
    QTest::newRow("words between values are translated")
        << en << u"قبله "_s + tovraIsolated(u"مصنع قبول: "_s) + u" • "_s + tovraIsolated(u"urgent"_s)
        << u"Accepted by "_s + tovraIsolated(u"مصنع قبول: "_s) + u" • "_s + tovraIsolated(u"urgent"_s);
    QTest::newRow("a summary with a count and names")
        << en
        << u"تسجيل حضور الجميع: "_s + tovraIsolated(u"2/3"_s) + u" • تعذر: "_s + tovraIsolated(u"سمير"_s)
        << u"Mark all present: "_s + tovraIsolated(u"2/3"_s) + u" • failed: "_s + tovraIsolated(u"سمير"_s);
    QTest::newRow("a day a person left") << en << u"ترك العمل اعتبارًا من "_s + tovraIsolated(u"2026-12-01"_s)
                                         << u"Left as of "_s + tovraIsolated(u"2026-12-01"_s);
    // U+2068 opens an isolate and no U+2069 closes it. Everything after the opening is then
    // treated as data, so the fragment at the end is left alone.
    QTest::newRow("a value left open runs to the end")
        << en << u"حضور "_s + QChar(0x2068) + u"قبول: "_s << u"Attendance: "_s + QChar(0x2068) + u"قبول: "_s;
    QTest::newRow("arabic: values stay as they are")
        << ar << u"أهلًا "_s + tovraIsolated(u"سارة"_s) << u"أهلًا "_s + tovraIsolated(u"سارة"_s);
    QTest::newRow("pending order card")
        << en << u"بانتظار قبول مصنع • urgent"_s << u"Awaiting factory acceptance • urgent"_s;
    // The missing-factory words have an entry, as the next row shows, but that entry applies to a
    // whole text and not to words within a composed line.
    QTest::newRow("accepted order card keeps the unknown factory arabic")
        << en << u"قبله لم يحدد • normal"_s << u"Accepted by لم يحدد • normal"_s;
    QTest::newRow("a missing factory alone has its own entry") << en << u"لم يحدد"_s << u"Not specified"_s;
    QTest::newRow("roster summary") << en << u"أحمد · ورديات: 1.5 · أمتار: 20"_s
                                    << u"أحمد · Shifts: 1.5 · Metres: 20"_s;
    QTest::newRow("size line") << en << u"120.0 × 60.0 سم • 3 قطعة"_s << u"120.0 × 60.0 cm • 3 pieces"_s;
    QTest::newRow("invitation notice") << en << invitation + u"sara@example.com"_s + invitationClosing
                                       << u"Invitation sent to sara@example.com"_s + invitationEnglish;
    // The English closing is added whether or not the Arabic one is present, so a cut notice still
    // reads as a complete one.
    QTest::newRow("invitation notice without its closing")
        << en << invitation + u"sara@example.com"_s
        << u"Invitation sent to sara@example.com"_s + invitationEnglish;
    // The address ends at the first place where the closing's opening words appear: of "a. سيحدد
    // b" only "a" is kept, and the rest is dropped.
    QTest::newRow("invitation notice stops at the first closing")
        << en << invitation + u"a. سيحدد b"_s + invitationClosing
        << u"Invitation sent to a"_s + invitationEnglish;
    QTest::newRow("invitation without the damma is an ordinary text")
        << en << u"أرسلت الدعوة إلى x"_s << u"أرسلت الدعوة إلى x"_s;
    QTest::newRow("empty text") << en << QString() << QString();
    QTest::newRow("a lone direction mark") << en << u"\u200F"_s << u"\u200F"_s;
    QTest::newRow("names and numbers pass through") << en << u"محمد 12"_s << u"محمد 12"_s;
}

void TestLocalization::translate()
{
    QFETCH(QString, language);
    QFETCH(QString, text);

    // QTEST compares with the current row's column of that name, so "shown" needs no QFETCH.
    QTEST(tovraTranslate(language, text), "shown");
}

void TestLocalization::exactMatchTable()
{
    const QHash<QString, QString> &table = tovraExactMatchTable();
    QVERIFY(!table.isEmpty());

    // Keys are Arabic texts, values English: a swapped or mistyped pair shows up here.
    static const QRegularExpression arabicLetter(u"[\u0621-\u064A]"_s);
    // Keys ending in a space are collected while the loop runs and compared as a set afterwards,
    // because a stray trailing space in a key would make its lookup fail silently.
    QStringList trailingSpace;
    for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
        QVERIFY2(entry.key().contains(arabicLetter), qPrintable(entry.key()));
        QVERIFY2(!entry.value().contains(arabicLetter), qPrintable(entry.value()));
        QVERIFY2(!entry.value().isEmpty(), qPrintable(entry.key()));
        QVERIFY2(!entry.key().startsWith(u' '), qPrintable(entry.key()));
        if (entry.key().endsWith(u' ')) {
            trailingSpace.append(entry.key());
            // The space separates the text from what is appended to it, so the English must carry
            // it as well or the joined parts would run together.
            QVERIFY2(entry.value().endsWith(u' '), qPrintable(entry.value()));
        }
    }
    // QHash iterates in no fixed order, so both lists are sorted before they are compared.
    trailingSpace.sort();
    // A new key that ends with a space has to be added here too.
    QStringList expected{
        u"الخادم رفض حفظ الطلب. راجع الصلاحيات والبيانات ثم أعد المحاولة. "_s,
        u"الخادم ما زال يطبق حد 20 مقاسًا. تحديثه إلى 100 لم يكتمل بعد. "_s,
        u"لم نتلق تأكيد حفظ الطلب. "_s,
        u"العنوان: "_s,
        u"طلبات لم تطّلع عليها: "_s,
        u"هذه النسخة من البرنامج أقدم مما يقبله الخادم: تعرض البيانات ولا تحفظ شيئًا. ثبّت النسخة الحالية من صفحة التحميل: "_s,
        u"نسخة البرنامج: "_s,
    };
    expected.sort();
    QCOMPARE(trailingSpace, expected);

    // Fragments are substitutions inside composed texts; none is a whole-text entry.
    for (const auto &[arabic, english] : tovraFragmentTable())
        QVERIFY2(!table.contains(arabic), qPrintable(arabic));
    // The count is pinned: adding or removing a fragment means changing this number as well.
    QCOMPARE(tovraFragmentTable().size(), 47);
}

// Every Arabic text written in the program's sources reads wholly in English: a text added
// without its table entry shows up here. Pieces that are only ever composed with data (they
// begin or end with a space or a punctuation mark) are read through the composed texts'
// tests; the few whole texts that stay Arabic on purpose are named.
void TestLocalization::everySourceTextIsTranslated()
{
    // Captures what stands between u" and "_s, stepping over escaped characters so that \" does
    // not end the match. Escapes are kept as spelt in the source, not decoded. The re delimiter is
    // needed because the pattern itself contains )" and would otherwise end the raw string early.
    static const QRegularExpression literal(uR"re(u"((?:[^"\\]|\\.)*)"_s)re"_s);
    static const QRegularExpression arabicLetter(u"[\u0621-\u064A]"_s);
    // A full stop counts as a mark only at the beginning, so finished sentences are still checked.
    // The last ^ in the first set is a literal character.
    static const QRegularExpression piece(u"^[\\s.:«»#•·^]|[\\s:«»#•·(]$"_s);
    const QStringList meantArabic{
        u"العربية"_s, // the language switch names Arabic in Arabic
        u"حضور"_s, u"إنتاج"_s, // an attendance sheet's title, read with the person's name after it
        u"نوع غير معتمد"_s, u"قيمة غير معتمدة"_s, // statement cards are shown as composed
    };
    QStringList untranslated;
    // TOVRA_SOURCE_DIR must be defined by the build as a string literal, since it is joined to
    // "/src" at compile time.
    QDirIterator files(QStringLiteral(TOVRA_SOURCE_DIR "/src"), { u"*.cpp"_s, u"*.h"_s }, QDir::Files,
        QDirIterator::Subdirectories);
    qsizetype read = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(u"tovra_translation_table.cpp"_s))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        ++read;
        for (auto match = literal.globalMatch(source); match.hasNext();) {
            const QString text = match.next().captured(1);
            if (!text.contains(arabicLetter) || piece.match(text).hasMatch() || meantArabic.contains(text))
                continue;
            // One Arabic letter left over is enough to fail, so a text that fragments translate
            // only in part is reported too.
            if (tovraTranslate(u"en"_s, text).contains(arabicLetter))
                untranslated.append(QFileInfo(path).fileName() + u": "_s + text);
        }
    }
    // With a wrong source directory nothing would be read, the list would stay empty and the test
    // would pass. At least 51 files must have been read.
    QVERIFY(read > 50);
    untranslated.removeDuplicates();
    // The texts are all printed before the final check fails, so one run names every missing
    // entry.
    for (const QString &text : std::as_const(untranslated))
        qWarning().noquote() << "no English for" << text;
    QVERIFY(untranslated.isEmpty());
}

void TestLocalization::paySuffixesAreTableEntries()
{
    const QStringList english{ u"per shift"_s, u"per month"_s, u"per metre"_s, u"contractor"_s };
    // Comparing the sizes first keeps at(i) in range below, as a failed QCOMPARE leaves the
    // function.
    QCOMPARE(tovraPaySuffixes().size(), english.size());
    // The pairs are matched by position, so reordering the suffixes fails here. A suffix with no
    // table entry gives an empty string and fails as well.
    for (qsizetype i = 0; i < english.size(); ++i)
        QCOMPARE(tovraExactMatchTable().value(tovraPaySuffixes().at(i)), english.at(i));
}

void TestLocalization::roleLabel_data()
{
    QTest::addColumn<QString>("role");
    // Tells an absent role from an empty one: a row with false passes std::nullopt and its role
    // text is ignored.
    QTest::addColumn<bool>("hasRole");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("english");

    QTest::newRow("owner") << u"owner"_s << true << u"المالك"_s << u"Owner"_s;
    QTest::newRow("accounts manager")
        << u"accounts_manager"_s << true << u"مدير الحسابات"_s << u"Accounts manager"_s;
    QTest::newRow("factory supervisor")
        << u"factory_supervisor"_s << true << u"مشرف مصنع"_s << u"Factory supervisor"_s;
    QTest::newRow("project supervisor")
        << u"project_supervisor"_s << true << u"مشرف مشروع"_s << u"Project supervisor"_s;
    QTest::newRow("viewer") << u"viewer"_s << true << u"مشاهدة فقط"_s << u"Read only"_s;
    QTest::newRow("worker") << u"worker"_s << true << u"العامل"_s << u"Worker"_s;
    QTest::newRow("unknown role") << u"cleaner"_s << true << u"بدون صلاحية"_s << u"No access"_s;
    // Role names are matched without trimming, so a padded "owner" gets the label for no access
    // and not the owner's.
    QTest::newRow("padded owner text") << u" owner "_s << true << u"بدون صلاحية"_s << u"No access"_s;
    QTest::newRow("no role") << QString() << false << u"بدون صلاحية"_s << u"No access"_s;
}

void TestLocalization::roleLabel()
{
    QFETCH(QString, role);
    QFETCH(bool, hasRole);
    QFETCH(QString, label);

    const QString shown = tovraRoleLabel(hasRole ? std::optional<QString>(role) : std::nullopt);
    QCOMPARE(shown, label);
    // Translates the label just returned rather than the row's text, so a label whose wording
    // drifts from its table key is caught.
    QTEST(tovraTranslate(u"en"_s, shown), "english");
}

void TestLocalization::direction_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<Qt::LayoutDirection>("direction");

    QTest::newRow("english") << u"en"_s << Qt::LeftToRight;
    QTest::newRow("arabic") << u"ar"_s << Qt::RightToLeft;
    // Direction follows the same rule as translation: a code other than "en", even an empty one,
    // lays out right to left.
    QTest::newRow("no code") << QString() << Qt::RightToLeft;
    QTest::newRow("other code") << u"de"_s << Qt::RightToLeft;
}

void TestLocalization::direction()
{
    QFETCH(QString, language);
    QTEST(tovraDirection(language), "direction");
}

// Starts a QCoreApplication without a GUI, so the tests need no display. The .moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLocalization)
#include "test_localization.moc"
