#pragma once

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QUrl>

// Plays `source` with the player `name` kept under `owner`, loading the audio part on the first
// call. Returns once playing has started, or at once when `owner` is destroyed; throws
// TovraError with the reason when it does not play.
QCoro::Task<> tovraPlaySound(QObject *owner, QString name, QUrl source);
