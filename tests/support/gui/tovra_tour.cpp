// tovra-tour: every screen of the program as the demo accounts of the local backend meet it, in
// both languages and the three themes, saved as PNG files with a contact sheet to look through
// them (index.html: the screens grouped by account, page and dialog, each labelled with its
// language and theme and linking to the full picture).
//
//   tovra-tour [--out screenshots/tour] [--accounts owner,factory] [--languages ar,en]
//              [--themes 0,1,2] [--size 1280x800]
//
// One window for the whole tour, driven by the steps tovra-screenshot takes (tovra_steps.h): each
// account signs in once through the login screen (e-mail and password typed, the sign-in button
// pressed), switches theme and language on the settings page as a user does, opens every page
// its menu offers and each dialog and tab reachable from there, and signs out. The login screen
// and its two sheets are shown first, in each theme and language. Needs TOVRA_BACKEND_HOME of a
// running local backend (the demo company; nothing is saved to it).

#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_cloud/tovra_online_app.h"
#include "tovra_cloud/tovra_page.h"
#include "tovra_cloud/tovra_theme.h"
#include "tovra_gui.h"
#include "tovra_steps.h"
#include "tovra_test_backend.h"
#include "widgets/tovra_sheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

// A view of a page beyond the page itself: a dialog or a tab, and the steps that open it.
struct View
{
    QString name;
    QList<TovraStep> steps;
};

// What a page offers to open, by its menu key. A view whose steps an account cannot take (no
// button for it, no such tab) is not offered to that account.
QList<View> viewsOf(const QString &page)
{
    const TovraStep add{ u"click"_s, u"page-add"_s };
    const QList<TovraStep> picker{ { u"click"_s, u"attendance-add-person"_s },
        { u"type"_s, u"attendance-person-search=PER"_s } };
    const TovraStep users{ u"tab"_s, u"settings-tabs=2"_s };
    if (page == u"projects"_s)
        return { { u"add project"_s, { add } } };
    if (page == u"orders"_s)
        return { { u"new order"_s, { add } } }; // it opens with one size line
    if (page == u"attendance"_s || page == u"meter"_s) {
        return { { u"date picker"_s, { { u"click"_s, u"attendance-date"_s } } },
            { u"person picker"_s, picker },
            { u"editor"_s, picker + QList<TovraStep>{ { u"first"_s, u"attendance-pick-"_s } } } };
    }
    if (page == u"customers"_s) {
        return { { u"add customer"_s, { add } },
            { u"history"_s,
                { { u"open"_s, u"customers-list=0"_s }, { u"click"_s, u"customers-history"_s } } } };
    }
    if (page == u"staff"_s) {
        return { { u"add person"_s, { add } },
            { u"history"_s, { { u"open"_s, u"people-list=0"_s }, { u"click"_s, u"people-history"_s } } } };
    }
    if (page == u"pay"_s) {
        const QList<TovraStep> person{ { u"tab"_s, u"pay-tabs=1"_s },
            { u"type"_s, u"pay-person-search=PER-1002"_s }, { u"open"_s, u"pay-people=0"_s } };
        const TovraStep compute{ u"click"_s, u"pay-compute"_s };
        return { { u"pay run"_s, { compute } }, { u"post"_s, { compute, { u"click"_s, u"pay-post"_s } } },
            { u"money"_s, person }, { u"history"_s, { { u"tab"_s, u"pay-tabs=2"_s } } },
            { u"record entry"_s, person + QList<TovraStep>{ { u"click"_s, u"pay-record"_s } } },
            { u"reverse entry"_s,
                person + QList<TovraStep>{ { u"wait"_s, u"1500"_s }, { u"first"_s, u"pay-reverse-"_s } } } };
    }
    if (page == u"settings"_s) {
        return { { u"my account"_s, { { u"tab"_s, u"settings-tabs=1"_s } } }, { u"users"_s, { users } },
            { u"invitation"_s, { users, { u"click"_s, u"invite-account"_s } } },
            { u"permissions"_s, { users, { u"click"_s, u"user-permissions"_s } } },
            { u"account status"_s, { users, { u"click"_s, u"user-status-change"_s } } },
            { u"hierarchy"_s, { { u"tab"_s, u"settings-tabs=3"_s } } },
            { u"access history"_s, { { u"tab"_s, u"settings-tabs=4"_s } } } };
    }
    return {};
}

