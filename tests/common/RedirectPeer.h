#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

namespace talma::test {

// A small HTTP peer on 127.0.0.1 that sends clients on elsewhere: the server a test cannot ask
// the study server to be. Answers from the event loop of the thread that made it, one request per
// connection.
class RedirectPeer : public QObject
{
    Q_OBJECT
public:
    RedirectPeer();
    ~RedirectPeer() override;

    bool listening() const;
    // http://127.0.0.1:<port> + path
    QUrl url(const QString& path) const;
    // Another spelling of the same peer (another host name, same port).
    QUrl otherHostUrl(const QString& path) const;

    void redirect(const QString& path, int status, const QUrl& to);
    void serve(const QString& path, const QByteArray& body);

    // "METHOD path" of every request, in arrival order.
    QStringList requests;

private:
    void answer(QTcpSocket* socket);

    QTcpServer* m_server;
    QHash<QString, std::pair<int, QByteArray>> m_redirects;
    QHash<QString, QByteArray> m_files;
    QHash<QTcpSocket*, QByteArray> m_pending;
};

} // namespace talma::test
