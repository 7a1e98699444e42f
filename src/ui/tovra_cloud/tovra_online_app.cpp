#include "tovra_online_app.h"

#include "tovra_backend.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TovraOnlineApp::TovraOnlineApp(TovraBackend &backend, TovraPreferences &preferences, QWidget *parent)
    : QWidget(parent), _backend(backend), _preferences(preferences), _state(new QLabel(this))
{
    setWindowTitle(u"TOVRA"_s);
    setObjectName(u"tovra-online-app"_s);
    _state->setObjectName(u"session-state"_s);
    _state->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_state);
    connect(&_backend, &TovraBackend::authStateChanged, this, [this] { _redraw(); });
    _redraw();
}

void TovraOnlineApp::_redraw()
{
    const auto &session = _backend.currentSession();
    _state->setText(session ? u"TOVRA — %1"_s.arg(session->email()) : u"TOVRA — لا توجد جلسة"_s);
}