const QStringList themeNames{ u"Dark marble"_s, u"White marble"_s, u"Lightweight"_s };

QString slug(const QString &text)
{
    return text.toLower().replace(u' ', u'-');
}

struct Shot
{
    QString account, page, view, language;
    int theme = 0;
    QString file; // relative to the output folder
};

class Tour
{
public:
    Tour(const QString &out, QSize size) : _out(out), _size(size)
    {
        _client.preferences.setBoolean(TovraOnlineApp::soundKey, false);
    }

    // The login screen and its sheets in each theme and language, a window per theme as a
    // device that chose that theme last time starts.
    void loginScreens(const QStringList &languages, const QList<int> &themes);
    // One account's whole tour in one window.
    void account(const QString &name, const QStringList &languages, const QList<int> &themes);

    void writeIndex() const;
    qsizetype shots() const { return _shots.size(); }
    const QStringList &problems() const { return _problems; }
    const QStringList &notOffered() const { return _notOffered; }

private:
    void _shoot(QWidget *window, const QString &account, const QString &page, const QString &view);
    bool _steps(QWidget *window, const QList<TovraStep> &steps, QString *why);
    void _closeSheets(QWidget *window);
    QString _language(QWidget *window) const;
    int _theme(QWidget *window) const;

    QString _out;
    QSize _size;
    TovraTestClient _client{ TovraTestBackend::sharedUrl() };
    QList<Shot> _shots;
    QStringList _problems, _notOffered;
};

QString Tour::_language(QWidget *window) const
{
    auto *app = qobject_cast<TovraOnlineApp *>(window);
    return app ? app->language() : QString();
}

int Tour::_theme(QWidget *window) const
{
    auto *app = qobject_cast<TovraOnlineApp *>(window);
    return app ? app->theme() : 0;
}

void Tour::_shoot(QWidget *window, const QString &account, const QString &page, const QString &view)
{
    tovraSettle(window);
    Shot shot{ account, page, view, _language(window), _theme(window), {} };
    const QString base = slug(page) + (view.isEmpty() ? QString() : u"-"_s + slug(view)) + u"-"_s
        + shot.language + u"-"_s + slug(themeNames.value(shot.theme));
    shot.file = account + u"/"_s + base + u".png"_s;
    const QImage picture = window->grab().toImage();
    QDir(_out).mkpath(account + u"/thumbs"_s);
    if (!picture.save(_out + u"/"_s + shot.file)
        || !picture.scaledToWidth(320, Qt::SmoothTransformation)
                .save(_out + u"/"_s + account + u"/thumbs/"_s + base + u".jpg"_s, "JPG", 85)) {
        _problems.append(u"cannot write "_s + shot.file);
        return;
    }
    _shots.append(shot);
}

bool Tour::_steps(QWidget *window, const QList<TovraStep> &steps, QString *why)
{
    for (const TovraStep &step : steps) {
        *why = tovraRunStep(window, step);
        if (!why->isEmpty()) {
            *why = step.kind + u" "_s + step.value + u": "_s + *why;
            return false;
        }
    }
    return true;
}

void Tour::_closeSheets(QWidget *window)
{
    // Escape is every sheet's back action; one that would not go (busy) is a problem of the tour.
    for (int tries = 0; tries < 4 && tovraOpenSheet(window); ++tries)
        tovraRunStep(window, { u"escape"_s, {} });
    if (QWidget *sheet = tovraOpenSheet(window)) {
        _problems.append(u"the sheet "_s + sheet->objectName() + u" did not close on Escape"_s);
        static_cast<TovraSheet *>(sheet)->finish();
        tovraSettle(window);
    }
}

void Tour::loginScreens(const QStringList &languages, const QList<int> &themes)
{
    for (int theme : themes) {
        _client.preferences.setInteger(TovraOnlineApp::themeKey, theme);
        TovraOnlineApp app(*_client.backend, _client.preferences);
        app.resize(_size);
        app.show();
        for (const QString &language : languages) {
            if (const QString why = tovraRunStep(&app, { u"language"_s, language }); !why.isEmpty()) {
                _problems.append(u"login screen: "_s + why);
                continue;
            }
            _shoot(&app, u"sign-in"_s, u"login"_s, {});
            for (const auto &[view, button] : { std::pair{ u"invitation"_s, u"login-invitation"_s },
                     std::pair{ u"password recovery"_s, u"login-forgot"_s } }) {
                QString why;
                if (_steps(&app, { { u"click"_s, button } }, &why))
                    _shoot(&app, u"sign-in"_s, u"login"_s, view);
                else
                    _problems.append(u"login screen: "_s + why);
                _closeSheets(&app);
            }
        }
    }
}

