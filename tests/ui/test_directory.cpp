/*
 * Drives the customers, staff and projects pages through their real widgets against a running
 * local backend, and checks the result in up to three places: what the widgets show, which request
 * bodies went through the proxy, and which rows the database holds. Almost every test gets a Shown
 * from openOn, which puts a proxy before the shared gateway and opens a shell on it, then presses
 * add or edit, types, saves and waits for a message. The gateway is started once, in initTestCase,
 * and the database is shared by the whole run. The tests don't delete the records they add, so
 * names and codes are made from freshMicros, and counts are compared with one taken beforehand.
 */
#include "directory/tovra_directory_pages.h"
#include "tovra_fault_proxy.h"
#include "tovra_gui.h"
#include "tovra_localization_widgets.h"
#include "tovra_test_accounts.h"
#include "tovra_test_backend.h"
#include "widgets/tovra_card_list.h"
#include "widgets/tovra_page_header.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// QTest::addColumn accepts a type of its own only once it is declared to Qt's meta-type system,
// and the data tables below have TovraPageId columns. The macro has to stand at global scope,
// before the first use.
Q_DECLARE_METATYPE(TovraPageId)

// The customers, staff and projects pages and their add dialogs against the local backend,
// through a proxy that keeps every request body: the bytes each dialog sends, the refusals that
// send nothing, server refusals and lost connections that keep the dialog and what was typed,
// and who sees which page and add button.
class TestDirectory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot once, before the first test.
    void initTestCase();
    // A slot ending in _data fills a table, and Qt Test runs the slot of the same name once for
    // each of its rows. The tests run in the order they are declared here, which matters where one
    // leaves rows that a later one loads.
    void pagesPerRole_data();
    void pagesPerRole();
    void customerSent_data();
    void customerSent();
    void personSent_data();
    void personSent();
    void personWithoutLocations();
    void projectSent_data();
    void projectSent();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void closedWithoutSaving_data();
    void closedWithoutSaving();
    void serverRefusalKeepsEntries_data();
    void serverRefusalKeepsEntries();
    void accessWithdrawnKeepsEntries();
    void lostAnswerThenRetry_data();
    void lostAnswerThenRetry();
    void reloadKeepsDialogSearchAndScroll();
    void staffSearch();
    void customerAndProjectSearch_data();
    void customerAndProjectSearch();
    void english();
    void listSortedAndCounted();
    void similarRecordsShownBeforeAdding_data();
    void similarRecordsShownBeforeAdding();
    void editMadeOnStaleValuesIsRefused_data();
    void editMadeOnStaleValuesIsRefused();
    void personMarkedAsLeft();
    void projectStaffAddedAndRemoved_data();
    void projectStaffAddedAndRemoved();

private:
    // Shared by all tests: openOn gives its url to each new proxy, and accessWithdrawnKeepsEntries
    // connects to it directly. It is empty until initTestCase has run.
    std::unique_ptr<TovraTestBackend::PrivateGateway> _gateway;
};

namespace {

// A home shell whose every request passes a proxy of its own. The proxy outlives the shell.
struct Shown
{
    // Declared before home because members are destroyed in reverse order: the shell goes first,
    // while the proxy it talks to is still there. Swapping the two would take the server away from
    // a live shell.
    std::unique_ptr<TovraFaultProxy> proxy;
    std::unique_ptr<TovraGui::Home> home;

