/*
 * Asks the user for a save path, and writes bytes or CSV rows to a path. The dialog does not
 * block: tovraChooseSavePath returns at once and the path arrives later through the callback.
 */
#include "tovra_save_file.h"

#include "tovra_localization_widgets.h"
#include "tovra_reports.h"
#include "widgets/tovra_message.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

void tovraChooseSavePath(QWidget *owner, const QString &objectName, const QString &title,
    const QString &fileName, const QString &suffix, std::function<void(const QString &path)> save)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // For the suffix csv the filter reads CSV (*.csv).
    auto *dialog = new QFileDialog(owner, tovraTranslate(owner, title),
        QDir(folder).filePath(fileName + u'.' + suffix), suffix.toUpper() + u" (*."_s + suffix + u')');
    dialog->setObjectName(objectName);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(suffix);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Cancelling never calls save, and owner as context drops the connection if it is destroyed
    // first.
    QObject::connect(dialog, &QFileDialog::fileSelected, owner, std::move(save));
    dialog->open();
}

bool tovraWriteWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target at commit; an earlier failure
    // skips commit, so an existing file stays as it was.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool tovraSaveCsv(QWidget *owner, const QString &path, const QList<QStringList> &rows)
{
    if (!tovraWriteWhole(path, tovraCsv(rows))) {
        tovraMessage(owner, u"تعذر حفظ الملف. اختر مكانًا آخر."_s);
        return false;
    }
    tovraMessage(owner, u"تم حفظ الملف."_s);
    return true;
}
