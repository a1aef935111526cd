#pragma once

// Multi-row INSERT with bound values: one round trip per batch instead of per row,
// which is what keeps a hundred thousand worklist rows well under a minute.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

namespace talma::demogen {

class SqlBatch
{
public:
    SqlBatch(QSqlDatabase db, QString table, QStringList columns, int rowsPerBatch);

    bool add(const QVector<QVariant>& row);
    bool flush();

    const QString& error() const { return m_error; }
    qint64 rowsWritten() const { return m_written; }

private:
    bool exec(int rows);
    QString statement(int rows) const;

    QSqlDatabase m_db;
    QString m_table;
    QStringList m_columns;
    int m_rowsPerBatch;
    QVector<QVariant> m_pending;
    int m_pendingRows = 0;
    std::unique_ptr<QSqlQuery> m_full; // prepared once for full batches
    qint64 m_written = 0;
    QString m_error;
};

// A NULL of text type (a plain QVariant() may not bind as NULL on every driver).
inline QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}
inline QVariant nullBlob()
{
    return QVariant(QMetaType::fromType<QByteArray>());
}

} // namespace talma::demogen