    // Both accessors dereference home without a check, so they may be called only after openOn has
    // filled it.
    QWidget *window() const { return &home->window; }
    TovraCloudHome &shell() const { return *home->home; }
};

// Any id but Customers and Staff gives Projects, here and in tableOf and prefixOf. Pass one of the
// three directory pages; another id would be answered with the projects' values and not with an
// error.
TovraView viewOf(TovraPageId page)
{
    switch (page) {
    case TovraPageId::Customers:
        return TovraView::Customers;
    case TovraPageId::Staff:
        return TovraView::Staff;
    default:
        return TovraView::Projects;
    }
}

TovraDirectoryPage *directoryPage(const Shown &shown, TovraPageId page)
{
    // The cast gives null when the page behind the view is not a directory page, which is why
    // pagesPerRole checks the pointer before using it.
    return qobject_cast<TovraDirectoryPage *>(shown.shell().page(viewOf(page)));
}

QRegularExpression posted(const QString &table)
{
    // The character after the table name must be a space or a question mark, so the name is
    // matched whole, with or without a query. "POST /rest/v1/tovra_people HTTP/1.1" matches for
    // tovra_people, while a longer table name that begins the same way does not.
    return QRegularExpression(u"^POST /rest/v1/"_s + table + u"[ ?]"_s);
}

// Requests that would write a company record, through any table.
int writes(const TovraFaultProxy &proxy)
{
    // Matches inserts sent straight to a table. A call to a stored procedure goes to /rest/v1/rpc/
    // and is not counted, which is why editMadeOnStaleValuesIsRefused can save an edit and still
    // expect zero here.
    const QRegularExpression write(u"^POST /rest/v1/tovra_"_s);
    int count = 0;
    for (const auto &request : proxy.requests())
        count += write.match(request.line).hasMatch() ? 1 : 0;
    return count;
}

// The staff page keeps its rows in tovra_people, so the table can't be built from the page's name.
// The result is also put unquoted into SQL text by some tests, which works because it is one of
// three fixed names.
QString tableOf(TovraPageId page)
{
    switch (page) {
    case TovraPageId::Customers:
        return u"tovra_customers"_s;
    case TovraPageId::Staff:
        return u"tovra_people"_s;
    default:
        return u"tovra_projects"_s;
    }
}

// The object names of a dialog's fields and buttons begin with this word: Staff gives "person",
// hence "person-save" and "person-cancel". The page's own widgets use another prefix, such as
// "people-search".
QString prefixOf(TovraPageId page)
{
    switch (page) {
    case TovraPageId::Customers:
        return u"customer"_s;
    case TovraPageId::Staff:
        return u"person"_s;
    default:
        return u"project"_s;
    }
}

// Codes of this run: the clock's microseconds, so no two tests meet on a code by chance.
qint64 freshMicros()
{
    static qint64 last = 0;
    // Keeps the results strictly rising even if the clock stands still or steps back. With last at
    // 1000 and a clock that still says 1000, the result is 1001.
    last = std::max(last + 1, tovraMicrosecondsNow());
    return last;
}

// The card of the record whose id is `key` or whose subtitle shows it (a customer's or a
// person's code), or none.
std::optional<TovraCard> cardShowing(const TovraDirectoryPage *page, const QString &key)
{
    // The match is returned as a copy, so the caller may keep it while a reload replaces the
    // model's rows.
    const TovraRowsModel *model = page->cards()->rowsModel();
    for (qsizetype i = 0; i < model->recordCount(); ++i) {
        const TovraCard &card = model->card(i);
        // The key is looked for with its isolating marks around it, so it has to be a whole value
        // of the line: CU-100 does not find a card showing CU-1002. Projects are found by id,
        // since their dialog's key is the id.
        if (card.id == key
            || std::any_of(card.subtitle.cbegin(), card.subtitle.cend(),
                [&](const TovraCardText &line) { return line.text.contains(tovraIsolated(key)); }))
            return card;
    }
    // Callers first wait until the result has a value and dereference it after that, because a new
    // row reaches the cards only with the reload that follows the save.
    return std::nullopt;
}

// Types "field=text" entries into the dialog.
void typeInto(QWidget *dialog, const QStringList &typed)
{
    for (const QString &entry : typed) {
        // Splits at the first equals sign only, so the text may hold further ones, and its spaces
        // are kept: "customer-name=  a  " types "  a  " into customer-name. An entry ending in the
        // sign types an empty text.
        const QString why = TovraGui::type(dialog, entry.section(u'=', 0, 0), entry.section(u'=', 1));
        // A failed check inside a helper returns from the helper alone. Qt Test marks the test as
        // failed, but the calling test goes on with its next line.
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
}

void checkTyped(QWidget *dialog, const QStringList &typed)
{
    // Compares with the text exactly as typed, spaces included, so trimming may happen in what is
    // sent but not in the field. The field must also be enabled, so callers make sure the dialog
    // is no longer busy before calling this.
    for (const QString &entry : typed) {
        auto *field = TovraGui::find<QLineEdit>(dialog, entry.section(u'=', 0, 0));
        QVERIFY(field);
        QCOMPARE(field->text(), entry.section(u'=', 1));
        QVERIFY(field->isEnabled());
    }
}

// A card's subtitle as it is shown: the values, each isolated for bidi, joined by " • ".
TovraCardText shownLine(const QStringList &values)
{
    // Empty values are not dropped here; the caller decides. A customer without a phone is passed
    // as the code alone, while a person without job title and phone is passed with two empty
    // strings and keeps both separators.
    QStringList isolated;
    for (const QString &value : values)
        isolated.append(tovraIsolated(value));
    return TovraCardText::data(isolated.join(u" • "_s));
}

QString failureMessage(const QWidget *window)
{
    // Returns the message only when it begins with the "could not save" prefix, and an empty
    // string otherwise. A test can therefore wait for a non-empty result without stopping at some
    // other message.
    const QString shown = TovraGui::message(window);
    return shown.startsWith(u"تعذر الحفظ: "_s) ? shown : QString();
}

} // namespace

void TestDirectory::initTestCase()
{
    // When a check fails in initTestCase, Qt Test runs none of the tests, so a backend that isn't
    // running gives one clear failure and not a long row of timeouts.
    QVERIFY2(TovraTestBackend::available(), "the local backend must be running (scripts/test starts it)");
    _gateway = std::make_unique<TovraTestBackend::PrivateGateway>();
    QVERIFY(_gateway->start());
}

// The proxy is made first because the shell is opened on the proxy's address, not the gateway's.
// Each call makes a new proxy, so the requests a test counts are those of its own shell.
static Shown openOn(const QUrl &gateway, const QString &account, std::optional<TovraPageId> page)
{
    Shown shown;
    shown.proxy = std::make_unique<TovraFaultProxy>(gateway);
    shown.home = TovraGui::openHome(shown.proxy->url(), account);
    // Without a page the shell stays on the view it opened with. pagesPerRole uses this because it
    // selects the pages itself, the forbidden ones too.
    if (page)
        shown.shell().select(*page);
    return shown;
}

void TestDirectory::pagesPerRole_data()
{
    QTest::addColumn<QString>("account");
    // One flag is enough for the whole table: whoever may open the customers and staff pages is
    // also the one offered the add button on projects. Each of the five roles opens the projects
    // page.
    QTest::addColumn<bool>("admin"); // customers and staff pages, project add button
    QTest::newRow("owner") << u"owner"_s << true;
    QTest::newRow("accounts manager") << u"accounts"_s << true;
    QTest::newRow("factory supervisor") << u"factory"_s << false;
    QTest::newRow("project supervisor") << u"projects"_s << false;
    QTest::newRow("viewer") << u"viewer"_s << false;
}

void TestDirectory::pagesPerRole()
{
    QFETCH(QString, account);
    QFETCH(bool, admin);
    Shown shown = openOn(_gateway->url(), account, std::nullopt);
    TovraCloudHome &home = shown.shell();

    // What one page has to show. The number of records is taken from the rows this account loaded
    // and not written down, because it differs by account and grows as tests add rows.
    struct Expected
    {
        TovraPageId id;
        QString title;
        QString empty;
        qsizetype records;
    };
    const QList<Expected> pages{
        { TovraPageId::Customers, u"العملاء"_s, u"لا يوجد عملاء مسجلون بعد."_s,
            home.workspace().customers.size() },
        { TovraPageId::Staff, u"البيانات الأساسية — العاملون"_s, u"لا يوجد أشخاص مسجلون بعد."_s,
            home.workspace().people.size() },
        { TovraPageId::Projects, u"المشاريع"_s, u"لا توجد مشاريع معتمدة لحسابك."_s,
            home.workspace().projects.size() },
    };
    for (const Expected &expected : pages) {
        // Projects is open to each role of the table; the other two pages follow the admin flag.
        const bool opens = admin || expected.id == TovraPageId::Projects;
        // The menu offers what the account may open; other pages show the no-access view.
        QCOMPARE(TovraGui::find<QWidget>(&home, u"menu-"_s + tovraPage(expected.id).key) != nullptr
                && TovraGui::find<QWidget>(&home, u"menu-"_s + tovraPage(expected.id).key)
                       ->isVisibleTo(&home),
            opens);
        // Forbidden pages are selected too: hiding the menu entry is not enough, the shell itself
        // has to answer with the no-access view.
        home.select(expected.id);
        QCOMPARE(home.shownView(), opens ? viewOf(expected.id) : TovraView::NoAccess);
        if (!opens)
            continue;
        TovraDirectoryPage *page = directoryPage(shown, expected.id);
        QVERIFY(page && page->isVisible());
        QCOMPARE(TovraGui::sourceText(page, u"page-title"_s), expected.title);
        // On the projects page this is where the roles differ, since all of them get this far but
        // only the admin ones may see the button.
        QCOMPARE(page->header()->addButton()->isVisible(), admin);
        QCOMPARE(page->cards()->visibleCards(), expected.records);
        // The part of the page's object name before the first hyphen is the prefix of its widgets,
        // so a page named "people-..." has its empty text at "people-empty". The edit buttons are
        // found the same way further down.
        auto *empty = TovraGui::find<TovraText>(page, page->objectName().section(u'-', 0, 0) + u"-empty"_s);
        QVERIFY(empty);
        QCOMPARE(empty->isVisible(), expected.records == 0);
        if (expected.records == 0)
            QCOMPARE(empty->sourceText(), expected.empty);
        // Titles and subtitles are stored data, so they must not be marked for translation. A
        // person who left has a second subtitle line, as personMarkedAsLeft checks, so the single
        // line expected here needs a company in which nobody is marked yet; that test is declared
        // later.
        for (qsizetype i = 0; i < expected.records; ++i) {
            const TovraCard &card = page->cards()->rowsModel()->card(i);
            QVERIFY(!card.title.translated);
            QCOMPARE(card.subtitle.size(), 1);
            QVERIFY(!card.subtitle.first().translated);
        }
    }
    // A fixed number: the demo data has to give the project supervisor exactly two projects.
    // Giving that account another one makes this fail.
    if (account == u"projects"_s)
        QCOMPARE(home.workspace().projects.size(), 2);
}

// What is typed and chosen in the customer dialog, the row sent (trimmed, an empty phone as
// null) and the card the reload shows.
void TestDirectory::customerSent_data()
{
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("sentRest"); // the body after the customer code
    QTest::addColumn<QString>("name");
    // A null string stands for no phone; the card is then expected to show the code alone.
    QTest::addColumn<QString>("phone");

    // The name is padded with spaces and a tab, and both are gone from the expected body. The
    // phone consists of spaces only, so it is sent as null and not as an empty text.
    QTest::newRow("internal, padded name, blank phone")
        << QStringList{ u"customer-name=  شركة الاختبار للرخام \t"_s, u"customer-phone=   "_s }
        << u"internal"_s
        << u"\"customer_name\":\"شركة الاختبار للرخام\",\"customer_type\":\"internal\",\"phone\":null}"_s
        << u"شركة الاختبار للرخام"_s << QString();
    // Only the ends are trimmed: " 0100 123 " is sent as "0100 123", with the space in the middle
    // kept.
    QTest::newRow("external with a phone")
        << QStringList{ u"customer-name=Nile Stone"_s, u"customer-phone= 0100 123 "_s } << u"external"_s
        << u"\"customer_name\":\"Nile Stone\",\"customer_type\":\"external\",\"phone\":\"0100 123\"}"_s
        << u"Nile Stone"_s << u"0100 123"_s;
}

void TestDirectory::customerSent()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, type);
    QFETCH(QString, sentRest);
    QFETCH(QString, name);
    QFETCH(QString, phone);

    Shown shown = openOn(_gateway->url(), u"accounts"_s, TovraPageId::Customers);
    TovraDirectoryPage *page = directoryPage(shown, TovraPageId::Customers);
    const qint64 micros = freshMicros();
    // The customer's code is made from the page's clock, so a fixed clock makes it known in
    // advance: a clock at 1001 gives CU-1001. Each run takes a fresh value, as the server refuses
    // a code it already holds.
    page->setClock([micros] { return micros; });
    const qsizetype before = shown.shell().workspace().customers.size();

    TOVRA_CLICK(page, u"page-add"_s);
    // A QPointer becomes null when the dialog is deleted, so the wait for "no dialog" below sees
    // the real end of the dialog without touching freed memory.
    QPointer<TovraDirectorySheet> dialog = page->dialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(TovraGui::sourceText(dialog, u"sheet-title"_s), u"إضافة عميل"_s);
    auto *typeBox = TovraGui::find<QComboBox>(dialog, u"customer-type"_s);
    QCOMPARE(typeBox->currentData().toString(), u"external"_s);
    QCOMPARE(typeBox->currentText(), u"خارجي"_s);
    typeInto(dialog, typed);
    // Chosen by the stored value, "internal" or "external", and not by the label, which changes
    // with the language. An unknown value would give index -1 and clear the choice.
    typeBox->setCurrentIndex(typeBox->findData(type));
    // Taken before saving, because a successful save deletes the dialog. The outcome stays
    // readable after that: true means saved, and closedWithoutSaving covers the other results.
    const auto outcome = dialog->outcome();
    TOVRA_CLICK(dialog, u"customer-save"_s);

    // The message appears on the save itself. The new card comes with a later reload and is waited
    // for separately below.
    QVERIFY(TovraGui::waitForMessage(shown.window(), u"تم الحفظ أونلاين"_s));
    QVERIFY(waitUntil([&] { return !dialog; }, 5000));
    QCOMPARE(outcome->result(), QVariant(true));
    const QString code = u"CU-"_s + QString::number(micros);
    // Compared byte for byte, so the order of the fields and the missing spaces count as well. The
    // list has one element, so a second insert would fail the test too.
    QCOMPARE(shown.proxy->forwardedBodies(posted(u"tovra_customers"_s)),
        QList<QByteArray>{ (u"{\"customer_code\":\""_s + code + u"\","_s + sentRest).toUtf8() });

    // The silent reload brings the row; its card shows the phone as stored and the type by its
    // label, in English too.
    QVERIFY(waitUntil([&] { return cardShowing(page, code).has_value(); }, 10'000));
    QCOMPARE(shown.shell().workspace().customers.size(), before + 1);
    QVERIFY(!shown.shell().follower().loading());
    const TovraCard card = *cardShowing(page, code);
    // The title is the trimmed name wrapped in isolating marks, as data and not as translatable
    // text.
    QCOMPARE(card.title, TovraCardText::data(tovraIsolated(name)));
    // A blank phone leaves no empty place between separators.
    QCOMPARE(card.subtitle,
        QList{ shownLine(phone.isEmpty() ? QStringList{ code } : QStringList{ code, phone }) });
    // The type is the one part of this card marked as Arabic source text, so it can be translated;
    // the name and the subtitle are data.
    QCOMPARE(card.chips, QList{ TovraCardText::arabic(type == u"internal"_s ? u"داخلي"_s : u"خارجي"_s) });
    QCOMPARE(tovraTranslate(u"en"_s, card.chips.first().text),
        type == u"internal"_s ? u"Internal"_s : u"External"_s);
}

void TestDirectory::personSent_data()
{
    QTest::addColumn<QStringList>("typed");
    // Empty means the box is left alone, so that row checks the default.
    QTest::addColumn<QString>("wageType");
    QTest::addColumn<QString>("expected"); // %1 the code, %2 the first location's id
    QTest::addColumn<QStringList>("subtitle"); // after the code
    // The phone is typed in Arabic-Indic digits and expected in the body unchanged. Spaces around
    // the names and the national id are removed.
    QTest::newRow("every field, per metre")
        << QStringList{ u"person-full-name= سامح عادل منصور "_s, u"person-short-name= سامح "_s,
               u"person-national-id= 29001011234567 "_s, u"person-phone=٠١٠٠١٢٣٤٥٦٧"_s,
               u"person-job-title=قاطع رخام"_s }
        << u"meter"_s
        << uR"({"person_code":"%1","full_name":"سامح عادل منصور","short_name":"سامح","national_id":"29001011234567","phone":"٠١٠٠١٢٣٤٥٦٧","job_title":"قاطع رخام","home_entity_id":"%2","wage_type":"meter"})"_s
        << QStringList{ u"قاطع رخام"_s, u"٠١٠٠١٢٣٤٥٦٧"_s };
    // A single letter is enough for the display name, though not for the full name, which
    // refusedBeforeSending covers. A national id of spaces goes out as null, as do the fields left
    // untouched. The two empty subtitle strings stand for the job title and the phone.
    QTest::newRow("names only, one-letter display name, daily")
        << QStringList{ u"person-full-name=Omar Farouk"_s, u"person-short-name=O"_s,
               u"person-national-id=  "_s }
        << QString()
        << uR"({"person_code":"%1","full_name":"Omar Farouk","short_name":"O","national_id":null,"phone":null,"job_title":null,"home_entity_id":"%2","wage_type":"daily"})"_s
        << QStringList{ QString(), QString() };
}

void TestDirectory::personSent()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, wageType);
    QFETCH(QString, expected);
    QFETCH(QStringList, subtitle);
    Shown shown = openOn(_gateway->url(), u"owner"_s, TovraPageId::Staff);
    TovraDirectoryPage *page = directoryPage(shown, TovraPageId::Staff);
    const qint64 micros = freshMicros();
    page->setClock([micros] { return micros; });

    TOVRA_CLICK(page, u"page-add"_s);
    QPointer<TovraDirectorySheet> dialog = page->dialog();
    QVERIFY(dialog);
    QCOMPARE(TovraGui::sourceText(dialog, u"sheet-title"_s), u"إضافة شخص بالبيانات الأساسية"_s);
    auto *wage = TovraGui::find<QComboBox>(dialog, u"person-wage-type"_s);
    auto *location = TovraGui::find<QComboBox>(dialog, u"person-home-entity"_s);
    QCOMPARE(wage->currentData().toString(), u"daily"_s);
    // The locations in loaded order, labelled by their names as stored; the first at first.
    const TovraEntityRecords &entities = shown.shell().workspace().entities;
    // All locations are offered and the first is chosen without a click, which is why both rows of
    // the table expect the first location's id in the body.
    QCOMPARE(location->count(), entities.size());
    QCOMPARE(location->currentIndex(), 0);
    for (qsizetype i = 0; i < entities.size(); ++i)
        QCOMPARE(location->itemText(int(i)), entities.at(i).name);
    typeInto(dialog, typed);
    // With an empty value the box keeps "daily", its choice at the start.
    if (!wageType.isEmpty())
        wage->setCurrentIndex(wage->findData(wageType));
    TOVRA_CLICK(dialog, u"person-save"_s);

    QVERIFY(TovraGui::waitForMessage(shown.window(), u"تم الحفظ أونلاين"_s));
    QVERIFY(waitUntil([&] { return !dialog; }, 5000));
    const QString code = u"PER-"_s + QString::number(micros);
    // The two-argument arg() fills %1 and %2 in a single pass, so nothing inside the code or the
    // id can be taken for a marker.
    QCOMPARE(shown.proxy->forwardedBodies(posted(u"tovra_people"_s)),
        QList<QByteArray>{ expected.arg(code, entities.first().id).toUtf8() });
    QVERIFY(waitUntil([&] { return cardShowing(page, code).has_value(); }, 10'000));
    QCOMPARE(cardShowing(page, code)->subtitle, QList{ shownLine(QStringList{ code } + subtitle) });
}

void TestDirectory::personWithoutLocations()
{
    // An account sees every location, so the dialog is given a company with none.
    Shown shown = openOn(_gateway->url(), u"owner"_s, TovraPageId::Staff);
    TovraDirectoryPage *page = directoryPage(shown, TovraPageId::Staff);
    const qint64 micros = freshMicros();
    // Built by the test and not by the page's add button, because the page would hand over the
    // real locations. The clock goes in through the constructor here, so setClock on the page
    // isn't needed.
    QPointer<TovraPersonDialog> dialog
        = new TovraPersonDialog(shown.shell(), page, TovraEntityRecords(), [micros] { return micros; });
    dialog->open();
    auto *location = TovraGui::find<QComboBox>(dialog, u"person-home-entity"_s);
    QCOMPARE(location->count(), 0);
    // An empty combo box has no current item. The dialog has to turn this into a null location and
    // still let the person be saved.
    QCOMPARE(location->currentIndex(), -1);
    typeInto(dialog, { u"person-full-name=Nour Hany"_s, u"person-short-name=Nour"_s });
    TOVRA_CLICK(dialog, u"person-save"_s);
    QVERIFY(TovraGui::waitForMessage(shown.window(), u"تم الحفظ أونلاين"_s));
    const QList<QByteArray> sent = shown.proxy->forwardedBodies(posted(u"tovra_people"_s));
    QCOMPARE(sent.size(), 1);
    // Looks at the end of the body only; the beginning holds the clock-made code and the names,
    // which personSent checks in full.
    QVERIFY2(sent.first().contains(R"("job_title":null,"home_entity_id":null,"wage_type":"daily"})"),
        sent.first().constData());
    // Asks the database itself whether the JSON null became an SQL null.
    const QVariantList stored = TovraTestAccounts::queryRow(
        u"select home_entity_id is null from public.tovra_people where person_code = $1"_s,
        { QString(u"PER-"_s + QString::number(micros)) });
    QCOMPARE(stored, QVariantList{ true });
}

void TestDirectory::projectSent_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("typed");
    // Counts the customers from zero, while the box has its "none" entry first, so customer 1 is
    // entry 2 of the box.
    QTest::addColumn<int>("customer"); // index in the customer rows, -1 for none
    QTest::addColumn<QString>("expected"); // %1 the customer id, %2 the account's id, %3 the project's
    // An untouched address is sent as an empty text, while no customer is sent as null. The
    // created_by column holds the id of the signed-in account.
    QTest::newRow("accounts manager: name trimmed, no address, no customer")
        << u"accounts"_s << QStringList{ u"project-name=  مشروع الاختبار  "_s } << -1
        << uR"({"id":"%3","name":"مشروع الاختبار","address":"","customer_id":null,"created_by":"%2"})"_s;
    QTest::newRow("owner: address and a registered customer")
        << u"owner"_s << QStringList{ u"project-name=برج الاختبار"_s, u"project-address= التجمع الخامس "_s }
        << 1
        << uR"({"id":"%3","name":"برج الاختبار","address":"التجمع الخامس","customer_id":"%1","created_by":"%2"})"_s;
}

