#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

namespace talma {

class Settings;

// The one connection to the service's database. When the server drops it, it is reopened at
// once; the statement that hit the loss stays failed and nothing is retried.
class Connection : public QObject
{
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    void configure(const Settings& settings);
    bool open();     // emits reconnected() when it is not the first open
    void close();    // emits afterDisconnect() when it was open
    bool connected() const;
    QString lastError() const { return m_lastError; }

    QSqlDatabase database() const;
    // Bumped on every (re)open, so prepared statements know they belong to a dead session.
    quint64 generation() const { return m_generation; }

    // Called by statements after a failure; reopens when the error means the link is gone.
    // Returns true when a reconnect happened.
    bool handleError(int nativeCode);
    static bool isConnectionLost(int nativeCode);

signals:
    void afterDisconnect();
    void reconnected();

private:
    QString m_name;
    QString m_lastError;
    quint64 m_generation = 0;
};

} // namespace talma
