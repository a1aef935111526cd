/*
 * Runs one statement on the local database with digit-named parameters and reads every row into
 * the inherited result set. The text comes from setSql or addLine, and the values are held by a
 * ParamBinder. open and exec both go through run, which prepares the text, checks and binds the
 * parameter names, steps to the end and stores the result. Each run clears the previous result,
 * and so does each aboutToClose of the database.
 */
#include "data/LocalQuery.h"

#include "data/LocalDatabase.h"
#include "data/SqliteSupport.h"

namespace talma {

using sqlite::errorOf;

LocalQuery::LocalQuery(LocalDatabase& db, const QString& name, QObject* parent) : QObject(parent), m_db(db)
{
    setObjectName(name);
    // Drops the buffered rows when the database closes, so no result outlives its file.
    connect(&m_db, &LocalDatabase::aboutToClose, this, &LocalQuery::close);
}

LocalQuery::~LocalQuery() = default;

void LocalQuery::close()
{
    clearResult();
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
    // Replaces all lines and drops the bound values; addLine keeps both.
    m_lines = QStringList{sql};
    m_params.clear();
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
    sqlite::StatementHandle s;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s.st, &tail) != SQLITE_OK) {
        m_lastError = errorOf(db);
        return false;
    }
    if (!s.st) {
        m_lastError = tr("No statement to run");
        return false;
    }
    // The engine compiles only the first statement. Text left after it is accepted only when it is
    // blank or begins with a semicolon.
    if (tail && !QByteArray(tail).trimmed().isEmpty() && !QByteArray(tail).trimmed().startsWith(';')) {
        m_lastError = tr("Only one statement can be run at a time");
        return false;
    }
    QStringList names;
    // Parameter indexes start at 1. The name is read for each index so values can be bound in any
    // order; a bare "?" has no name and is refused.
    const int count = sqlite3_bind_parameter_count(s.st);
    for (int i = 1; i <= count; ++i) {
        const char* raw = sqlite3_bind_parameter_name(s.st, i);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        if (!name.startsWith(QLatin1Char(':'))) {
            m_lastError = tr("Parameters are named \":1\", \":2\" ...; found \"%1\"")
                              .arg(name.isEmpty() ? QStringLiteral("?") : name);
            return false;
        }
        names.append(name);
    }
    QList<QVariant> values;
    // values comes back in index order, so values[i] goes to parameter i + 1.
    if (!m_params.valuesFor(names, &values, &m_lastError))
        return false;
    for (int i = 0; i < values.size(); ++i) {
        if (!sqlite::bindValue(s.st, i + 1, values[i])) {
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
    // exec steps through the rows too, and sqlite3_changes is read only after SQLITE_DONE.
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        QVector<QVariant> row(width);
        for (int i = 0; i < width; ++i)
            row[i] = sqlite::columnValue(s.st, i);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        m_lastError = errorOf(db);
        return false;
    }
    m_rowsAffected = sqlite3_changes(db);
    // A result is stored only for open() and only when the statement has columns; exec leaves the
    // result cleared.
    if (select && width > 0)
        setResult(std::move(fields), std::move(rows));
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

} // namespace talma
