/*
 * Runs a tiny HTTP server on the loopback address that answers each request with a configured
 * redirect, a configured body or a 404, and logs "METHOD path" to requests. Each accepted socket's
 * bytes collect in m_pending until the whole request has arrived. answer then replies once and
 * closes the connection, and the disconnected handler drops the buffer and deletes the socket.
 */
#include "common/RedirectPeer.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace talma::test {

RedirectPeer::RedirectPeer() : m_server(new QTcpServer(this))
{
    // No port is given, so the system picks a free one; url and otherHostUrl read it back.
    m_server->listen(QHostAddress::LocalHost);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, this, [this, s] { answer(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                m_pending.remove(s);
                s->deleteLater();
            });
        }
    });
}

RedirectPeer::~RedirectPeer() = default;

bool RedirectPeer::listening() const
{
    return m_server->isListening();
}

QUrl RedirectPeer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path));
}

QUrl RedirectPeer::otherHostUrl(const QString& path) const
{
    return QUrl(QStringLiteral("http://localhost:%1%2").arg(m_server->serverPort()).arg(path));
}

void RedirectPeer::redirect(const QString& path, int status, const QUrl& to)
{
    m_redirects.insert(path, {status, to.toEncoded()});
}

void RedirectPeer::serve(const QString& path, const QByteArray& body)
{
    m_files.insert(path, body);
}

void RedirectPeer::answer(QTcpSocket* socket)
{
    QByteArray& in = m_pending[socket];
    in += socket->readAll();
    // For example, a header ending at offset 100 with Content-Length 10 needs 100 + 4 + 10 = 114
    // bytes before it is answered. Without that header field the length stays 0.
    const qsizetype headerEnd = in.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = in.left(headerEnd).split('\n');
    qsizetype length = 0;
    for (const QByteArray& line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    if (in.size() < headerEnd + 4 + length)
        return; // the body is still on its way
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    const QString method = QString::fromLatin1(request.value(0));
    // The target is taken as sent, query string included, so it must match the key given to
    // redirect or serve exactly.
    const QString path = QString::fromLatin1(request.value(1));
    m_pending.remove(socket);
    requests.append(method + QLatin1Char(' ') + path);

    QByteArray reply;
    // A redirect wins over a body served for the same path.
    if (const auto r = m_redirects.constFind(path); r != m_redirects.constEnd()) {
        reply = "HTTP/1.1 " + QByteArray::number(r->first) + " Moved\r\nLocation: " + r->second +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else if (const auto f = m_files.constFind(path); f != m_files.constEnd()) {
        reply = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(f->size()) +
                "\r\nConnection: close\r\n\r\n" + *f;
    } else {
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    socket->write(reply);
    socket->disconnectFromHost();
}

} // namespace talma::test