void Tour::account(const QString &name, const QStringList &languages, const QList<int> &themes)
{
    _client.preferences.setInteger(TovraOnlineApp::themeKey, themes.value(0));
    _client.preferences.setText(TovraOnlineApp::languageKey, languages.value(0));
    TovraOnlineApp app(*_client.backend, _client.preferences);
    app.resize(_size);
    app.show();
    const auto home = [&app] { return app.findChild<TovraCloudHome *>(); };

    // Through the login screen, as a person signs in.
    QString why;
    const bool typed = _steps(&app,
        { { u"type"_s, u"login-email="_s + TovraTestBackend::demoEmail(name) },
            { u"type"_s, u"login-password="_s + TovraTestBackend::demoPassword(name) },
            { u"click"_s, u"login-submit"_s } },
        &why);
    if (!typed) {
        _problems.append(name + u": "_s + why);
        return;
    }
    waitUntil([&] { return home() || !TovraGui::message(&app).isEmpty(); }, 20'000);
    if (!home()) {
        // Refused (an account that was disabled): what the login screen says, in each language.
        for (const QString &language : languages) {
            if (tovraRunStep(&app, { u"language"_s, language }).isEmpty())
                _shoot(&app, name, u"login"_s, u"refused"_s);
        }
        _notOffered.append(name + u": signed in to nothing (" + TovraGui::message(&app) + u")"_s);
        return;
    }
    tovraSettle(&app);

    for (int theme : themes) {
        for (const QString &language : languages) {
            if (!_steps(&app,
                    { { u"page"_s, u"settings"_s }, { u"tab"_s, u"settings-tabs=0"_s },
                        { u"theme"_s, QString::number(theme) }, { u"language"_s, language } },
                    &why)) {
                _problems.append(name + u": "_s + why);
                continue;
            }
            for (const TovraPageEntry &page : tovraPages()) {
                const auto *entry = TovraGui::shown<QWidget>(home(), u"menu-"_s + page.key);
                if (!entry)
                    continue;
                if (!_steps(&app, { { u"page"_s, page.key } }, &why)) {
                    _problems.append(name + u": "_s + why);
                    continue;
                }
                _shoot(&app, name, page.key, {});
                for (const View &view : viewsOf(page.key)) {
                    if (_steps(&app, view.steps, &why))
                        _shoot(&app, name, page.key, view.name);
                    else if (theme == themes.first() && language == languages.first())
                        _notOffered.append(
                            name + u": "_s + page.key + u" / "_s + view.name + u" ("_s + why + u")"_s);
                    _closeSheets(&app);
                    _steps(&app, { { u"page"_s, page.key } }, &why);
                }
                if (page.key == u"settings"_s)
                    tovraRunStep(&app, { u"tab"_s, u"settings-tabs=0"_s });
            }
        }
    }
    if (!_steps(&app, { { u"click"_s, u"sign-out"_s } }, &why)
        || !waitUntil([&] { return TovraGui::shown<QWidget>(&app, u"login-email"_s) != nullptr; }, 10'000))
        _problems.append(name + u": did not sign out " + why);
}

void Tour::writeIndex() const
{
    // Groups in the order first shot: account, page, then its views.
    QStringList order;
    QHash<QString, QList<Shot>> groups;
    for (const Shot &shot : _shots) {
        const QString key = shot.account + u'\x1f' + shot.page + u'\x1f' + shot.view;
        if (!groups.contains(key))
            order.append(key);
        groups[key].append(shot);
    }
    QFile file(_out + u"/index.html"_s);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream html(&file);
    html << "<!doctype html>\n<html lang=\"en\" dir=\"ltr\"><head><meta charset=\"utf-8\">"
            "<title>TOVRA tour</title><style>"
            "body{font-family:sans-serif;margin:16px;background:#f4f2ee;color:#222}"
            "h2{margin:28px 0 4px;border-bottom:2px solid #964f1e}h3{margin:14px 0 6px;font-weight:normal}"
            "figure{display:inline-block;margin:0 8px 10px 0;vertical-align:top}"
            "figure img{width:320px;border:1px solid #999;display:block}"
            "figcaption{font-size:12px;padding-top:2px}"
            "</style></head><body>\n";
    html << "<h1>TOVRA tour</h1><p>" << _shots.size()
         << " screens: each account's pages and dialogs in Arabic and English and the three themes. "
            "Select a picture for its full size.</p>\n";
    QString account;
    for (const QString &key : std::as_const(order)) {
        const QList<Shot> &shots = groups.value(key);
        const Shot &first = shots.first();
        if (first.account != account) {
            account = first.account;
            html << "<h2>" << account.toHtmlEscaped() << "</h2>\n";
        }
        html << "<h3>" << first.page.toHtmlEscaped()
             << (first.view.isEmpty() ? QString() : u" — "_s + first.view.toHtmlEscaped()) << "</h3>\n<div>";
        for (const Shot &shot : shots) {
            const QString thumb = shot.file.section(u'/', 0, 0) + u"/thumbs/"_s
                + shot.file.section(u'/', 1).replace(u".png"_s, u".jpg"_s);
            const QString label = (shot.language == u"ar"_s ? u"Arabic"_s : u"English"_s) + u" · "_s
                + themeNames.value(shot.theme);
            html << "<figure><a href=\"" << shot.file << "\"><img loading=\"lazy\" src=\"" << thumb
                 << "\" alt=\"" << label << "\"></a><figcaption>" << label << "</figcaption></figure>";
        }
        html << "</div>\n";
    }
    html << "</body></html>\n";
}

int fail(const QString &why)
{
    QTextStream(stderr) << "tovra-tour: " << why << '\n';
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    QApplication::setStyle(tovraStyle());
    QApplication::setFont(tovraUiFont());
    const QStringList arguments = QApplication::arguments().mid(1);

    QString out = u"screenshots/tour"_s;
    QStringList accounts{ u"owner"_s, u"accounts"_s, u"factory"_s, u"projects"_s, u"worker"_s, u"ledger"_s,
        u"viewer"_s, u"norole"_s, u"disabled"_s };
    QStringList languages{ u"ar"_s, u"en"_s };
    QList<int> themes{ tovraDarkMarble, tovraWhiteMarble, tovraLightweight };
    QSize size(1280, 800);
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        const QString key = arguments.at(i);
        const QString value = arguments.at(i + 1);
        if (key == u"--out"_s) {
            out = value;
        } else if (key == u"--accounts"_s) {
            accounts = value.split(u',', Qt::SkipEmptyParts);
        } else if (key == u"--languages"_s) {
            languages = value.split(u',', Qt::SkipEmptyParts);
        } else if (key == u"--themes"_s) {
            themes.clear();
            for (const QString &theme : value.split(u',', Qt::SkipEmptyParts))
                themes.append(theme.toInt());
        } else if (key == u"--size"_s) {
            size = QSize(value.section(u'x', 0, 0).toInt(), value.section(u'x', 1, 1).toInt());
        } else {
            return fail(u"unknown option "_s + key);
        }
    }
    if (accounts.isEmpty() || languages.isEmpty() || themes.isEmpty())
        return fail(u"nothing to show"_s);

    QElapsedTimer clock;
    clock.start();
    out = QDir(out).absolutePath();
    QDir(out).removeRecursively(); // the pictures of an earlier tour, some perhaps of screens gone since
    QDir().mkpath(out);
    Tour tour(out, size);
    tour.loginScreens(languages, themes);
    for (const QString &account : std::as_const(accounts)) {
        QTextStream(stdout) << "tovra-tour: " << account << '\n' << Qt::flush;
        tour.account(account, languages, themes);
    }
    tour.writeIndex();

    QTextStream report(stdout);
    for (const QString &line : tour.notOffered())
        report << "  not offered: " << line << '\n';
    for (const QString &line : tour.problems())
        report << "  PROBLEM: " << line << '\n';
    report << "tovra-tour: " << tour.shots() << " screenshots in "
           << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s under " << out
           << "\ntovra-tour: contact sheet " << out << "/index.html\n";
    return tour.problems().isEmpty() ? 0 : 1;
}
