#include "data/LocalDatabase.h"

#include "data/Log.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

// The key functions are only declared for builds with the cipher codec.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

namespace talma {

namespace {

QString quoteIdent(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString paramKey(const QString& param)
{
    return param.startsWith(QLatin1Char(':')) ? param.mid(1) : param;
}

QString errorOf(sqlite3* db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QObject::tr("The local database is not open");
}

// Opens `path` and applies the key; the key is only checked by the first read.
int openKeyed(const QString& path, const QString& password, int flags, sqlite3** db)
{
    const QByteArray file = QFile::encodeName(path);
    int rc = sqlite3_open_v2(file.constData(), db, flags, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    const QByteArray key = password.toUtf8();
    rc = sqlite3_key(*db, key.constData(), int(key.size()));
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_busy_timeout(*db, 5000);
    return SQLITE_OK;
}

bool bindValue(sqlite3_stmt* st, int index, const QVariant& v)
{
    int rc;
    if (v.isNull()) {
        rc = sqlite3_bind_null(st, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob64(st, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(st, index, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(st, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(st, index, v.toDouble());
            break;
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(st, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        }
    }
    return rc == SQLITE_OK;
}

QVariant columnValue(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                          sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(st, i);
        return QVariant(QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(st, i)));
    }
    default:
        return QVariant();
    }
}

// Finalizes on every path out of a function.
struct Statement
{
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

const char* const kSchema = R"sql(
CREATE TABLE worklist (
  id                     INTEGER PRIMARY KEY,
  filename               TEXT,
  patientid              TEXT,
  patientname            TEXT,
  exam                   TEXT,
  dos                    TEXT,
  dates                  DATE,
  doctorname             TEXT,
  status                 TEXT,
  soundstatus            TEXT,
  transcriptionstatus    TEXT,
  editingstatus          TEXT,
  radiologistID          INTEGER,
  radiologist            TEXT,
  fullpath               TEXT,
  uniquenumber           TEXT,
  impression             TEXT,
  resultat               TEXT,
  examreason             TEXT,
  ReportTimeStamp        TEXT,
  SoundByRadiologistID   TEXT,
  SoundByRadiologistName TEXT,
  gif_filename           TEXT,
  docfoldername          TEXT
);
CREATE INDEX idx_worklist_patientid ON worklist (patientid);
CREATE TABLE images (
  id             INTEGER PRIMARY KEY AUTOINCREMENT,
  imagefile      TEXT,
  imagecontent   BLOB,
  V_imagecontent BLOB
);
CREATE INDEX idx_images_imagefile ON images (imagefile);
CREATE TABLE docsignature (
  id        INTEGER PRIMARY KEY,
  docid     INTEGER,
  signature BLOB
);
)sql";

} // namespace

// ---------------------------------------------------------------- LocalDatabase

LocalDatabase::LocalDatabase(QObject* parent) : QObject(parent) {}

LocalDatabase::~LocalDatabase()
{
    close();
}

QString LocalDatabase::wrongPasswordText()
{
    return tr("Wrong password or not a TALMA local database file");
}

void LocalDatabase::setFile(const QString& path)
{
    if (path == m_file)
        return;
    close();
    m_file = path;
}

bool LocalDatabase::open()
{
    if (m_db)
        return true;
    m_lastError.clear();
    const QFileInfo info(m_file);
    if (m_file.isEmpty() || !info.isFile()) {
        m_lastError = tr("The local database file %1 does not exist").arg(m_file);
        return false;
    }
    // A failed download leaves an empty file, which the engine would happily treat as a new
    // database without any tables.
    if (info.size() == 0) {
        m_lastError = wrongPasswordText() + QStringLiteral(": ") + m_file;
        return false;
    }
    sqlite3* db = nullptr;
    int rc = openKeyed(m_file, m_password, SQLITE_OPEN_READWRITE, &db);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        m_lastError =
            (rc & 0xff) == SQLITE_NOTADB ? wrongPasswordText() + QStringLiteral(": ") + m_file : errorOf(db);
        qCWarning(lcData) << "local database not opened, code" << rc;
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    return true;
}

void LocalDatabase::close()
{
    if (!m_db)
        return;
    emit aboutToClose();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool LocalDatabase::execScript(const QString& sql)
{
    if (!m_db) {
        m_lastError = errorOf(nullptr);
        return false;
    }
    char* msg = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        m_lastError = msg ? QString::fromUtf8(msg) : errorOf(m_db);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

bool createLocalDatabase(const QString& path, const QString& password, QString* error)
{
    auto failWith = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return failWith(QObject::tr("Cannot replace %1").arg(path));
    sqlite3* db = nullptr;
    int rc = openKeyed(path, password, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db);
    char* msg = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, &msg);
    QString text;
    if (rc != SQLITE_OK)
        text = msg ? QString::fromUtf8(msg) : errorOf(db);
    sqlite3_free(msg);
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK) {
        QFile::remove(path);
        return failWith(text);
    }
    return true;
}

// ---------------------------------------------------------------- LocalQuery

LocalQuery::LocalQuery(LocalDatabase& db, const QString& name, QObject* parent) : QObject(parent), m_db(db)
{
    setObjectName(name);
    connect(&m_db, &LocalDatabase::aboutToClose, this, &LocalQuery::close);
}

LocalQuery::~LocalQuery() = default;

void LocalQuery::close()
{
    m_open = false;
    m_fields.clear();
    m_rows.clear();
    m_row = -1;
}

void LocalQuery::clear()
{
    m_lines.clear();
    m_params.clear();
}

void LocalQuery::addLine(const QString& line)
{
    m_lines.append(line);
}

void LocalQuery::setSql(const QString& sql)
{
    m_lines = QStringList{sql};
    m_params.clear();
}

void LocalQuery::setParam(const QString& param, const QVariant& value)
{
    const QString key = paramKey(param);
    for (auto& p : m_params) {
        if (p.first == key) {
            p.second = value;
            return;
        }
    }
    m_params.append({key, value});
}

void LocalQuery::bindText(const QString& p, const QString& v)
{
    setParam(p, v.isNull() ? QStringLiteral("") : v);
}

void LocalQuery::bindInt(const QString& p, qint64 v)
{
    setParam(p, v);
}

void LocalQuery::bindDouble(const QString& p, double v)
{
    setParam(p, v);
}

void LocalQuery::bindBlob(const QString& p, const QByteArray& v)
{
    setParam(p, v);
}

void LocalQuery::bindNull(const QString& p)
{
    setParam(p, QVariant());
}

bool LocalQuery::run(bool select)
{
    close();
    m_lastError.clear();
    m_rowsAffected = 0;
    sqlite3* db = m_db.handle();
    if (!db) {
        m_lastError = errorOf(nullptr);
        return false;
    }
    const QByteArray sql = text().toUtf8();
    Statement s;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s.st, &tail) != SQLITE_OK) {
        m_lastError = errorOf(db);
        return false;
    }
    if (!s.st) {
        m_lastError = tr("No statement to run");
        return false;
    }
    if (tail && !QByteArray(tail).trimmed().isEmpty() && !QByteArray(tail).trimmed().startsWith(';')) {
        m_lastError = tr("Only one statement can be run at a time");
        return false;
    }
    const int count = sqlite3_bind_parameter_count(s.st);
    for (int i = 1; i <= count; ++i) {
        const char* raw = sqlite3_bind_parameter_name(s.st, i);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!name.startsWith(QLatin1Char(':'))) {
            m_lastError = tr("Parameters are named \":1\", \":2\" ...; found \"%1\"")
                              .arg(name.isEmpty() ? QStringLiteral("?") : name);
            return false;
        }
        const QString key = name.mid(1);
        auto it =
            std::find_if(m_params.cbegin(), m_params.cend(), [&](const auto& p) { return p.first == key; });
        if (it == m_params.cend()) {
            m_lastError = tr("Parameter ':%1' has no value").arg(key);
            return false;
        }
        if (!bindValue(s.st, i, it->second)) {
            m_lastError = errorOf(db);
            return false;
        }
    }

