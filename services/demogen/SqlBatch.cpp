/*
 * Accumulates rows of bound values and writes them to one table as multi-row INSERT statements,
 * one statement per batch. add appends a row's values to one flat pending list and flushes as soon
 * as the batch is full. flush executes whatever is pending, so the caller must call it once more
 * at the end to write a last, shorter batch. Full batches reuse one query that is prepared once,
 * while a shorter batch gets a freshly prepared statement. The first failure is kept in the error
 * string, and from then on every add and flush returns false without touching the database.
 */
#include "SqlBatch.h"

#include <QSqlError>

namespace talma::demogen {

SqlBatch::SqlBatch(QSqlDatabase db, QString table, QStringList columns, int rowsPerBatch)
    : m_db(std::move(db)), m_table(std::move(table)), m_columns(std::move(columns)),
      m_rowsPerBatch(qMax(1, rowsPerBatch))
{
    // Pending values lie row after row in one vector, so a full batch holds columns times rows
    // values.
    m_pending.reserve(m_columns.size() * m_rowsPerBatch);
}

// For example, columns a,b,c and two rows give "INSERT INTO t (a,b,c) VALUES (?,?,?),(?,?,?)".
QString SqlBatch::statement(int rows) const
{
    QString tuple = QStringLiteral("(");
    for (int i = 0; i < m_columns.size(); ++i)
        tuple += i ? QStringLiteral(",?") : QStringLiteral("?");
    tuple += QLatin1Char(')');

    QString sql = QStringLiteral("INSERT INTO ") + m_table + QStringLiteral(" (") +
                  m_columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES ");
    sql.reserve(sql.size() + rows * (tuple.size() + 1));
    for (int r = 0; r < rows; ++r) {
        if (r)
            sql += QLatin1Char(',');
        sql += tuple;
    }
    return sql;
}

bool SqlBatch::add(const QVector<QVariant>& row)
{
    if (!m_error.isEmpty())
        return false;
    Q_ASSERT(row.size() == m_columns.size());
    m_pending += row;
    ++m_pendingRows;
    if (m_pendingRows == m_rowsPerBatch)
        return flush();
    return true;
}

bool SqlBatch::flush()
{
    if (!m_error.isEmpty())
        return false;
    if (m_pendingRows == 0)
        return true;
    const bool ok = exec(m_pendingRows);
    m_pending.clear();
    m_pendingRows = 0;
    return ok;
}

bool SqlBatch::exec(int rows)
{
    QSqlQuery partial(m_db);
    QSqlQuery* q = &partial;
    // Only a batch of exactly rowsPerBatch rows can match the cached statement's placeholder
    // count.
    if (rows == m_rowsPerBatch) {
        if (!m_full) {
            m_full = std::make_unique<QSqlQuery>(m_db);
            if (!m_full->prepare(statement(rows))) {
                m_error = m_table + QStringLiteral(": ") + m_full->lastError().text();
                return false;
            }
        }
        q = m_full.get();
    } else if (!partial.prepare(statement(rows))) {
        m_error = m_table + QStringLiteral(": ") + partial.lastError().text();
        return false;
    }
    // Positional index i binds column i % columns of pending row i / columns, which matches the
    // tuple order in the statement.
    for (int i = 0; i < m_pending.size(); ++i)
        q->bindValue(i, m_pending[i]);
    if (!q->exec()) {
        m_error = m_table + QStringLiteral(": ") + q->lastError().text();
        return false;
    }
    m_written += rows;
    return true;
}

} // namespace talma::demogen
