#include "app/SingleInstance.h"

#include "app/AppLog.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

namespace talma::app {

namespace {
const QByteArray kFrontMessage = QByteArrayLiteral("front\n");
}

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent), m_key(key) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file, so the next start finds no stale name
}

QString SingleInstance::keyFor(const QString& title)
{
    QString name = title;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return name + QLatin1Char('-') + QString::number(::getuid());
}

QString SingleInstance::runtimeFolder()
{
    // The user's own folder (XDG_RUNTIME_DIR, closed to others): a name in the shared temporary
    // folder could be taken first by another user, who would then answer for this program.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Claim SingleInstance::claim()
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty()) {
        m_error = tr("No runtime folder of the user's own (XDG_RUNTIME_DIR) is available.");
        return Claim::Failed;
    }
    const QString name = QDir(folder).filePath(m_key);
    // Two copies started at the same moment must not both see "nobody answers" and then remove
    // each other's socket: the probe-remove-listen step runs under a short file lock. QLockFile
    // recognises a lock whose owner died, so a killed copy does not block this either.
    QLockFile lock(name + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000))
        qCWarning(lcApp) << "single-instance lock busy; probing without it";

    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(1000)) {
        probe.disconnectFromServer();
        return Claim::Second;
    }

    // Nobody answers: either no copy runs, or a killed one left its socket file behind.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return Claim::Failed;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    qCDebug(lcApp) << "single-instance name taken:" << name;
    return Claim::First;
}

bool SingleInstance::askRunningToFront(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(QDir(runtimeFolder()).filePath(m_key));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kFrontMessage);
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return written;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            // Only the one known line means anything; a bare probe connection just closes.
            while (peer->canReadLine()) {
                if (peer->readLine(64) == kFrontMessage) {
                    qCInfo(lcApp) << "a second copy asked this one to come to the front";
                    emit frontRequested();
                }
            }
        });
    }
}

} // namespace talma::app
