#pragma once

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <list>
#include <memory>

class QSqlQuery;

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
    bool open();  // emits reconnected() when it is not the first open
    void close(); // emits afterDisconnect() when it was open
    bool connected() const;
    QString lastError() const { return m_lastError; }

    QSqlDatabase database() const;
    // Ends the link under a statement that waits on it, from any thread: the statement fails at
    // once. For a worker that must stop when the program ends.
    void cutLink();
    // Bumped on every (re)open, so prepared statements know they belong to a dead session.
    quint64 generation() const { return m_generation; }

    // A statement of this session prepared from `text` (its parameters already "?"). Each text is
    // prepared once per session: over a network a prepare costs a round trip of its own, and the
    // viewer sends the same few texts from many slots and one-off query objects. A reconnect
    // starts afresh. Null with *error on failure.
    using Prepared = std::shared_ptr<QSqlQuery>;
    Prepared prepared(const QString& text, QSqlError* error);
    int preparedCount() const { return int(m_prepared.size()); }

    // Statements go as text with their values written in by this connection's own escaping
    // (on by default), or as prepared statements with the values sent apart.
    void setClientSideBinding(bool on) { m_clientSideBinding = on; }
    bool clientSideBinding() const { return m_clientSideBinding; }
    // A value as an SQL literal for this session: text escaped by the client library for the
    // connection's character set and mode, bytes as a hex literal. Empty, with *why, when it cannot
    // be: a number that is not finite, a date outside the years 0 to 9999, no open connection.
    QString literal(const QVariant& value, QString* why = nullptr) const;

    // A transaction on this session; failures go through handleError like a statement's. A begin
    // whose link had to be made anew is begun once more (nothing had been sent); a failed commit is
    // never repeated. *error is the driver's text.
    bool begin(QString* error);
    bool commit(QString* error);
    void rollback();

    // Called by statements after a failure; reopens when the error means the link is gone, or
    // when the link no longer answers. Returns true when a reconnect happened.
    bool handleError(int nativeCode);
    static bool isConnectionLost(int nativeCode);

signals:
    void afterDisconnect();
    // A lost connection is about to be opened again; open() blocks until that ends.
    void reconnecting();
    void reconnected();

private:
    void dropPrepared();
    bool multiStatementsOff();
    bool usable() const;

    QString m_name;
    bool m_clientSideBinding = true;
    // Most recently used first; bounded, since the server limits prepared statements per server
    // and worklist texts vary with the filters chosen.
    std::list<std::pair<QString, Prepared>> m_prepared;
    QHash<QString, std::list<std::pair<QString, Prepared>>::iterator> m_preparedIndex;
    QString m_lastError;
    quint64 m_generation = 0;
    std::atomic<int> m_socket{-1};
    std::atomic<bool> m_cut{false};
};

} // namespace talma
