#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

class TovraBackend;
class TovraRealtimeChannel;

// What the application shell hands the home shell: the device preferences and their setters.
struct TovraHomeInputs
{
    int theme = 0;
    std::function<void(int)> onTheme;
    QString language = u"ar"_s;
    std::function<void(const QString &)> onLanguage;
    bool sound = true;
    std::function<void(bool)> onSound;
    std::function<QCoro::Task<>()> onPlaySound;
};

using TovraRow = QJsonObject;
using TovraRows = QList<TovraRow>;

// The frame of a signed-in account: the workspace it loads, the role-filtered menu, and the
// selected page. One home shell belongs to one user id.
class TovraCloudHome : public QWidget
{
    Q_OBJECT

public:
    TovraCloudHome(TovraBackend &backend, TovraHomeInputs inputs, QWidget *parent = nullptr);
    ~TovraCloudHome() override;

    void setInputs(TovraHomeInputs inputs);
    QString userId() const { return _userId; }

private:
    TovraBackend &_backend;
    TovraHomeInputs _inputs;
    QString _userId;
};
