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

#include <cmath>

#include <sys/socket.h>

#include <mysql.h>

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
    m_socket = -1;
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
    options += QStringLiteral(";MYSQL_OPT_READ_TIMEOUT=%1;MYSQL_OPT_WRITE_TIMEOUT=%2")
                   .arg(s.dbReadTimeoutSeconds)
                   .arg(s.dbWriteTimeoutSeconds);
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
    if (m_cut) {
        m_lastError = tr("The database connection was ended.");
        return false;
    }
    // Before the wait: opening blocks the caller until the server answers (or the connect
    // timeout ends it), and whoever shows the user what is going on must say so first.
    if (m_generation > 0)
        emit reconnecting();
    if (!db.open()) {
        m_lastError = db.lastError().text();
        qCWarning(lcData) << "database connection failed:" << db.lastError().nativeErrorCode();
        return false;
    }
    // The driver asks for several statements per call; nothing of ours sends more than one, and
    // with it off a value that slipped its quoting cannot start a second statement.
    if (!multiStatementsOff()) {
        m_lastError = tr("The database connection could not be set up.");
        qCWarning(lcData) << "database connection: multi-statement mode could not be turned off";
        db.close();
        return false;
    }
    {
        const QVariant handle = db.driver()->handle();
        m_socket = int(mysql_get_socket(*static_cast<MYSQL* const*>(handle.constData())));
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
    m_socket = -1;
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

namespace {

// A date the columns can hold: years 0 to 9999 (outside them the text form is empty).
bool storableYear(int year)
{
    return year >= 0 && year <= 9999;
}

QString quotedTime(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

QString Connection::literal(const QVariant& value, QString* why) const
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return QString();
    };
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // TINYINT columns come back as char: a number, never the character it codes.
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return refuse(tr("not a finite number"));
        return QString::number(d, 'g', 17);
    }
    case QMetaType::QDateTime: {
        const QDateTime given = value.toDateTime();
        if (given.isNull())
            return QStringLiteral("NULL");
        // The columns hold no time zone: the moment as the workstation's clock reads it.
        const QDateTime dt = given.toLocalTime();
        if (!dt.isValid() || !storableYear(dt.date().year()))
            return refuse(tr("not a date and time the database can hold"));
        return quotedTime(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    }
    case QMetaType::QDate: {
        const QDate date = value.toDate();
        if (date.isNull())
            return QStringLiteral("NULL");
        if (!date.isValid() || !storableYear(date.year()))
            return refuse(tr("not a date the database can hold"));
        return quotedTime(date.toString(QStringLiteral("yyyy-MM-dd")));
    }
    case QMetaType::QByteArray:
        // Raw bytes need not be valid in the connection's character set; hex digits always are.
        return QStringLiteral("X'") + QString::fromLatin1(value.toByteArray().toHex()) + QLatin1Char('\'');
    default:
        break;
    }
    const QSqlDatabase db = database();
    if (!db.isOpen() || !db.driver())
        return refuse(tr("no database connection"));
    // The driver escapes bytes with the client library's own routine on this session; text
    // goes through it as its UTF-8 bytes, the connection's character set.
    QSqlField field{QString(), QMetaType(QMetaType::QByteArray)};
    field.setValue(value.toString().toUtf8());
    const QString quoted = db.driver()->formatValue(field);
    if (quoted.startsWith(QLatin1Char('\'')) && quoted.endsWith(QLatin1Char('\'')) && quoted.size() >= 2)
        return quoted;
    return refuse(db.isOpen() ? tr("not a value the database can take") : tr("no database connection"));
}

void Connection::cutLink()
{
    m_cut = true; // no new link either
    const int fd = m_socket.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

bool Connection::multiStatementsOff()
{
    QSqlDatabase db = database();
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt names the type as the compiler spells it: the client library's struct behind MYSQL.
    if (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0) {
        qCWarning(lcData) << "database driver handle of an unknown type:" << handle.typeName();
        return false;
    }
    MYSQL* mysql = *static_cast<MYSQL* const*>(handle.constData());
    return mysql && mysql_set_server_option(mysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF) == 0;
}

bool Connection::begin(QString* error)
{
    if (!connected() && !open()) {
        *error = m_lastError;
        return false;
    }
    if (database().transaction())
        return true;
    // A begin that failed sent nothing: when the link had to be made anew, it is begun once more.
    if (handleError(database().lastError().nativeErrorCode().toInt()) && database().transaction())
        return true;
    *error = database().lastError().text();
    return false;
}

bool Connection::commit(QString* error)
{
    if (database().commit())
        return true;
    const QSqlError e = database().lastError();
    *error = e.text();
    handleError(e.nativeErrorCode().toInt());
    return false;
}

void Connection::rollback()
{
    // After a lost link the server has already dropped the transaction, and the new link has none.
    QSqlDatabase db = database();
    if (db.isOpen() && !db.rollback())
        handleError(db.lastError().nativeErrorCode().toInt());
}

bool Connection::usable() const
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        return false;
    QSqlQuery probe(db);
    return probe.exec(QStringLiteral("DO 0"));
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
    // An error the list does not name can still leave the link unusable (out of sync, a broken
    // packet): one cheap statement tells.
    if (!isConnectionLost(nativeCode) && usable())
        return false;
    qCWarning(lcData) << "database connection lost, error" << nativeCode << "- reconnecting";
    close(); // whoever listens to afterDisconnect may already reopen it
    return open();
}

} // namespace talma