    const int width = sqlite3_column_count(s.st);
    QStringList fields;
    for (int i = 0; i < width; ++i)
        fields.append(QString::fromUtf8(sqlite3_column_name(s.st, i)));
    std::vector<QVector<QVariant>> rows;
    int rc;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        QVector<QVariant> row(width);
        for (int i = 0; i < width; ++i)
            row[i] = columnValue(s.st, i);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        m_lastError = errorOf(db);
        return false;
    }
    m_rowsAffected = sqlite3_changes(db);
    if (select && width > 0) {
        m_fields = fields;
        m_rows = std::move(rows);
        m_open = true;
        m_row = m_rows.empty() ? -1 : 0;
    }
    return true;
}

bool LocalQuery::open()
{
    return run(true);
}

bool LocalQuery::exec()
{
    return run(false);
}

void LocalQuery::first()
{
    m_row = m_rows.empty() ? -1 : 0;
}

void LocalQuery::next()
{
    if (m_row >= 0 && m_row < int(m_rows.size()))
        ++m_row;
}

int LocalQuery::fieldIndex(const QString& field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant LocalQuery::value(const QString& field) const
{
    const int c = fieldIndex(field);
    if (eof() || c < 0)
        return {};
    return m_rows[size_t(m_row)][c];
}

QString LocalQuery::text(const QString& field) const
{
    const QVariant v = value(field);
    return v.isNull() ? QStringLiteral("") : v.toString();
}

qint64 LocalQuery::integer(const QString& field) const
{
    return value(field).toLongLong();
}

QByteArray LocalQuery::blob(const QString& field) const
{
    return value(field).toByteArray();
}

// ---------------------------------------------------------------- LocalTable

LocalTable::LocalTable(LocalDatabase& db, const QString& tableName, QObject* parent)
    : QObject(parent), m_db(db), m_table(tableName)
{
    setObjectName(tableName);
    connect(&m_db, &LocalDatabase::aboutToClose, this, &LocalTable::close);
}

LocalTable::~LocalTable() = default;

void LocalTable::setTableName(const QString& name)
{
    close();
    m_table = name;
}

bool LocalTable::open()
{
    close();
    m_lastError.clear();
    sqlite3* db = m_db.handle();
    if (!db) {
        m_lastError = errorOf(nullptr);
        return false;
    }
    // Table names cannot be bound; the name is quoted as an identifier instead.
    const QByteArray sql =
        (QStringLiteral("PRAGMA table_info(") + quoteIdent(m_table) + QLatin1Char(')')).toUtf8();
    Statement s;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s.st, nullptr) != SQLITE_OK) {
        m_lastError = errorOf(db);
        return false;
    }
    QStringList columns, types;
    int rc;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        columns.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.st, 1))));
        types.append(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.st, 2))).toUpper());
    }
    if (rc != SQLITE_DONE) {
        m_lastError = errorOf(db);
        return false;
    }
    if (columns.isEmpty()) {
        m_lastError = tr("The local database has no table %1").arg(m_table);
        return false;
    }
    m_columns = columns;
    m_types = types;
    m_open = true;
    return true;
}

