// The audio part of the program, loaded on demand as a plugin: it alone links Qt Multimedia.

#include "tovra_sound_output.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One play: waits for the file to load, starts it, and tells its outcome once. It lives as a
// child of the player, so a player destroyed with its owner takes it along and says so.
class PlayAttempt : public QObject
{
public:
    // Being a child of the player ties the attempt's life to it, so the raw player pointer stays
    // usable in the handlers.
    PlayAttempt(QSoundEffect *player, std::function<void(TovraSoundOutcome)> done)
        : QObject(player), _player(player), _done(std::move(done))
    {
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this, [this] { _timedOut(); });
    }

    // An attempt that already reported has an empty callback, so Gone is told only when nothing
    // else was.
    ~PlayAttempt() override
    {
        if (_done)
            std::exchange(_done, {})(TovraSoundOutcome::Gone);
    }

    void start()
    {
        if (QMediaDevices::defaultAudioOutput().isNull())
            return _finishLater(TovraSoundOutcome::NoDevice);
        // The signal is connected only while loading; a player reused from an earlier play is
        // usually ready and starts at once.
        if (_loading()) {
            connect(_player, &QSoundEffect::statusChanged, this, [this] { _loaded(); });
            _timer.start(5s);
            return;
        }
        _loaded();
    }

private:
    // Null counts as loading too, since it is the state before the source has been taken up.
    bool _loading() const
    {
        return _player->status() == QSoundEffect::Loading || _player->status() == QSoundEffect::Null;
    }

    void _loaded()
    {
        // Status changes can arrive more than once, and a second pass must not call play() again.
        if (_loading() || _waitingToStart)
            return;
        disconnect(_player, &QSoundEffect::statusChanged, this, nullptr);
        _timer.stop();
        if (_player->status() != QSoundEffect::Ready)
            return _finishLater(TovraSoundOutcome::Unreadable);
        _player->play();
        if (_player->isPlaying())
            return _finishLater(TovraSoundOutcome::Playing);
        // play() may take effect later. From here the same timer bounds the start instead of the
        // loading, and this flag tells _timedOut() which wait ran out.
        _waitingToStart = true;
        connect(_player, &QSoundEffect::playingChanged, this, [this] {
            if (_player->isPlaying())
                _finish(TovraSoundOutcome::Playing);
        });
        _timer.start(3s);
    }

    void _timedOut()
    {
        if (_waitingToStart)
            return _finish(TovraSoundOutcome::NotStarted);
        // The file may be ready although no signal led here; then the play goes on instead of
        // failing.
        if (_player->status() == QSoundEffect::Ready)
            return _loaded();
        _finish(TovraSoundOutcome::NotLoaded);
    }

    // Reports from the event loop, so the callback does not run while the caller is still inside
    // play().
    void _finishLater(TovraSoundOutcome outcome)
    {
        QTimer::singleShot(0, this, [this, outcome] { _finish(outcome); });
    }

    void _finish(TovraSoundOutcome outcome)
    {
        if (!_done)
            return;
        // The callback is emptied before it runs, so neither a nested call nor the destructor can
        // report a second outcome.
        std::exchange(_done, {})(outcome);
        deleteLater();
    }

    QSoundEffect *_player;
    std::function<void(TovraSoundOutcome)> _done;
    QTimer _timer;
    bool _waitingToStart = false;
};

} // namespace

class TovraAudioPlugin : public QObject, public TovraSoundOutput
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TovraSoundOutput_iid)
    Q_INTERFACES(TovraSoundOutput)

public:
    // Each owner keeps one player per name, and the source is set only when that player is
    // created. A name must therefore stand for the same file throughout; later plays skip the
    // loading.
    void play(QObject *owner, const QString &name, const QUrl &source,
        std::function<void(TovraSoundOutcome)> done) override
    {
        auto *player = owner->findChild<QSoundEffect *>(name, Qt::FindDirectChildrenOnly);
        if (!player) {
            player = new QSoundEffect(owner);
            player->setObjectName(name);
            player->setSource(source);
        }
        (new PlayAttempt(player, std::move(done)))->start();
    }
};

#include "tovra_audio_plugin.moc"
