#include "tovra_sound.h"

#include "tovra_errors.h"
#include "tovra_sound_output.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <QPointer>

#include <coroutine>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

#ifdef Q_OS_WIN
const QString pluginFile = u"tovra-audio.dll"_s;
#else
const QString pluginFile = u"tovra-audio.so"_s;
#endif

// The audio part sits next to the program in the build tree, and in a folder of its own when
// installed (TOVRA_AUDIO_FROM_PROGRAM, relative to the program's folder, so the installed tree
// works under any prefix); the folders of Qt's plugins are looked in after these.
TovraSoundOutput *soundOutput()
{
    static QPointer<QObject> plugin;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const QDir programFolder(QCoreApplication::applicationDirPath());
        QStringList folders{ programFolder.path(),
            QDir::cleanPath(programFolder.filePath(QStringLiteral(TOVRA_AUDIO_FROM_PROGRAM))) };
        folders += QCoreApplication::libraryPaths();
        for (const QString &folder : std::as_const(folders)) {
            const QString path = QDir(folder).filePath(pluginFile);
            if (!QFileInfo::exists(path))
                continue;
            QPluginLoader loader(path);
            if (QObject *instance = loader.instance()) {
                plugin = instance;
                break;
            }
            qWarning().noquote() << u"TOVRA audio: "_s + loader.errorString();
        }
    }
    return qobject_cast<TovraSoundOutput *>(plugin.data());
}

// Waits for the plugin's one call of `done`.
class PlayAwaiter
{
public:
    PlayAwaiter(TovraSoundOutput &output, QObject *owner, const QString &name, const QUrl &source)
        : _output(output), _owner(owner), _name(name), _source(source)
    { }

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> waiting)
    {
        _state = std::make_shared<State>();
        _state->waiting = waiting;
        _output.play(_owner, _name, _source, [state = _state](TovraSoundOutcome outcome) {
            state->outcome = outcome;
            state->arrived = true;
            if (state->suspended)
                state->waiting.resume();
        });
        // The plugin answers from the event loop, but an answer that came at once is taken
        // without suspending.
        if (_state->arrived)
            return false;
        _state->suspended = true;
        return true;
    }

    TovraSoundOutcome await_resume() const noexcept { return _state->outcome; }

private:
    struct State
    {
        std::coroutine_handle<> waiting;
        TovraSoundOutcome outcome = TovraSoundOutcome::Gone;
        bool arrived = false;
        bool suspended = false;
    };

    TovraSoundOutput &_output;
    QObject *_owner;
    QString _name;
    QUrl _source;
    std::shared_ptr<State> _state;
};

} // namespace

QCoro::Task<> tovraPlaySound(QObject *owner, QString name, QUrl source)
{
    TovraSoundOutput *output = soundOutput();
    if (!output)
        throw TovraError(u"لم يبدأ تشغيل النغمة"_s);
    switch (co_await PlayAwaiter(*output, owner, name, source)) {
    case TovraSoundOutcome::Playing:
    case TovraSoundOutcome::Gone:
        co_return;
    case TovraSoundOutcome::NoDevice:
        // Without an output device a player still reports that it plays, into nothing.
        throw TovraError(u"لا يوجد جهاز لإخراج الصوت"_s);
    case TovraSoundOutcome::NotLoaded:
        throw TovraError(u"لم يكتمل تحميل ملف النغمة"_s);
    case TovraSoundOutcome::Unreadable:
        throw TovraError(u"تعذر قراءة ملف النغمة"_s);
    case TovraSoundOutcome::NotStarted:
        break;
    }
    throw TovraError(u"لم يبدأ تشغيل النغمة"_s);
}
