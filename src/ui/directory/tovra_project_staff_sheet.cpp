/*
 * Shows the people assigned to one project together with a search for people to add, and sends
 * each addition or removal to the server. reload() reads both lists into two JSON arrays, and
 * _showAssigned() and _showAssignable() build their rows from those arrays alone, so typing in the
 * search makes no server call. A row's button starts _assign() or _remove(), and both go through
 * _change(), which refuses while busy, makes the call and reloads on success. The arrays are not
 * altered locally to match a change; they are replaced by what the server answers.
 */
#include "tovra_project_staff_sheet.h"

#include "tovra_await.h"
#include "tovra_backend.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_localization.h"
#include "tovra_localization_widgets.h"
#include "tovra_search.h"
#include "widgets/tovra_message.h"
#include "widgets/tovra_widgets.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// At most this many people to add are listed; a sharper search finds the others.
constexpr int shownMatches = 30;

// A missing key, a value that is no string and an entry that is no object all give an empty
// string, so callers test isEmpty() instead of looking for the key.
QString text(const QJsonValue &entry, const char *key)
{
    return entry.toObject().value(QLatin1StringView(key)).toString();
}

// One person: the line that names them and a button acting on them.
QWidget *personRow(QWidget *parent, const QString &line, const QString &buttonName, const QString &buttonText,
    const QString &personName, std::function<void()> act)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto *label = new QLabel(line, row);
    label->setWordWrap(true);
    // The stretch of 1 gives the label the spare width, so a long line wraps there and the button
    // stays at the end of the row.
    layout->addWidget(label, 1);
    auto *button = new QPushButton(row);
    button->setObjectName(buttonName);
    tovraTranslatedText(button, buttonText);
    // A screen reader tells the buttons of the rows apart by whom they act on.
    button->setAccessibleName(button->text() + u" "_s + personName);
    // The row is the context object, so the connection ends when clear() deletes the row.
    QObject::connect(button, &QPushButton::clicked, row, std::move(act));
    layout->addWidget(button);
    return row;
}

