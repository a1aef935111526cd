#include "data/Connection.h"

#include "data/Log.h"
#include "data/Settings.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QUuid>

namespace talma {

Connection::Connection(QObject* parent)
    : QObject(parent), m_name(QStringLiteral("talma-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
}

namespace {
constexpr int kMaxPrepared = 64;
}

Connection::~Connection()
{
    dropPrepared();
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
    dropPrepared(); // they belong to this session
    db.close();
    emit afterDisconnect();
}

void Connection::dropPrepared()
{
    m_preparedIndex.clear();
    m_prepared.clear();
}

Connection::Prepared Connection::prepared(const QString& text, QSqlError* error)
{
    if (const auto hit = m_preparedIndex.constFind(text); hit != m_preparedIndex.constEnd()) {
        m_prepared.splice(m_prepared.begin(), m_prepared, *hit);
        return m_prepared.front().second;
    }
    Prepared p = std::make_shared<QSqlQuery>(database());
    p->setForwardOnly(true);
    if (!p->prepare(text)) {
        if (error)
            *error = p->lastError();
        return {};
    }
    m_prepared.emplace_front(text, p);
    m_preparedIndex.insert(text, m_prepared.begin());
    while (int(m_prepared.size()) > kMaxPrepared) {
        // A slot still holding the evicted statement keeps it alive until it lets go.
        m_preparedIndex.remove(m_prepared.back().first);
        m_prepared.pop_back();
    }
    return p;
}

QString Connection::literal(const QVariant& value) const
{
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QDateTime: {
        // The columns hold no time zone: the moment as the workstation's clock reads it.
        const QDateTime dt = value.toDateTime().toLocalTime();
        return dt.isValid() ? QLatin1Char('\'') + dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                                  QLatin1Char('\'')
                            : QStringLiteral("NULL");
    }
    case QMetaType::QDate:
        return value.toDate().isValid()
                   ? QLatin1Char('\'') + value.toDate().toString(Qt::ISODate) + QLatin1Char('\'')
                   : QStringLiteral("NULL");
    case QMetaType::QByteArray:
        // Raw bytes need not be valid in the connection's character set; hex digits always are.
        return QStringLiteral("X'") + QString::fromLatin1(value.toByteArray().toHex()) + QLatin1Char('\'');
    default:
        break;
    }
    const QSqlDatabase db = database();
    if (!db.isOpen() || !db.driver())
        return {};
    // The driver escapes bytes with the client library's own routine on this session; text
    // goes through it as its UTF-8 bytes, the connection's character set.
    QSqlField field{QString(), QMetaType(QMetaType::QByteArray)};
    field.setValue(value.toString().toUtf8());
    const QString quoted = db.driver()->formatValue(field);
    return quoted.startsWith(QLatin1Char('\'')) && quoted.endsWith(QLatin1Char('\'')) && quoted.size() >= 2
               ? quoted
               : QString();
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
