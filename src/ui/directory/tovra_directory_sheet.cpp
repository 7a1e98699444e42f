#include "tovra_directory_sheet.h"

#include "tovra_backend.h"
#include "tovra_cloud/tovra_cloud_home.h"
#include "tovra_errors.h"
#include "tovra_localization_widgets.h"
#include "widgets/tovra_await.h"
#include "widgets/tovra_message.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The action perform runs: the insert, then the dialog closes, before the success message and
// the reload.
QCoro::Task<> insertThenClose(
    QPointer<TovraBackend> backend, QString table, QByteArray body, QPointer<TovraSheet> sheet)
{
    if (!backend)
        throw TransportError(u"The backend client was closed"_s);
    co_await backend->insertJson(std::move(table), std::move(body));
    if (sheet)
        sheet->finish(true);
}

} // namespace

TovraDirectorySheet::TovraDirectorySheet(
    TovraCloudHome &home, QWidget *owner, const QString &title, QString table, const QString &prefix)
    : TovraSheet(owner, title), _home(home), _table(std::move(table))
{
    setObjectName(prefix + u"-dialog"_s);
    _cancel = addButton(prefix + u"-cancel"_s, u"إلغاء"_s);
    _save = addButton(prefix + u"-save"_s, u"حفظ"_s, true);
    connect(_cancel, &QPushButton::clicked, this, [this] { finish(false); });
    connect(_save, &QPushButton::clicked, this, [this] { save(); });
    connect(this, &TovraSheet::busyChanged, this, &TovraDirectorySheet::_showBusy);
}

QCoro::Task<> TovraDirectorySheet::save()
{
    if (busy() || outcome()->done())
        co_return;
    QByteArray body;
    try {
        // The code is made now, at the moment of saving.
        body = tovraPayloadBytes(payload());
    } catch (const TovraError &refused) {
        tovraMessage(this, refused.message());
        co_return;
    }
    setBusy(true);
    const auto action
        = [backend = QPointer<TovraBackend>(&_home.backend()), table = _table, body,
              sheet = QPointer<TovraSheet>(this)] { return insertThenClose(backend, table, body, sheet); };
    const auto performed = co_await tovraAwait(this, _home.perform(action));
    if (!performed || outcome()->done())
        co_return;
    // Not saved: perform told why; everything typed stays for another try.
    setBusy(false);
}

QLineEdit *TovraDirectorySheet::addField(const QString &objectName, const QString &arabicLabel)
{
    QWidget *fields = content()->parentWidget();
    auto *group = _group();
    auto *caption = new QLabel(fields);
    tovraAlignToLayout(caption);
    group->addWidget(caption);
    auto *field = new QLineEdit(fields);
    field->setObjectName(objectName);
    caption->setBuddy(field);
    auto *decorator = new TovraFieldDecorator(field, caption);
    decorator->setDecoration({ arabicLabel, {}, {}, {} });
    group->addWidget(field);
    connect(field, &QLineEdit::returnPressed, this, [this] { save(); });
    return field;
}

QComboBox *TovraDirectorySheet::addChoice(
    const QString &objectName, const std::optional<QString> &arabicLabel)
{
    QWidget *fields = content()->parentWidget();
    auto *group = _group();
    QLabel *caption = nullptr;
    if (arabicLabel) {
        caption = new QLabel(fields);
        tovraAlignToLayout(caption);
        group->addWidget(caption);
    }
    auto *box = new QComboBox(fields);
    box->setObjectName(objectName);
    if (caption) {
        caption->setBuddy(box);
        auto *decorator = new TovraFieldDecorator(box, caption);
        decorator->setDecoration({ *arabicLabel, {}, {}, {} });
    } else {
        // Without a label a screen reader names the drop-down by what it shows.
        connect(box, &QComboBox::currentTextChanged, box,
            [box](const QString &text) { box->setAccessibleName(text); });
    }
    group->addWidget(box);
    return box;
}

void TovraDirectorySheet::setChoices(QComboBox *box, const QList<TovraChoice> &choices)
{
    box->clear();
    for (const TovraChoice &choice : choices)
        box->addItem(tovraTranslate(box, choice.label), choice.value);
    new TovraLocaleReader(box, [box, choices] {
        for (qsizetype i = 0; i < choices.size() && i < box->count(); ++i)
            box->setItemText(int(i), tovraTranslate(box, choices.at(i).label));
    });
}

QVBoxLayout *TovraDirectorySheet::_group()
{
    // A label sits close to its own field, further from the field above it.
    auto *group = new QVBoxLayout;
    group->setSpacing(4);
    content()->addLayout(group);
    return group;
}

void TovraDirectorySheet::_showBusy(bool busy)
{
    // Nothing can be changed or closed while the row is on its way.
    content()->parentWidget()->setEnabled(!busy);
    _cancel->setEnabled(!busy);
    _save->setEnabled(!busy);
}