void LocalTable::close()
{
    m_open = false;
    m_columns.clear();
    m_types.clear();
}

int LocalTable::fieldIndex(const QString& field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool LocalTable::append(const QList<std::pair<QString, QVariant>>& fields)
{
    m_lastError.clear();
    sqlite3* db = m_db.handle();
    if (!m_open || !db) {
        m_lastError = tr("The table %1 is not open").arg(m_table);
        return false;
    }
    QStringList cols, marks;
    for (const auto& f : fields) {
        const int at = fieldIndex(f.first);
        if (at < 0) {
            m_lastError = tr("The table %1 has no column %2").arg(m_table, f.first);
            return false;
        }
        cols.append(quoteIdent(m_columns[at]));
        marks.append(QStringLiteral("?"));
    }
    const QByteArray sql =
        (cols.isEmpty()
             ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdent(m_table))
             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(quoteIdent(m_table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))))
            .toUtf8();
    Statement s;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s.st, nullptr) != SQLITE_OK) {
        m_lastError = errorOf(db);
        return false;
    }
    for (int i = 0; i < fields.size(); ++i) {
        if (!bindValue(s.st, i + 1, fields[i].second)) {
            m_lastError = errorOf(db);
            return false;
        }
    }
    if (sqlite3_step(s.st) != SQLITE_DONE) {
        m_lastError = errorOf(db);
        return false;
    }
    return true;
}

int LocalTable::recordCount()
{
    sqlite3* db = m_db.handle();
    if (!db)
        return 0;
    const QByteArray sql = (QStringLiteral("SELECT count(*) FROM ") + quoteIdent(m_table)).toUtf8();
    Statement s;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s.st, nullptr) != SQLITE_OK ||
        sqlite3_step(s.st) != SQLITE_ROW)
        return 0;
    return int(sqlite3_column_int64(s.st, 0));
}

// ---------------------------------------------------------------- LocalBulkInsert

LocalBulkInsert::LocalBulkInsert(LocalDatabase& db, const QString& tableName, const QStringList& columns)
    : m_db(db.handle())
{
    if (!m_db) {
        m_lastError = errorOf(nullptr);
        return;
    }
    QStringList cols, marks;
    for (const QString& c : columns) {
        cols.append(quoteIdent(c));
        marks.append(QStringLiteral("?"));
    }
    const QByteArray sql =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(quoteIdent(tableName), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
            .toUtf8();
    if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_st, nullptr) != SQLITE_OK) {
        m_lastError = errorOf(m_db);
        sqlite3_finalize(m_st);
        m_st = nullptr;
    }
}

LocalBulkInsert::~LocalBulkInsert()
{
    sqlite3_finalize(m_st);
}

bool LocalBulkInsert::insert(const QList<QVariant>& values)
{
    if (!m_st) {
        m_lastError = errorOf(nullptr);
        return false;
    }
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    bool ok = values.size() == sqlite3_bind_parameter_count(m_st);
    for (int i = 0; ok && i < values.size(); ++i) {
        const QVariant& v = values[i];
        // The caller's array outlives the step below, so the engine may read it where it lies;
        // a picture is a megabyte or more.
        if (v.typeId() == QMetaType::QByteArray && !v.isNull()) {
            const QByteArray& b = *static_cast<const QByteArray*>(v.constData());
            ok = sqlite3_bind_blob64(m_st, i + 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_STATIC) ==
                 SQLITE_OK;
        } else {
            ok = bindValue(m_st, i + 1, v);
        }
    }
    if (!ok || sqlite3_step(m_st) != SQLITE_DONE) {
        m_lastError = ok ? errorOf(m_db) : QObject::tr("The values do not match the columns");
        sqlite3_reset(m_st);
        return false;
    }
    // Let go of the caller's bytes now rather than at the next row.
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    return true;
}

bool LocalBulkInsert::exec(const QString& sql)
{
    if (!m_db) {
        m_lastError = errorOf(nullptr);
        return false;
    }
    char* msg = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
        m_lastError = msg ? QString::fromUtf8(msg) : errorOf(m_db);
        sqlite3_free(msg);
        return false;
    }
    return true;
}

} // namespace talma
