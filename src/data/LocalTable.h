#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

namespace talma {

class LocalDatabase;

// One table of the local database, filled row by row with values given by field name.
class LocalTable : public QObject
{
    Q_OBJECT
public:
    LocalTable(LocalDatabase& db, const QString& tableName, QObject* parent = nullptr);
    ~LocalTable() override;

    QString tableName() const { return m_table; }
    LocalDatabase& database() const { return m_db; }
    void setTableName(const QString& name);

    // Reads the table's columns; the database must be open.
    bool open();
    void close();
    bool isOpen() const { return m_open; }
    QString lastError() const { return m_lastError; }

    QStringList fieldNames() const { return m_columns; }
    int fieldIndex(const QString& field) const;
    // The declared type as written in the table, upper-cased ("TEXT", "INTEGER", "DATE", ...).
    QString declaredType(int column) const { return m_types.value(column); }

    // Appends one row; every name must be a column of the table (letter case ignored).
    // Values are stored as given: conversions are the caller's.
    bool append(const QList<std::pair<QString, QVariant>>& fields);
    // Rows in the table now.
    int recordCount();

private:
    LocalDatabase& m_db;
    QString m_table;
    bool m_open = false;
    QStringList m_columns;
    QStringList m_types;
    QString m_lastError;
};

} // namespace talma