void clear(QVBoxLayout *rows)
{
    // takeAt(0) returns null once the layout is empty, which ends the loop. A layout item does not
    // own its widget, so both are deleted; deleting the item alone would leave the old row visible
    // under its parent.
    while (QLayoutItem *item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// The row layouts, the two notes and the search field must all exist before the locale reader and
// reload() at the end, because the show methods use them without a check.
TovraProjectStaffSheet::TovraProjectStaffSheet(
    TovraCloudHome &home, QWidget *owner, const TovraProjectRecord &project)
    : TovraSheet(owner, u"العاملون في الموقع"_s, 620), _home(home), _projectId(project.id)
{
    setObjectName(u"project-staff-dialog"_s);
    QWidget *fields = content()->parentWidget();
    // The project's name is data: shown as stored.
    auto *name = new QLabel(tovraIsolated(project.name), fields);
    name->setObjectName(u"project-staff-project"_s);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    tovraAlignToLayout(name);
    content()->addWidget(name);

    _assignedRows = new QVBoxLayout;
    _assignedRows->setSpacing(0);
    content()->addLayout(_assignedRows);
    _none = new TovraText(u"لا يوجد أحد مسند لهذا المشروع بعد."_s, fields);
    _none->setObjectName(u"project-staff-none"_s);
    _none->setForegroundRole(QPalette::PlaceholderText);
    _none->hide();
    content()->addWidget(_none);

    _search = new QLineEdit(fields);
    _search->setObjectName(u"project-staff-search"_s);
    _search->setClearButtonEnabled(true);
    (new TovraFieldDecorator(_search))
        ->setDecoration(
            { u"ابحث بالاسم أو الكود لإضافة شخص"_s, u"ابحث بالاسم أو الكود لإضافة شخص"_s, {}, {} });
    content()->addWidget(_search);
    connect(_search, &QLineEdit::textChanged, this, [this] { _showAssignable(); });
    _assignableRows = new QVBoxLayout;
    _assignableRows->setSpacing(0);
    content()->addLayout(_assignableRows);
    _noMatch = new TovraText(QString(), fields);
    _noMatch->setObjectName(u"project-staff-no-match"_s);
    _noMatch->setForegroundRole(QPalette::PlaceholderText);
    _noMatch->setWordWrap(true);
    _noMatch->hide();
    content()->addWidget(_noMatch);
    content()->addStretch(1);

    auto *close = addButton(u"project-staff-close"_s, u"إغلاق"_s, true);
    connect(close, &QPushButton::clicked, this, [this] { finish(true); });
    // Disabling the common parent blocks the search and the buttons of both lists at once while a
    // change runs.
    connect(this, &TovraSheet::busyChanged, this, [fields](bool busy) { fields->setEnabled(!busy); });
    // The lines carry translated words among the data: a new language builds them again.
    new TovraLocaleReader(this, [this] {
        _showAssigned();
        _showAssignable();
    });
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    reload();
}

QCoro::Task<> TovraProjectStaffSheet::reload()
{
    _loading = true;
    const QJsonObject project{ { u"p_project_id"_s, _projectId } };
    const auto assigned
        = co_await tovraAwait(this, _home.backend().rpc(u"tovra_project_staff_list"_s, project));
    // An empty result ends the coroutine before a member is touched again. A failed call is still
    // a result and is handled after both reads.
    if (!assigned)
        co_return;
    const auto assignable
        = co_await tovraAwait(this, _home.backend().rpc(u"tovra_assignable_people"_s, project));
    if (!assignable)
        co_return;
    _loading = false;
    // One failure keeps both earlier arrays, even if the other read succeeded, so an old list is
    // not paired with a new one. When both fail, the text of the first is shown.
    if (assigned.failed() || assignable.failed()) {
        setError(u"تعذر تحميل العاملين: "_s
            + tovraIsolated(assigned.failed() ? assigned.failureText : assignable.failureText));
    } else {
        _assigned = assigned.value->toArray();
        _assignable = assignable.value->toArray();
    }
    _showAssigned();
    _showAssignable();
    Q_EMIT loaded();
}

void TovraProjectStaffSheet::_showAssigned()
{
    clear(_assignedRows);
    QWidget *fields = content()->parentWidget();
    for (const QJsonValue &person : std::as_const(_assigned)) {
        const QString id = text(person, "person_id");
        const QString name = text(person, "short_name");
        // Only the first ten characters of "since" are shown, which cuts a stamp such as
        // 2025-03-04T09:30 to its day, 2025-03-04.
        QStringList line{ tovraIsolated(name), tovraIsolated(text(person, "person_code")),
            tovraTranslate(this, u"منذ"_s) + u" "_s + tovraIsolated(text(person, "since").left(10)) };
        if (!text(person, "left_on").isEmpty())
            line.append(tovraTranslate(this, u"ترك العمل اعتبارًا من"_s) + u" "_s
                + tovraIsolated(text(person, "left_on")));
        QWidget *row = personRow(fields, line.join(u" • "_s), u"project-staff-remove-"_s + id, u"إزالة"_s,
            name, [this, id] { _remove(id); });
        _assignedRows->addWidget(row);
        // Shown now, so the sheet is fitted to it.
        row->show();
    }
    // The array is also empty before the first answer, so the note waits until no load is running.
    _none->setVisible(_assigned.isEmpty() && !_loading);
    fitContent();
}

void TovraProjectStaffSheet::_showAssignable()
{
    clear(_assignableRows);
    // The query and the searched text go through the same folding, otherwise equal words could
    // fail to match. An empty query lists nobody instead of everybody.
    const QString query = tovraSearchFold(_search->text().trimmed());
    if (query.isEmpty()) {
        _noMatch->hide();
        fitContent();
        return;
    }
    QWidget *fields = content()->parentWidget();
    int shown = 0;
    bool more = false;
    for (const QJsonValue &person : std::as_const(_assignable)) {
        const QString name = text(person, "short_name");
        // The full name is searched although the row shows only the short one.
        const QString searched
            = QStringList{ name, text(person, "full_name"), text(person, "person_code") }.join(u' ');
        if (!tovraSearchFold(searched).contains(query))
            continue;
        // The limit is tested after the match, so only a 31st match sets `more`. With 30 matches
        // all are listed and the note stays hidden; with 31 the first 30 are listed and the note
        // asks for a sharper search; with none it says that nobody matches.
        if (shown == shownMatches) {
            more = true;
            break;
        }
        ++shown;
        const QString id = text(person, "person_id");
        const QString line = QStringList{ tovraIsolated(name), tovraIsolated(text(person, "person_code")),
            tovraIsolated(text(person, "job_title")) }
                                 .join(u" • "_s);
        QWidget *row = personRow(
            fields, line, u"project-staff-add-"_s + id, u"إضافة"_s, name, [this, id] { _assign(id); });
        _assignableRows->addWidget(row);
        row->show();
    }
    _noMatch->setSourceText(
        more ? u"توجد نتائج أكثر. اكتب اسمًا أو كودًا أدق."_s : u"لا يوجد شخص متاح للإضافة يطابق البحث."_s);
    _noMatch->setVisible(more || shown == 0);
    fitContent();
}

// The id is taken by value because the coroutine outlives the click: the row whose lambda holds
// the original can be deleted while the call is under way.
QCoro::Task<> TovraProjectStaffSheet::_assign(QString personId)
{
    QJsonObject arguments{ { u"p_project_id"_s, _projectId } };
    arguments.insert(u"p_person_ids"_s, QJsonArray{ personId });
    // True means that the change was saved and the sheet still exists, so _search may be used.
    // Clearing it fires textChanged, which empties the list of people to add.
    if (co_await _change(u"tovra_assign_project_staff"_s, arguments, u"تمت إضافة الشخص للمشروع."_s))
        _search->clear();
}

// The search text is kept here, so the reload filters the new list of people to add by the same
// query.
QCoro::Task<> TovraProjectStaffSheet::_remove(QString personId)
{
    const QJsonObject arguments{ { u"p_project_id"_s, _projectId }, { u"p_person_id"_s, personId } };
    co_await _change(u"tovra_remove_project_staff"_s, arguments, u"تمت إزالة الشخص من المشروع."_s);
}

QCoro::Task<bool> TovraProjectStaffSheet::_change(QString procedure, QJsonObject arguments, QString done)
{
    if (busy())
        co_return false;
    setError(std::nullopt);
    setBusy(true);
    const auto changed = co_await tovraAwait(this, _home.backend().rpc(procedure, arguments));
    if (!changed)
        co_return false;
    // Released before the outcome is examined, so a failed save leaves the fields usable for
    // another try.
    setBusy(false);
    if (changed.failed()) {
        setError(u"تعذر الحفظ: "_s + tovraIsolated(changed.failureText));
        co_return false;
    }
    tovraMessage(this, done);
    // The sheet can be destroyed while the lists are read again. The guarded pointer then turns
    // null and the caller gets false, which keeps it away from the members.
    const QPointer<TovraProjectStaffSheet> alive(this);
    co_await reload();
    co_return !alive.isNull();
}
