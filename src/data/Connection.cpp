#include "data/Connection.h"

#include "data/Log.h"
#include "data/Settings.h"

#include <QSqlError>
#include <QUuid>

namespace talma {

Connection::Connection(QObject* parent)
    : QObject(parent), m_name(QStringLiteral("talma-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
}

Connection::~Connection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

void Connection::configure(const Settings& s)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    db.setHostName(s.dbHost);
    db.setPort(s.dbPort);
    db.setDatabaseName(s.dbName);
    db.setUserName(s.dbUser);
    db.setPassword(s.dbPassword);
    // Compressed, interactive client over TCP. The driver's own silent reconnect stays off:
    // a reconnect must be visible so that statements are prepared again.
    QString options = QStringLiteral("CLIENT_COMPRESS;CLIENT_INTERACTIVE;MYSQL_OPT_CONNECT_TIMEOUT=5");
    // Given a CA, the client library insists on TLS and fails the handshake unless the server's
    // certificate chains to that CA. Qt's driver has no switch for the host-name check, so the
    // CA file should be one that signs database servers only.
    if (!s.dbCaFile.isEmpty()) {
        options += QStringLiteral(";SSL_CA=") + s.dbCaFile;
        if (!s.dbCertFile.isEmpty() && !s.dbKeyFile.isEmpty())
            options +=
                QStringLiteral(";SSL_CERT=") + s.dbCertFile + QStringLiteral(";SSL_KEY=") + s.dbKeyFile;
    }
    db.setConnectOptions(options);
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool Connection::open()
{
    QSqlDatabase db = database();
    if (db.isOpen())
        return true;
    if (!db.isValid()) {
        m_lastError = tr("The MySQL driver (QMYSQL) is not available.");
        return false;
    }
    if (!db.open()) {
        m_lastError = db.lastError().text();
        qCWarning(lcData) << "database connection failed:" << db.lastError().nativeErrorCode();
        return false;
    }
    ++m_generation;
    m_lastError.clear();
    if (m_generation > 1)
        emit reconnected();
    return true;
}

void Connection::close()
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        return;
    db.close();
    emit afterDisconnect();
}

bool Connection::connected() const
{
    return database().isOpen();
}

bool Connection::isConnectionLost(int code)
{
    // 2006 server gone away, 2013 and 2055 lost during a query, 1927 killed by the server,
    // 4031 closed by the server for inactivity.
    return code == 2006 || code == 2013 || code == 2055 || code == 1927 || code == 4031;
}

bool Connection::handleError(int nativeCode)
{
    if (!isConnectionLost(nativeCode))
        return false;
    qCWarning(lcData) << "database connection lost, error" << nativeCode << "- reconnecting";
    close(); // whoever listens to afterDisconnect may already reopen it
    return open();
}

} // namespace talma