void TestDirectory::projectSent()
{
    QFETCH(QString, account);
    QFETCH(QStringList, typed);
    QFETCH(int, customer);
    QFETCH(QString, expected);
    Shown shown = openOn(_gateway->url(), account, TovraPageId::Projects);
    TovraDirectoryPage *page = directoryPage(shown, TovraPageId::Projects);
    const qsizetype before = shown.shell().workspace().projects.size();

    TOVRA_CLICK(page, u"page-add"_s);
    QPointer<TovraDirectorySheet> dialog = page->dialog();
    QVERIFY(dialog);
    auto *customers = TovraGui::find<QComboBox>(dialog, u"project-customer"_s);
    // None at first, then every customer in loaded order, labelled by name as stored.
    const TovraCustomerRecords &records = shown.shell().workspace().customers;
    // Entry 0 means no customer, so the box has one entry more than there are records, and record
    // i stands at i + 1.
    QCOMPARE(customers->currentIndex(), 0);
    QCOMPARE(customers->count(), records.size() + 1);
    for (qsizetype i = 0; i < records.size(); ++i)
        QCOMPARE(customers->itemText(int(i + 1)), records.at(i).name);
    typeInto(dialog, typed);
    QString customerId;
    if (customer >= 0) {
        // Moves from the record's index to the box's: customer 1 selects entry 2. The id is kept
        // here for the expected body.
        customers->setCurrentIndex(customer + 1);
        customerId = records.at(customer).id;
    }
    TOVRA_CLICK(dialog, u"project-save"_s);
    // The client makes the project's id.
    const QString id = dialog->key().value_or(QString());
    QVERIFY(!QUuid::fromString(id).isNull());

    QVERIFY(TovraGui::waitForMessage(shown.window(), u"تم الحفظ أونلاين"_s));
    QVERIFY(waitUntil([&] { return !dialog; }, 5000));
    // Filled with replace() and not arg(), because the first row has no %1. arg() fills the lowest
    // marker present, so the empty customer id would land in %2.
    QCOMPARE(shown.proxy->forwardedBodies(posted(u"tovra_projects"_s)),
        QList<QByteArray>{ QString(expected)
                               .replace(u"%1"_s, customerId)
                               .replace(u"%2"_s, shown.shell().userId())
                               .replace(u"%3"_s, id)
                               .toUtf8() });
    // Newest first: the server gave it a code and the status "active".
    QVERIFY(waitUntil([&] { return shown.shell().workspace().projects.size() == before + 1; }, 10'000));
    // The new project is expected as both the first card and the first loaded record. Its name,
    // code and address are then read from the record, since the server makes the code.
    const TovraCard card = page->cards()->rowsModel()->card(0);
    const TovraProjectRecord &project = shown.shell().workspace().projects.first();
    QCOMPARE(card.title, TovraCardText::data(tovraIsolated(project.name)));
    QVERIFY(project.code.startsWith(u"PRJ-"_s));
    // Like a customer without a phone, a project without an address shows its code alone, with no
    // separator after it.
    QCOMPARE(card.subtitle.first(),
        shownLine(project.address.isEmpty() ? QStringList{ project.code }
                                            : QStringList{ project.code, project.address }));
    QCOMPARE(card.chips, QList{ TovraCardText::arabic(u"نشط"_s) });
}

void TestDirectory::refusedBeforeSending_data()
{
    // Each row holds one entry that must be stopped in the dialog. A customer's name, a project's
    // name and a person's full name are refused with a single letter; a person's display name is
    // refused when blank.
    QTest::addColumn<TovraPageId>("page");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("message");
    const QString customer = u"اسم العميل مطلوب"_s;
    const QString person = u"أدخل الاسم الرسمي والاسم المختصر"_s;
    const QString project = u"اسم المشروع مطلوب"_s;
    QTest::newRow("customer: nothing typed") << TovraPageId::Customers << QStringList() << customer;
    QTest::newRow("customer: one letter, phone typed")
        << TovraPageId::Customers << QStringList{ u"customer-name=ن"_s, u"customer-phone=0100"_s }
        << customer;
    // Five characters are typed, but only the one letter counts after trimming.
    QTest::newRow("customer: one letter between spaces")
        << TovraPageId::Customers << QStringList{ u"customer-name=  a  "_s } << customer;
    // Both of a person's names share one message, so it is the same whichever of them is at fault.
    QTest::newRow("person: one-letter full name")
        << TovraPageId::Staff << QStringList{ u"person-full-name=م"_s, u"person-short-name=محمد"_s }
        << person;
    QTest::newRow("person: display name of spaces")
        << TovraPageId::Staff
        << QStringList{ u"person-full-name=محمد أحمد"_s, u"person-short-name=   "_s,
               u"person-job-title=فني"_s }
        << person;
    QTest::newRow("person: nothing typed") << TovraPageId::Staff << QStringList() << person;
    QTest::newRow("project: one letter")
        << TovraPageId::Projects << QStringList{ u"project-name=ب"_s } << project;
    QTest::newRow("project: spaces only, address typed")
        << TovraPageId::Projects << QStringList{ u"project-name=    "_s, u"project-address=القطامية"_s }
        << project;
}

void TestDirectory::refusedBeforeSending()
{
    QFETCH(TovraPageId, page);
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    Shown shown = openOn(_gateway->url(), u"owner"_s, page);
    TovraDirectoryPage *shownPage = directoryPage(shown, page);
    TOVRA_CLICK(shownPage, u"page-add"_s);
    QPointer<TovraDirectorySheet> dialog = shownPage->dialog();
    QVERIFY(dialog);
    typeInto(dialog, typed);
    TOVRA_CLICK(dialog, prefixOf(page) + u"-save"_s);
    // The refusal is shown as a message, so waiting for it ensures the press has been handled
    // before the requests are counted.
    QVERIFY(TovraGui::waitForMessage(shown.window(), message));
    // Nothing went out; the dialog stays with everything as typed, ready for a correction.
    QCOMPARE(writes(*shown.proxy), 0);
    // No check may leave the dialog busy, or the correction could not be typed and saved.
    QVERIFY(dialog && dialog->isVisible() && !dialog->busy());
    checkTyped(dialog, typed);
    QVERIFY(dialog->saveButton()->isEnabled());
}

void TestDirectory::closedWithoutSaving_data()
{
    QTest::addColumn<TovraPageId>("page");
    QTest::addColumn<QString>("how");
    // Three outcomes are told apart: false for the cancel button, an invalid QVariant for Escape
    // or a tap outside, and true after a save, as in customerSent.
    QTest::addColumn<QVariant>("result");
    QTest::newRow("customer: cancel") << TovraPageId::Customers << u"cancel"_s << QVariant(false);
    QTest::newRow("customer: tap outside") << TovraPageId::Customers << u"outside"_s << QVariant();
    QTest::newRow("person: Escape") << TovraPageId::Staff << u"escape"_s << QVariant();
    QTest::newRow("person: cancel") << TovraPageId::Staff << u"cancel"_s << QVariant(false);
    QTest::newRow("project: tap outside") << TovraPageId::Projects << u"outside"_s << QVariant();
    QTest::newRow("project: cancel") << TovraPageId::Projects << u"cancel"_s << QVariant(false);
}

void TestDirectory::closedWithoutSaving()
{
    QFETCH(TovraPageId, page);
    QFETCH(QString, how);
    QFETCH(QVariant, result);
    Shown shown = openOn(_gateway->url(), u"owner"_s, page);
    TovraDirectoryPage *shownPage = directoryPage(shown, page);
    TOVRA_CLICK(shownPage, u"page-add"_s);
    QPointer<TovraDirectorySheet> dialog = shownPage->dialog();
    QVERIFY(dialog);
    // Held apart from the dialog, since the result is read after the dialog is gone.
    const auto outcome = dialog->outcome();
    // A valid entry, so only the way of closing decides.
    const QString prefix = prefixOf(page);
    // A person needs two names to be valid, a customer or a project one, so the staff case types a
    // second field below.
    typeInto(dialog,
        { prefix + (page == TovraPageId::Staff ? u"-full-name=Valid Name"_s : u"-name=Valid Name"_s) });
    if (page == TovraPageId::Staff)
        typeInto(dialog, { u"person-short-name=Valid"_s });
    if (how == u"cancel"_s) {
        TOVRA_CLICK(dialog, prefix + u"-cancel"_s);
    } else if (how == u"escape"_s) {
        // The key goes to the focused widget, as a real key press would, so Escape also has to
        // work while a field has the focus.
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
    } else {
        // The barrier belongs to the window and not to the dialog. The click lands four pixels
        // from its corner, which counts as outside as long as the sheet doesn't reach that corner.
        auto *barrier = TovraGui::find<QWidget>(shown.window(), u"tovra-sheet-barrier"_s);
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, 4));
    }
    QVERIFY(waitUntil([&] { return !dialog; }, 5000));
    QVERIFY(outcome->done());
    QCOMPARE(outcome->result(), result);
    // Gives a request made late, after the dialog closed, time to reach the proxy. Counting at
    // once could miss it.
    QTest::qWait(50);
    QCOMPARE(writes(*shown.proxy), 0);
    // Closing without saving must not show any message, neither of success nor of failure.
    QCOMPARE(TovraGui::message(shown.window()), QString());
}

