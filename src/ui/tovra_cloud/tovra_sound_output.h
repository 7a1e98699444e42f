#pragma once

// What the program asks of the audio part. The audio part is a plugin loaded when a sound first
// plays, so the audio system and its codecs are not loaded before the first window is shown.
// This header is shared by the program and the plugin and needs nothing but Qt Core.

#include <QObject>
#include <QUrl>

#include <functional>

enum class TovraSoundOutcome {
    Playing, // playing has started
    NoDevice, // there is no audio output device
    NotLoaded, // the file did not finish loading in time
    Unreadable, // the file could not be read
    NotStarted, // the file loaded but playing did not start
    Gone, // the owner was destroyed before an outcome was known
};

class TovraSoundOutput
{
public:
    virtual ~TovraSoundOutput() = default;

    // Plays `source` with a player kept as the child `name` of `owner` (made on the first play).
    // `done` is called exactly once, from the event loop and never from within this call.
    virtual void play(
        QObject *owner, const QString &name, const QUrl &source, std::function<void(TovraSoundOutcome)> done)
        = 0;
};

#define TovraSoundOutput_iid "app.tovra.desktop.SoundOutput/1"
Q_DECLARE_INTERFACE(TovraSoundOutput, TovraSoundOutput_iid)
