#include "data/LocalTable.h"

#include "data/LocalDatabase.h"
#include "data/SqliteSupport.h"

namespace talma {

using sqlite::errorOf;

namespace {

// An identifier in the engine's quoting.
QString quoteIdent(const QString& name)
{
    // Doubles each embedded double quote and wraps the name in double quotes, so my"tab becomes
    // "my""tab" and is read as one identifier.
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

} // namespace

LocalTable::LocalTable(LocalDatabase& db, const QString& tableName, QObject* parent)
    : QObject(parent), m_db(db), m_table(tableName)
{
    setObjectName(tableName);
    // On close the column list is dropped, so append fails until open() is called again.
    connect(&m_db, &LocalDatabase::aboutToClose, this, &LocalTable::close);
}

LocalTable::~LocalTable() = default;

// Closing first forces a new open() before append, because the cached columns belong to the old
// name.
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
    sqlite::StatementHandle s;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s.st, nullptr) != SQLITE_OK) {
        m_lastError = errorOf(db);
        return false;
    }
    QStringList columns, types;
    int rc;
    // table_info returns one row per column: index 1 holds the name and index 2 the declared type.
    // The type is upper-cased here, so callers can compare it against "TEXT", "INTEGER" and the
    // like.
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        columns.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.st, 1))));
        types.append(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s.st, 2))).toUpper());
    }
    if (rc != SQLITE_DONE) {
        m_lastError = errorOf(db);
        return false;
    }
    // table_info on a missing table returns no rows rather than an error, so an empty column list
    // is the only sign that the table is absent.
    if (columns.isEmpty()) {
        m_lastError = tr("The local database has no table %1").arg(m_table);
        return false;
    }
    // The state is set only after a complete read; any earlier return leaves the table closed,
    // because close() ran at the start.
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

// A linear search that ignores letter case; it returns -1 for an unknown name.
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
        // The column's own spelling from the table is used, so "PatientID" is written as
        // "patientid".
        cols.append(quoteIdent(m_columns[at]));
        marks.append(QStringLiteral("?"));
    }
    // With no fields the row takes each column's default; for INTEGER PRIMARY KEY that means a new
    // id.
    const QByteArray sql =
        (cols.isEmpty()
             ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdent(m_table))
             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(quoteIdent(m_table), cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))))
            .toUtf8();
    sqlite::StatementHandle s;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s.st, nullptr) != SQLITE_OK) {
        m_lastError = errorOf(db);
        return false;
    }
    // Bind index i + 1 follows the order of fields, which is the order of the column list and the
    // marks.
    for (int i = 0; i < fields.size(); ++i) {
        if (!sqlite::bindValue(s.st, i + 1, fields[i].second)) {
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

// Runs a fresh count each time and does not need open(). It returns 0 for a closed database or any
// error, so 0 alone does not prove the table is empty.
int LocalTable::recordCount()
{
    sqlite3* db = m_db.handle();
    if (!db)
        return 0;
    const QByteArray sql = (QStringLiteral("SELECT count(*) FROM ") + quoteIdent(m_table)).toUtf8();
    sqlite::StatementHandle s;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s.st, nullptr) != SQLITE_OK ||
        sqlite3_step(s.st) != SQLITE_ROW)
        return 0;
    return int(sqlite3_column_int64(s.st, 0));
}

// ---------------------------------------------------------------- LocalBulkInsert

LocalBulkInsert::LocalBulkInsert(LocalDatabase& db, const QString& tableName, const QStringList& columns)
    : m_db(db.handle())
{
    // With no handle m_st stays null, so isValid() is false and each insert fails.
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
        // prepare can leave a statement behind on failure; finalizing null is harmless.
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
    // The reset and clear at the start also clear out whatever a failed earlier row left behind.
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    // The value count must equal the number of columns given at construction: three columns with
    // two values fail before any step.
    bool ok = values.size() == sqlite3_bind_parameter_count(m_st);
    for (int i = 0; ok && i < values.size(); ++i) {
        const QVariant& v = values[i];
        // The caller's array outlives the step below, so the engine may read it where it lies;
        // a picture is a megabyte or more.
        if (v.typeId() == QMetaType::QByteArray && !v.isNull()) {
            const QByteArray& b = *static_cast<const QByteArray*>(v.constData());
            // SQLITE_STATIC stops the engine from copying the bytes, so b must stay unchanged
            // until the reset below.
            ok = sqlite3_bind_blob64(m_st, i + 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_STATIC) ==
                 SQLITE_OK;
        } else {
            ok = sqlite::bindValue(m_st, i + 1, v);
        }
    }
    if (!ok || sqlite3_step(m_st) != SQLITE_DONE) {
        m_lastError = ok ? errorOf(m_db) : QObject::tr("The values do not match the columns");
        // Resets so the statement can run again; the stale bindings are cleared at the start of
        // the next insert.
        sqlite3_reset(m_st);
        return false;
    }
    // Let go of the caller's bytes now rather than at the next row.
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    return true;
}

// Runs on the same raw connection as the inserts, so a BEGIN sent here before the rows and a
// COMMIT after them enclose them.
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