void TestDirectory::serverRefusalKeepsEntries_data()
{
    QTest::addColumn<TovraPageId>("page");
    // The value given to the page's clock: 1001 makes the dialog produce CU-1001 or PER-1001.
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QStringList>("typed");
    // Codes the demo company already holds: the server refuses a second one.
    QTest::newRow("customer: duplicate code")
        << TovraPageId::Customers << qint64(1001)
        << QStringList{ u"customer-name=عميل مكرر"_s, u"customer-phone=0100"_s };
    QTest::newRow("person: duplicate code")
        << TovraPageId::Staff << qint64(1001)
        << QStringList{ u"person-full-name=شخص مكرر الكود"_s, u"person-short-name=مكرر"_s };
}

void TestDirectory::serverRefusalKeepsEntries()
{
    QFETCH(TovraPageId, page);
    QFETCH(qint64, micros);
    QFETCH(QStringList, typed);
    Shown shown = openOn(_gateway->url(), u"accounts"_s, page);
    TovraDirectoryPage *shownPage = directoryPage(shown, page);
    shownPage->setClock([micros] { return micros; });
    const qsizetype before = shownPage->cards()->rowsModel()->recordCount();
    TOVRA_CLICK(shownPage, u"page-add"_s);
    QPointer<TovraDirectorySheet> dialog = shownPage->dialog();
    typeInto(dialog, typed);
    TOVRA_CLICK(dialog, prefixOf(page) + u"-save"_s);

    // The refusal has to come back from the server, hence the long wait. The text after the prefix
    // is then checked for the database's own wording on duplicate keys.
    QVERIFY(waitUntil([&] { return !failureMessage(shown.window()).isEmpty(); }, 10'000));
    QVERIFY2(failureMessage(shown.window()).contains(u"duplicate key"_s),
        qPrintable(TovraGui::message(shown.window())));
    // One insert went out: a refusal by the server must not lead to a second try.
    QCOMPARE(shown.proxy->forwardedBodies(posted(tableOf(page))).size(), 1);
    QVERIFY(dialog && dialog->isVisible());
    // The message may appear before the dialog is released, so this is waited for separately;
    // checkTyped needs the fields enabled.
    QVERIFY(waitUntil([&] { return !dialog->busy(); }, 5000));
    checkTyped(dialog, typed);
    QVERIFY(dialog->saveButton()->isEnabled());
    QVERIFY(dialog->cancelButton()->isEnabled());
    // No reload followed, and no row was added.
    QCOMPARE(shownPage->cards()->rowsModel()->recordCount(), before);
    QVERIFY(!shown.shell().follower().refreshing());
}

void TestDirectory::accessWithdrawnKeepsEntries()
{
    // An account of its own, because its role is taken away below. Doing that to one of the shared
    // demo accounts would break the tests after this one.
    const auto account = TovraTestAccounts::createAccount(
        u"directory-withdrawn"_s, u"Directory#Test-2025"_s, { u"accounts_manager"_s });
    // The shell is put together by hand here, for an account that signs in by email and password.
    // It talks to the gateway directly, without a proxy, so this test looks at the database and
    // not at sent bodies.
    auto shown = std::make_unique<TovraGui::Home>();
    shown->client = std::make_unique<TovraTestClient>(_gateway->url());
    // Waited for before the shell is created on the same backend, so the shell starts with a
    // session.
    awaitTask(shown->client->backend->signInWithPassword(account.email, account.password));
    shown->scope = new TovraLocaleScope(&shown->window, u"ar"_s);
    auto *layout = new QVBoxLayout(&shown->window);
    layout->setContentsMargins(0, 0, 0, 0);
    shown->home = new TovraCloudHome(*shown->client->backend, TovraHomeInputs{}, &shown->window);
    layout->addWidget(shown->home);
    shown->window.resize(1100, 760);
    shown->window.show();
    QVERIFY(shown->loaded());
    // openPage answers with an empty string on success.
    QVERIFY(TovraGui::openPage(*shown, TovraPageId::Staff).isEmpty());
    auto *page = qobject_cast<TovraDirectoryPage *>(shown->home->page(TovraView::Staff));
    const qint64 micros = freshMicros();
    page->setClock([micros] { return micros; });
    TOVRA_CLICK(page, u"page-add"_s);
    QPointer<TovraDirectorySheet> dialog = page->dialog();
    const QStringList typed{ u"person-full-name=حسام الدين فؤاد"_s, u"person-short-name=حسام"_s };
    typeInto(dialog, typed);

    // The owner takes the role away while the dialog is open: the server refuses the row.
    TovraTestAccounts::exec(
        u"delete from public.tovra_access_roles where user_id = $1::uuid"_s, { account.id });
    TOVRA_CLICK(dialog, u"person-save"_s);
    // The signed-in session goes on, but its rights are checked again by the database when the row
    // is written. The message has to carry that refusal, and the dialog must survive it.
    QVERIFY(waitUntil([&] { return !failureMessage(&shown->window).isEmpty(); }, 10'000));
    QVERIFY2(failureMessage(&shown->window).contains(u"row-level security"_s),
        qPrintable(TovraGui::message(&shown->window)));
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(waitUntil([&] { return !dialog->busy(); }, 5000));
    checkTyped(dialog, typed);
    // Searched by the code that the fixed clock gave the dialog, this shows that nothing was
    // stored in spite of the press.
    QCOMPARE(TovraTestAccounts::queryRow(u"select count(*) from public.tovra_people where person_code = $1"_s,
                 { QString(u"PER-"_s + QString::number(micros)) })
                 .value(0)
                 .toInt(),
        0);
}

// How a save's answer gets lost on its way back.
enum class Lost {
    BeforeServer, // the row never reached the server
    AfterCommit, // the row was stored, its answer cut
    AfterCommitUnchecked, // stored, its answer cut, and the lookup that follows cut too
};

void TestDirectory::lostAnswerThenRetry_data()
{
    QTest::addColumn<TovraPageId>("page");
    QTest::addColumn<QStringList>("typed");
    // The column is an int and the test casts it back, as Lost isn't declared to the meta-type
    // system.
    QTest::addColumn<int>("lost");
    const QStringList customer{ u"customer-name=مؤسسة الانقطاع"_s, u"customer-phone=+20 100 555"_s };
    const QStringList person{ u"person-full-name=وائل سمير عبده"_s, u"person-short-name=وائل"_s };
    const QStringList project{ u"project-name=برج الانقطاع"_s, u"project-address=العبور"_s };
    // Three pages times three ways of losing the answer make nine rows.
    for (const auto &[name, page, typed] : { std::tuple{ "customer", TovraPageId::Customers, customer },
             std::tuple{ "person", TovraPageId::Staff, person },
             std::tuple{ "project", TovraPageId::Projects, project } }) {
        QTest::addRow("%s: cut before the server", name) << page << typed << int(Lost::BeforeServer);
        QTest::addRow("%s: cut after the commit", name) << page << typed << int(Lost::AfterCommit);
        QTest::addRow("%s: cut after the commit, lookup cut", name)
            << page << typed << int(Lost::AfterCommitUnchecked);
    }
}

// Whatever became of the first try, the row is stored once: a row stored unseen is found by
// the dialog's key and reported saved; a row not stored is a failure, and the second press
// sends the same key again.
void TestDirectory::lostAnswerThenRetry()
{
    QFETCH(TovraPageId, page);
    QFETCH(QStringList, typed);
    QFETCH(int, lost);
    Shown shown = openOn(_gateway->url(), u"owner"_s, page);
    TovraDirectoryPage *shownPage = directoryPage(shown, page);
    // Each call gives a new value, unlike the fixed clocks elsewhere. If the dialog asked for a
    // code again on the second press, its key would change and the checks at the end would fail.
    shownPage->setClock([] { return freshMicros(); });
    const QString table = tableOf(page);
    const QString prefix = prefixOf(page);
    // The column that the dialog's key is stored in. Customers and people are recognised by their
    // code; a project's code is made by the server, so its client-made id is used.
    const QString keyColumn = page == TovraPageId::Customers ? u"customer_code"_s
        : page == TovraPageId::Staff                         ? u"person_code"_s
                                                             : u"id"_s;
    const QRegularExpression insert = posted(table);
    switch (Lost(lost)) {
    case Lost::BeforeServer:
        // The number is how many matching requests are cut; the next one passes.
        shown.proxy->cutBeforeServer(insert, 1);
        break;
    case Lost::AfterCommit:
        shown.proxy->cutAfterCommit(insert, 1);
        break;
    // The pattern joins two alternatives, each anchored at the start: the insert into the table,
    // and a read of the same table that selects the key column. Both belong to one save, so both
    // must be cut for its fate to stay unknown.
    case Lost::AfterCommitUnchecked:
        // The insert, its lookup, and the lookup once more: Qt sends a read again by itself when
        // a connection it reused is cut before the answer.
        shown.proxy->cutAfterCommit(
            QRegularExpression(insert.pattern() + u"|^GET /rest/v1/"_s + table + u"\\?select="_s + keyColumn),
            3);
        break;
    }
    // A name and phone of its own in each row: a row stored by an earlier one would be a record
    // like it.
    for (QString &entry : typed) {
        // Covers both names of a person, each with a number of its own. The entries are changed in
        // place, so checkTyped later compares with the longer texts.
        if (entry.section(u'=', 0, 0).endsWith(u"-name"_s))
            entry += u' ' + QString::number(freshMicros());
        else if (entry.section(u'=', 0, 0).endsWith(u"-phone"_s))
            entry += QString::number(freshMicros() % 10'000);
    }
    TOVRA_CLICK(shownPage, u"page-add"_s);
    QPointer<TovraDirectorySheet> dialog = shownPage->dialog();
    typeInto(dialog, typed);
    TOVRA_CLICK(dialog, prefix + u"-save"_s);
    // While the row is on its way nothing can be changed or closed.
    QVERIFY(dialog->busy());
    QVERIFY(!dialog->saveButton()->isEnabled());
    QVERIFY(!dialog->cancelButton()->isEnabled());
    // Read during the first save. The second press must send this same key, or the server could
    // not tell the two tries apart.
    const QString key = dialog->key().value_or(QString());
    QVERIFY(!key.isEmpty());
    // Counts in the database itself, past the proxy. The cast to text lets one query serve the
    // codes and the projects' ids alike.
    const auto stored = [&] {
        return TovraTestAccounts::queryRow(
            u"select count(*) from public.%1 where %2::text = $1"_s.arg(table, keyColumn), { key })
            .value(0)
            .toInt();
    };

    // Here the lookup gets through, finds the row and turns the lost answer into a success on the
    // first press, so there is nothing to retry.
    if (Lost(lost) == Lost::AfterCommit) {
        QVERIFY(TovraGui::waitForMessage(shown.window(), u"تم الحفظ أونلاين"_s));
        QVERIFY(waitUntil([&] { return !dialog; }, 5000));
        QCOMPARE(stored(), 1);
        return;
    }
    QVERIFY(waitUntil([&] { return !failureMessage(shown.window()).isEmpty(); }, 10'000));
    // The cause is isolated inside the message, and it is the same for a row that never arrived
    // and for one whose fate is unknown.
    QCOMPARE(failureMessage(shown.window()),
        u"تعذر الحفظ: "_s + tovraIsolated(u"تعذر الاتصال بالخادم. تحقق من الإنترنت."_s));
    QVERIFY(dialog && dialog->isVisible());
    QVERIFY(waitUntil([&] { return !dialog->busy(); }, 5000));
    checkTyped(dialog, typed);
    // In the unchecked case the row is already stored although the dialog reports a failure. That
    // is the situation in which a careless second press would store it twice.
    QCOMPARE(stored(), Lost(lost) == Lost::BeforeServer ? 0 : 1);
    shown.proxy->clear();

    // The second press sends the same key: stored now, or found already stored.
    TOVRA_CLICK(dialog, prefix + u"-save"_s);
    QVERIFY(TovraGui::waitForMessage(shown.window(), u"تم الحفظ أونلاين"_s));
    QVERIFY(waitUntil([&] { return !dialog; }, 5000));
    QCOMPARE(stored(), 1);
    // The number of inserts is left open, since the row may be found without sending it again.
    // Whatever is sent must carry the first key.
    const QList<QByteArray> bodies = shown.proxy->forwardedBodies(insert);
    for (const QByteArray &body : bodies)
        QVERIFY2(body.contains(key.toUtf8()), body.constData());
    QVERIFY(waitUntil([&] { return cardShowing(shownPage, key).has_value(); }, 10'000));
}

void TestDirectory::reloadKeepsDialogSearchAndScroll()
{
    Shown shown = openOn(_gateway->url(), u"owner"_s, TovraPageId::Staff);
    TovraCloudHome &home = shown.shell();
    TovraDirectoryPage *page = directoryPage(shown, TovraPageId::Staff);
    QScrollBar *scroll = page->cards()->verticalScrollBar();
    // The list must be clearly longer than the view. Without something to scroll, the comparisons
    // below would hold whatever a reload did.
    QVERIFY(waitUntil([&] { return scroll->maximum() > 400; }, 5000));
    // Halfway down, so a jump to the top or to the end shows as a changed value.
    scroll->setValue(scroll->maximum() / 2);
    const int scrolled = scroll->value();

    TOVRA_CLICK(page, u"page-add"_s);
    QPointer<TovraDirectorySheet> dialog = page->dialog();
    typeInto(dialog, { u"person-full-name=ياسر كمال"_s });
    // Reloads with the dialog open and half filled. Dialog, typed text and scroll position are
    // compared after the refresh has ended.
    awaitTask(home.follower().refresh(true));
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(TovraGui::find<QLineEdit>(dialog, u"person-full-name"_s)->text(), u"ياسر كمال"_s);
    QCOMPARE(scroll->value(), scrolled);

    // Saving adds a row; the reload that brings it keeps the place in the list.
    const qsizetype before = home.workspace().people.size();
    // Only the second name is added; the full name typed before the reload has to be still there
    // for the save to succeed.
    typeInto(dialog, { u"person-short-name=ياسر"_s });
    TOVRA_CLICK(dialog, u"person-save"_s);
    QVERIFY(TovraGui::waitForMessage(shown.window(), u"تم الحفظ أونلاين"_s));
    // Waits for both, the new row and the end of the refresh, so that the scroll position isn't
    // read in the middle of a rebuild.
    QVERIFY(waitUntil(
        [&] { return home.workspace().people.size() == before + 1 && !home.follower().refreshing(); },
        10'000));
    QCOMPARE(page->cards()->visibleCards(), before + 1);
    QCOMPARE(scroll->value(), scrolled);

    // A search survives a reload too.
    auto *search = TovraGui::find<QLineEdit>(page, u"people-search"_s);
    // The code matches one person, so a search lost in the reload would show at once as more
    // cards.
    TOVRA_TYPE(page, u"people-search"_s, u"PER-1012"_s);
    QCOMPARE(page->cards()->visibleCards(), 1);
    awaitTask(home.follower().refresh(true));
    QCOMPARE(search->text(), u"PER-1012"_s);
    QCOMPARE(page->cards()->visibleCards(), 1);
}

void TestDirectory::staffSearch()
{
    Shown shown = openOn(_gateway->url(), u"accounts"_s, TovraPageId::Staff);
    TovraDirectoryPage *page = directoryPage(shown, TovraPageId::Staff);
    const int all = page->cards()->visibleCards();
    auto *empty = TovraGui::find<TovraText>(page, u"people-empty"_s);
    struct Case
    {
        QString typed;
        // The number of cards expected, or -1 for at least one but fewer than all, where the exact
        // number depends on the data.
        int cards;
    };
    const QList<Case> cases{
        { u"PER-1012"_s, 1 },
        // Arabic-Indic digits find the Latin code (with its prefix: bare digits also match the
        // clock-made codes and names that other tests add).
        { u"PER-١٠١٢"_s, 1 },
        { u"per-1012"_s, 1 },
        // A word of the full name that the display name lacks.
        { shown.shell().workspace().people.first().fullName.section(u' ', 1, 1), -1 },
        // Typed without the hamza the record has ("إبراهيم").
        { u"ابراهيم"_s, -1 },
        { u"لا يوجد اسم كهذا"_s, 0 },
        { QString(), all },
    };
    // The cases run one after another in the same field, so each also checks that the earlier
    // filter is gone. The last one is empty and must bring back the full list.
    for (const Case &sought : cases) {
        TOVRA_TYPE(page, u"people-search"_s, sought.typed);
        if (sought.cards >= 0)
            QCOMPARE(page->cards()->visibleCards(), sought.cards);
        else
            QVERIFY(page->cards()->visibleCards() >= 1 && page->cards()->visibleCards() < all);
        QCOMPARE(empty->isVisible(), page->cards()->visibleCards() == 0);
        // The same label serves an empty company and an empty search; with people stored it must
        // show the text for a search without results.
        if (empty->isVisible())
            QCOMPARE(empty->sourceText(), u"لا توجد نتائج مطابقة للبحث."_s);
    }
}

// The customers and projects pages search by name, code and phone or address, folded as every
// search is; "-1" is "some but not all".
void TestDirectory::customerAndProjectSearch_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("cards");

    const int customers = int(TovraPageId::Customers);
    const int projects = int(TovraPageId::Projects);
    QTest::newRow("a customer's code") << customers << u"customers-search"_s << u"CU-1002"_s << 1;
    // The word is typed with a final haa where the stored names have a taa marbuta, and the search
    // has to treat the two as one letter.
    QTest::newRow("a customer's name typed with haa")
        << customers << u"customers-search"_s << u"شركه النيل"_s << -1;
    QTest::newRow("no such customer") << customers << u"customers-search"_s << u"لا يوجد عميل كهذا"_s << 0;
    QTest::newRow("a project's address") << projects << u"projects-search"_s << u"كورنيش المعادي"_s << -1;
    QTest::newRow("a project's code in Arabic-Indic digits")
        << projects << u"projects-search"_s << u"PRJ-٠٠٠١"_s << 1;
}

void TestDirectory::customerAndProjectSearch()
{
    QFETCH(int, page);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(int, cards);

    Shown shown = openOn(_gateway->url(), u"owner"_s, TovraPageId(page));
    TovraDirectoryPage *directory = directoryPage(shown, TovraPageId(page));
    // Counted before typing, as the upper limit for the rows that expect some but not all cards.
    const int all = directory->cards()->visibleCards();
    TOVRA_TYPE(directory, field, typed);
    const int found = directory->cards()->visibleCards();
    if (cards >= 0)
        QCOMPARE(found, cards);
    else
        QVERIFY2(found >= 1 && found < all, qPrintable(QString::number(found)));
}

// The titles of the cards a page's list shows, in the order shown.
QStringList shownTitles(const TovraDirectoryPage *page)
{
    QStringList titles;
    // Reads the model the list displays, so searching and sorting are already applied. cardShowing
    // goes to the rows model because it looks for a record and not for its place.
    const QAbstractItemModel *shown = page->cards()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        // A row without a card gives null and is skipped.
        if (const TovraCard *card = TovraRowsModel::cardAt(shown->index(row, 0)))
            titles.append(card->title.text);
    }
    return titles;
}

// Three customers of this test, told apart from every other by the word they share: sorted by
// name, by code (numbers by value) and newest first, within a search, and counted in both
// languages.
void TestDirectory::listSortedAndCounted()
{
    const QString marker = u"فرز%1"_s.arg(freshMicros());
    struct Added
    {
        QString name;
        QString code;
        // Becomes the age of the created_at value, which the "newest" order is read from.
        int daysAgo;
    };
    // The hamza of "أحمد" sorts as a bare alef, before "باسم".
    const QList<Added> added{ { marker + u" زياد"_s, u"SRT-3"_s, 5 },
        { marker + u" باسم"_s, u"SRT-100"_s, 1 }, { marker + u" أحمد"_s, u"SRT-20"_s, 9 } };
    // Inserted before the shell opens, so the first load already has them. The marker is added to
    // the code as well, which keeps the codes unique between runs.
    for (const Added &customer : added) {
        TovraTestAccounts::exec(
            u"insert into public.tovra_customers (customer_code, customer_name, customer_type, "
            "created_at) values ($1, $2, 'external', now() - make_interval(days => $3::int))"_s,
            QVariantList{ QString(customer.code + marker), customer.name, customer.daysAgo });
    }
    Shown shown = openOn(_gateway->url(), u"owner"_s, TovraPageId::Customers);
    TovraDirectoryPage *page = directoryPage(shown, TovraPageId::Customers);
    const qsizetype all = page->cards()->rowsModel()->recordCount();
    // There must be other customers too, or the search would narrow nothing and "3 of N" would say
    // little.
    QVERIFY(all > 3);
    auto *count = TovraGui::find<QLabel>(page, u"customers-count"_s);
    // The number is written with Latin digits and English grouping even on the Arabic page: 1234
    // reads 1,234.
    QCOMPARE(count->text(), u"عدد العملاء: "_s + tovraIsolated(QLocale(QLocale::English).toString(all)));

    TOVRA_TYPE(page, u"customers-search"_s, marker);
    QCOMPARE(count->text(),
        u"عدد العملاء: "_s + tovraIsolated(u"3"_s) + u" من أصل "_s
            + tovraIsolated(QLocale(QLocale::English).toString(all)));
    // Turns positions in the list of added customers into the titles expected on the cards.
    const auto titles = [&](const QList<int> &order) {
        QStringList expected;
        for (const int at : order)
            expected.append(tovraIsolated(added.at(at).name));
        return expected;
    };
    auto *sort = TovraGui::find<QComboBox>(page, u"customers-sort"_s);
    QCOMPARE(sort->currentText(), u"الاسم"_s);
    // By name the order is أحمد, باسم, زياد, so positions 2, 1, 0.
    QCOMPARE(shownTitles(page), titles({ 2, 1, 0 }));
    sort->setCurrentIndex(1);
    QCOMPARE(sort->currentText(), u"الكود"_s);
    // By code the order is 3, 20, 100, so positions 0, 2, 1. Compared as text, 100 would come
    // first and 3 last.
    QCOMPARE(shownTitles(page), titles({ 0, 2, 1 }));
    sort->setCurrentIndex(2);
    // Newest first: added 1, 5 and 9 days ago, so positions 1, 0, 2.
    QCOMPARE(shownTitles(page), titles({ 1, 0, 2 }));

    // A reload keeps the order chosen, with a colleague's new customer in its place.
    TovraTestAccounts::exec(
        u"insert into public.tovra_customers (customer_code, customer_name, customer_type) "
        "values ($1, $2, 'external')"_s,
        QVariantList{ QString(u"SRT-9"_s + marker), QString(marker + u" جديد"_s) });
    // Not awaited here; the wait for a fourth card covers it. The new customer was inserted
    // without a date of its own and is expected first, as the newest.
    shown.shell().follower().refresh(true);
    QVERIFY(waitUntil([&] { return shownTitles(page).size() == 4; }, 10'000));
    QCOMPARE(shownTitles(page).first(), tovraIsolated(marker + u" جديد"_s));
    QCOMPARE(sort->currentIndex(), 2);

    // The entries change their text while the chosen one stays chosen. The total is one higher
    // than at the start because of the customer added meanwhile.
    shown.home->setLanguage(u"en"_s);
    QCOMPARE(sort->currentText(), u"Newest"_s);
    QCOMPARE(sort->itemText(0), u"Name"_s);
    QCOMPARE(sort->accessibleName(), u"Sort by"_s);
    QCOMPARE(count->text(),
        u"Customers: "_s + tovraIsolated(u"4"_s) + u" of "_s
            + tovraIsolated(QLocale(QLocale::English).toString(all + 1)));
}

// A new customer or person like one stored (the same name as a search reads it, the same phone
// written another way, the same national id, which only the server compares and only for the
// owner, who may read national ids) is shown with the stored one's card before anything is sent;
// a second press adds it, and other entries are checked again.
void TestDirectory::similarRecordsShownBeforeAdding_data()
{
    QTest::addColumn<TovraPageId>("page");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QString>("title"); // of the stored record shown
    // The code and, where shown, the phone of the stored record, then after a dash each reason it
    // counts as similar. Two reasons are joined by a bullet.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("retyped"); // "field=text" typed after the warning, or none: add anyway
    QTest::addColumn<QString>("account");

    // The new name is made unique, so the second press finds nothing similar and saves without
    // another warning.
    QTest::newRow("customer: name typed with haa, then renamed")
        << TovraPageId::Customers << QStringList{ u"customer-name=شركه النيل للمقاولات"_s }
        << u"شركة النيل للمقاولات"_s
        << tovraIsolated(u"CU-1001 • +201001234567"_s) + u" — "_s + tovraIsolated(u"نفس الاسم"_s)
        << u"customer-name=شركة النيل للتوريدات %1"_s << u"accounts"_s;
    // The local form 0100 123 4567 must be recognised as the stored +201001234567: the spaces go,
    // and the leading zero stands for the country code.
    QTest::newRow("customer: phone without the country code, added anyway")
        << TovraPageId::Customers
        << QStringList{ u"customer-name=عميل بهاتف مكرر %1"_s, u"customer-phone=0100 123 4567"_s }
        << u"شركة النيل للمقاولات"_s
        << tovraIsolated(u"CU-1001 • +201001234567"_s) + u" — "_s + tovraIsolated(u"نفس الهاتف"_s)
        << QString() << u"accounts"_s;
    QTest::newRow("person: national id in Arabic-Indic digits, known only to the server")
        << TovraPageId::Staff
        << QStringList{ u"person-full-name=شخص جديد تمامًا %1"_s, u"person-short-name=جديد %1"_s,
               u"person-national-id=٢٠٠٨٨٠٠٠٣١٤١٨٧"_s }
        << u"محمود السيد"_s << tovraIsolated(u"PER-1003"_s) + u" — "_s + tovraIsolated(u"نفس الرقم القومي"_s)
        << QString() << u"owner"_s;
    // Name and phone both match, and both reasons are named. The card's title is the stored
    // display name, although the match is on the full name.
    QTest::newRow("person: full name and phone")
        << TovraPageId::Staff
        << QStringList{ u"person-full-name=محمود حسين السيد"_s, u"person-short-name=محمود %1"_s,
               u"person-phone=01005550111"_s }
        << u"محمود السيد"_s
        << tovraIsolated(u"PER-1003 • +201005550111"_s) + u" — "_s + tovraIsolated(u"نفس الاسم"_s) + u" • "_s
            + tovraIsolated(u"نفس الهاتف"_s)
        << QString() << u"accounts"_s;
}

void TestDirectory::similarRecordsShownBeforeAdding()
{
    QFETCH(TovraPageId, page);
    QFETCH(QStringList, typed);
    QFETCH(QString, title);
    QFETCH(QString, line);
    QFETCH(QString, retyped);
    QFETCH(QString, account);

    const QString unique = QString::number(freshMicros());
    Shown shown = openOn(_gateway->url(), account, page);
    TovraDirectoryPage *directory = directoryPage(shown, page);
    TOVRA_CLICK(directory, u"page-add"_s);
    QPointer<TovraDirectorySheet> dialog = directory->dialog();
    QVERIFY(dialog);
    // %1 becomes a number of this run, so that a record left by an earlier one isn't similar as
    // well; the test expects exactly one.
    for (QString &entry : typed)
        entry = entry.arg(unique);
    typeInto(dialog, typed);
    const QString save = prefixOf(page) + u"-save"_s;
    TOVRA_CLICK(dialog, save);
    // The long wait is for the national id, which has to be compared by the server. The other
    // matches may show sooner.
    QVERIFY(waitUntil([&] { return !dialog->similar().isEmpty(); }, 10'000));
    QCOMPARE(writes(*shown.proxy), 0);
    QCOMPARE(dialog->similar().size(), 1);
    auto *box = TovraGui::find<QWidget>(dialog, u"similar-records"_s);
    QVERIFY(box && box->isVisible());
    // The box holds two of these texts, and the second is the title of the stored record. The line
    // below it is another kind of label and is found by name.
    const QList<TovraText *> texts = box->findChildren<TovraText *>();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.at(1)->sourceText(), tovraIsolated(title));
    // Read right to left, as the page is.
    QCOMPARE(TovraGui::labelText(box, u"similar-line"_s), QChar(0x200F) + line);
    QCOMPARE(dialog->saveButton()->text(), u"إضافة على أي حال"_s);
    QVERIFY(!dialog->busy());

    if (!retyped.isEmpty()) {
        typeInto(dialog, { retyped.arg(unique) });
        // Changing an entry withdraws the warning, so the button offers a normal save again and
        // the next press checks the new values.
        QCOMPARE(dialog->saveButton()->text(), u"حفظ"_s);
    }
    TOVRA_CLICK(dialog, save);
    QVERIFY(TovraGui::waitForMessage(shown.window(), u"تم الحفظ أونلاين"_s));
    QVERIFY(waitUntil([&] { return !dialog; }, 5000));
    // One insert in total: the first press sent none, and the second sent a single one, with or
    // without retyping.
    QCOMPARE(writes(*shown.proxy), 1);
}

void TestDirectory::english()
{
    Shown shown = openOn(_gateway->url(), u"owner"_s, TovraPageId::Staff);
    // Switched on an open page, so the texts have to change in place. labelText reads what is
    // displayed, whereas sourceText gives the Arabic source.
    shown.home->setLanguage(u"en"_s);
    TovraDirectoryPage *page = directoryPage(shown, TovraPageId::Staff);
    QCOMPARE(TovraGui::labelText(page, u"page-title"_s), u"Staff — basic information"_s);
    QCOMPARE(page->header()->addButton()->text(), u"Add person"_s);
    QCOMPARE(TovraGui::labelText(page, u"people-note"_s),
        u"National IDs are hidden from the staff directory. Pay is computed and posted on the Pay page."_s);
    QCOMPARE(TovraGui::find<QLineEdit>(page, u"people-search"_s)->placeholderText(),
        u"Search staff by name or code"_s);
    QCOMPARE(page->layoutDirection(), Qt::LeftToRight);

    TOVRA_CLICK(page, u"page-add"_s);
    QPointer<TovraDirectorySheet> dialog = page->dialog();
    QCOMPARE(TovraGui::labelText(dialog, u"sheet-title"_s), u"Add a staff profile"_s);
    const QList<QPair<QString, QString>> labels{ { u"person-full-name"_s, u"Full legal name *"_s },
        { u"person-short-name"_s, u"Display name *"_s },
        { u"person-national-id"_s, u"National ID (currently optional)"_s },
        { u"person-phone"_s, u"Mobile number"_s }, { u"person-job-title"_s, u"Job title"_s },
        { u"person-wage-type"_s, u"Pay basis"_s }, { u"person-home-entity"_s, u"Company location"_s } };
    // The labels are checked through the fields' accessible names, so a field that lost its label
    // for screen readers fails too.
    for (const auto &[name, label] : labels)
        QCOMPARE(TovraGui::find<QWidget>(dialog, name)->accessibleName(), label);
    auto *wage = TovraGui::find<QComboBox>(dialog, u"person-wage-type"_s);
    QCOMPARE(wage->itemText(0), u"Daily"_s);
    QCOMPARE(wage->itemText(1), u"Per metre"_s);
    QCOMPARE(dialog->saveButton()->text(), u"Save"_s);
    QCOMPARE(dialog->cancelButton()->text(), u"Cancel"_s);
    // Location names are data: as stored in either language.
    auto *location = TovraGui::find<QComboBox>(dialog, u"person-home-entity"_s);
    QCOMPARE(location->itemText(0), shown.shell().workspace().entities.first().name);
    // The refusal text is translated where it is shown.
    TOVRA_CLICK(dialog, u"person-save"_s);
    // The message is compared by its Arabic source text even in English; the next check reads the
    // translated text from the label.
    QVERIFY(TovraGui::waitForMessage(shown.window(), u"أدخل الاسم الرسمي والاسم المختصر"_s));
    QCOMPARE(TovraGui::labelText(shown.window(), u"tovra-message-text"_s),
        u"Enter the legal name and display name"_s);

    // The language switches back while the dialog is open: its drop-down follows.
    shown.home->setLanguage(u"ar"_s);
    QCOMPARE(wage->itemText(1), u"بالمتر"_s);
    QCOMPARE(TovraGui::find<QWidget>(dialog, u"person-wage-type"_s)->accessibleName(), u"نظام الأجر"_s);
}

// A record opens from its card in the add dialog in edit mode. A colleague's change made while
// it is open is never overwritten: the save is refused, the dialog shows the record as it is
// now, and the next save, made on those values, goes through.
void TestDirectory::editMadeOnStaleValuesIsRefused_data()
{
    QTest::addColumn<TovraPageId>("page");
    // Takes a unique number as $1 and returns the id of the new row, by which its card is found.
    QTest::addColumn<QString>("insert");
    // The column a colleague will change, and below it the field of the dialog that shows the same
    // value. For a person this is the display name.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("title");
    QTest::addRow("customer") << TovraPageId::Customers
                              << u"insert into public.tovra_customers (customer_code, customer_name) "
                                 "values ('CU-E' || $1, 'عميل قبل التعديل') returning id"_s
                              << u"customer_name"_s << u"customer-name"_s << u"تعديل عميل"_s;
    QTest::addRow("person") << TovraPageId::Staff
                            << u"insert into public.tovra_people (person_code, full_name, short_name) "
                               "values ('PER-E' || $1, 'شخص قبل التعديل', 'شخص قبل التعديل') returning id"_s
                            << u"short_name"_s << u"person-short-name"_s << u"تعديل بيانات شخص"_s;
    QTest::addRow("project")
        << TovraPageId::Projects
        << u"insert into public.tovra_projects (name) values ('مشروع قبل التعديل ' || $1) "
           "returning id"_s
        << u"name"_s << u"project-name"_s << u"تعديل مشروع"_s;
}

void TestDirectory::editMadeOnStaleValuesIsRefused()
{
    QFETCH(TovraPageId, page);
    QFETCH(QString, insert);
    QFETCH(QString, column);
    QFETCH(QString, field);
    QFETCH(QString, title);

    // The record is stored before the shell opens, so it comes with the first load or soon after.
    const QString id
        = TovraTestAccounts::queryRow(insert, { QString::number(freshMicros()) }).value(0).toString();
    const QString table = tableOf(page);
    const auto stored = [&] {
        return TovraTestAccounts::queryRow(
            u"select %1 from public.%2 where id = $1"_s.arg(column, table), { id })
            .value(0)
            .toString();
    };
    Shown shown = openOn(_gateway->url(), u"accounts"_s, page);
    TovraDirectoryPage *directory = directoryPage(shown, page);
    QVERIFY(waitUntil([&] { return cardShowing(directory, id).has_value(); }, 10'000));
    // The edit button sits in the card's action row, so the card is opened first and the row
    // waited for.
    directory->cards()->setOpen(id, true);
    QWidget *actions = directory->cards()->actionRow(id);
    QVERIFY(actions);
    QVERIFY(waitUntil([&] { return actions->isVisible(); }, 2000));
    TOVRA_CLICK(actions, directory->objectName().section(u'-', 0, 0) + u"-edit"_s);
    QPointer<TovraDirectorySheet> dialog = directory->dialog();
    QVERIFY(dialog && dialog->editing());
    QCOMPARE(TovraGui::sourceText(dialog, u"sheet-title"_s), title);
    auto *name = TovraGui::find<QLineEdit>(dialog, field);
    // The dialog starts from the stored value. The save is judged against what the dialog was
    // opened with.
    QCOMPARE(name->text(), stored());

    // A colleague renames it while the dialog is open.
    TovraTestAccounts::exec(
        u"update public.%1 set %2 = 'اسم من زميل' where id = $1"_s.arg(table, column), { id });
    name->setText(u"اسم من هذا الحساب"_s);
    TOVRA_CLICK(dialog, prefixOf(page) + u"-save"_s);
    // This refusal appears inside the dialog, not as a message of the window.
    QVERIFY(waitUntil([&] { return !TovraGui::sourceText(dialog, u"sheet-error"_s).isEmpty(); }, 10'000));
    QCOMPARE(TovraGui::sourceText(dialog, u"sheet-error"_s),
        u"عدّل مستخدم آخر هذا السجل بعد أن فتحته. هذه قيمه الآن؛ راجعها ثم احفظ من جديد."_s);
    // The colleague's name stays stored, and the field now shows it in place of the text typed
    // here, which has to be entered again.
    QCOMPARE(stored(), u"اسم من زميل"_s);
    QCOMPARE(name->text(), u"اسم من زميل"_s);
    QVERIFY(dialog->isVisible() && !dialog->busy());

    // Saved again on the values shown, it goes through and the card follows.
    name->setText(u"اسم بعد المراجعة"_s);
    TOVRA_CLICK(dialog, prefixOf(page) + u"-save"_s);
    QVERIFY(TovraGui::waitForMessage(shown.window(), u"تم الحفظ أونلاين"_s));
    QVERIFY(waitUntil([&] { return !dialog; }, 5000));
    QCOMPARE(stored(), u"اسم بعد المراجعة"_s);
    // Gives tovra_update_customer, tovra_update_person or tovra_update_project.
    const QString procedure
        = u"tovra_update_"_s + (page == TovraPageId::Staff ? u"person"_s : prefixOf(page));
    // Two calls, the refused one and the accepted one. Edits go through this procedure, and the
    // zero writes at the end show that none went straight to a table.
    QCOMPARE(
        shown.proxy->forwardedBodies(QRegularExpression(u"^POST /rest/v1/rpc/"_s + procedure)).size(), 2);
    QVERIFY(waitUntil(
        [&] {
            // The card may be read without a check because the test already waited for it; only
            // its title has still to change with the reload.
            return cardShowing(directory, id)->title
                == TovraCardText::data(tovraIsolated(u"اسم بعد المراجعة"_s));
        },
        10'000));
    QCOMPARE(writes(*shown.proxy), 0);
}

// A person who left is marked from the edit dialog; the card says since when, the row is kept.
void TestDirectory::personMarkedAsLeft()
{
    const QString id
        = TovraTestAccounts::queryRow(u"insert into public.tovra_people (person_code, full_name, "
                                      "short_name) values ('PER-L' || $1, 'شخص سيغادر', 'سيغادر') "
                                      "returning id"_s,
            { QString::number(freshMicros()) })
              .value(0)
              .toString();
    Shown shown = openOn(_gateway->url(), u"owner"_s, TovraPageId::Staff);
    TovraDirectoryPage *page = directoryPage(shown, TovraPageId::Staff);
    QVERIFY(waitUntil([&] { return cardShowing(page, id).has_value(); }, 10'000));
    page->cards()->setOpen(id, true);
    QWidget *actions = page->cards()->actionRow(id);
    QVERIFY(actions && waitUntil([&] { return actions->isVisible(); }, 2000));
    TOVRA_CLICK(actions, u"people-edit"_s);
    QPointer<TovraDirectorySheet> dialog = page->dialog();
    QVERIFY(dialog);
    // The national id isn't offered when an existing person is edited.
    QVERIFY(!TovraGui::find<QLineEdit>(dialog, u"person-national-id"_s)->isVisible());
    auto *left = TovraGui::find<QCheckBox>(dialog, u"person-left"_s);
    auto *leftOn = TovraGui::find<QDateEdit>(dialog, u"person-left-on"_s);
    // The date can't be set until the box is ticked, so the order of the next two lines matters.
    QVERIFY(!left->isChecked() && !leftOn->isEnabled());
    left->setChecked(true);
    leftOn->setDate(QDate(2026, 12, 1));
    TOVRA_CLICK(dialog, u"person-save"_s);
    QVERIFY(TovraGui::waitForMessage(shown.window(), u"تم الحفظ أونلاين"_s));
    QCOMPARE(
        TovraTestAccounts::queryRow(u"select left_on::text from public.tovra_people where id = $1"_s, { id })
            .value(0)
            .toString(),
        u"2026-12-01"_s);
    // Waits for the second line of the subtitle, which appears once the reload brings the date.
    // The row itself stays in the list.
    QVERIFY(waitUntil([&] { return cardShowing(page, id)->subtitle.size() == 2; }, 10'000));
    // The sentence is translatable text, while the date inside it is isolated and stays as stored.
    QCOMPARE(cardShowing(page, id)->subtitle.at(1),
        TovraCardText::arabic(u"ترك العمل اعتبارًا من "_s + tovraIsolated(u"2026-12-01"_s)));
}

// People are put on a project's site and taken off it from the project's card by the accounts
// manager; a project supervisor, even on their own project, and a viewer have no such button.
void TestDirectory::projectStaffAddedAndRemoved_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("may");
    QTest::addRow("accounts manager") << u"accounts"_s << true;
    QTest::addRow("project supervisor") << u"projects"_s << false;
    QTest::addRow("viewer") << u"viewer"_s << false;
}

void TestDirectory::projectStaffAddedAndRemoved()
{
    QFETCH(QString, account);
    QFETCH(bool, may);
    // The unique code serves as the search text in the staff sheet, so the search finds this
    // person and no other.
    const QString code = u"PER-S"_s + QString::number(freshMicros());
    const QString person
        = TovraTestAccounts::queryRow(u"insert into public.tovra_people (person_code, full_name, "
                                      "short_name) values ($1, 'عامل موقع', 'عامل موقع') returning id"_s,
            { code })
              .value(0)
              .toString();
    Shown shown = openOn(_gateway->url(), account, TovraPageId::Projects);
    auto *page = qobject_cast<TovraProjectsPage *>(directoryPage(shown, TovraPageId::Projects));
    QVERIFY(waitUntil([&] { return !shown.shell().workspace().projects.isEmpty(); }, 10'000));
    QString project;
    // Without a break the loop keeps the last open project. Which one it is doesn't matter, but
    // one has to be open.
    for (const TovraProjectRecord &record : shown.shell().workspace().projects) {
        if (record.isOpen())
            project = record.id;
    }
    QVERIFY(!project.isEmpty());
    // Counts the link between this project and this person in the database, so each message of the
    // sheet is checked against what was stored.
    const auto assigned = [&] {
        return TovraTestAccounts::queryRow(
            u"select count(*) from public.tovra_project_staff where project_id = $1 and person_id = $2"_s,
            { project, person })
            .value(0)
            .toInt();
    };
    page->cards()->setOpen(project, true);
    QWidget *actions = page->cards()->actionRow(project);
    if (!may) {
        // An account without the right may have no action row at all, or one without this button;
        // either is accepted.
        QVERIFY(!actions || !actions->findChild<QPushButton *>(u"projects-staff"_s));
        return;
    }
    QVERIFY(actions && waitUntil([&] { return actions->isVisible(); }, 2000));
    TOVRA_CLICK(actions, u"projects-staff"_s);
    QPointer<TovraProjectStaffSheet> sheet = page->staffSheet();
    QVERIFY(sheet);
    // The buttons depend on data the sheet loads first, so nothing is typed before that has ended.
    QVERIFY(waitUntil([&] { return !sheet->loading(); }, 10'000));
    // type and clickWhenReady answer with an empty string on success and with the reason
    // otherwise, so comparing with an empty string prints the reason when a step fails.
    QCOMPARE(TovraGui::type(sheet, u"project-staff-search"_s, code), QString());
    QCOMPARE(TovraGui::clickWhenReady(sheet, u"project-staff-add-"_s + person), QString());
    QVERIFY(TovraGui::waitForMessage(shown.window(), u"تمت إضافة الشخص للمشروع."_s));
    QCOMPARE(assigned(), 1);
    // The remove button shows that the sheet has taken up the change. The check that the add
    // button is gone isn't waited for, so it relies on this wait.
    QVERIFY(waitUntil(
        [&] { return TovraGui::shown(sheet, u"project-staff-remove-"_s + person) != nullptr; }, 10'000));
    // Once on the site, the person is no longer offered for adding.
    QCOMPARE(TovraGui::type(sheet, u"project-staff-search"_s, code), QString());
    QVERIFY(!TovraGui::shown(sheet, u"project-staff-add-"_s + person));
    QCOMPARE(TovraGui::clickWhenReady(sheet, u"project-staff-remove-"_s + person), QString());
    QVERIFY(TovraGui::waitForMessage(shown.window(), u"تمت إزالة الشخص من المشروع."_s));
    QCOMPARE(assigned(), 0);
    // Removing ends the link to the project only: the button disappears and the count is zero,
    // while the person's own row is left alone.
    QVERIFY(waitUntil([&] { return !TovraGui::shown(sheet, u"project-staff-remove-"_s + person); }, 10'000));
}

// Creates the application object that the widgets need and runs the test slots. The .moc file has
// to be included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TestDirectory)
#include "test_directory.moc"
