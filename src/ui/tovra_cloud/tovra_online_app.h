#pragma once

#include <QLabel>
#include <QWidget>

class TovraBackend;
class TovraPreferences;

// The root window. It follows the backend client's sign-in state.
class TovraOnlineApp : public QWidget
{
    Q_OBJECT

public:
    TovraOnlineApp(TovraBackend &backend, TovraPreferences &preferences, QWidget *parent = nullptr);

private:
    void _redraw();

    TovraBackend &_backend;
    TovraPreferences &_preferences;
    QLabel *_state;
};
