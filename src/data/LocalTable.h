#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

struct sqlite3;
struct sqlite3_stmt;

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

// Many rows into one table, from a worker thread if need be: one prepared statement for all of
// them, and byte arrays bound in place instead of copied. Made on the database's own thread while
// it is open; from then on used by one thread at a time, and destroyed before the database is
// closed (the owner watches aboutToClose for that).
class LocalBulkInsert
{
public:
    LocalBulkInsert(LocalDatabase& db, const QString& tableName, const QStringList& columns);
    ~LocalBulkInsert();
    LocalBulkInsert(const LocalBulkInsert&) = delete;
    LocalBulkInsert& operator=(const LocalBulkInsert&) = delete;

    bool isValid() const { return m_st != nullptr; }
    QString lastError() const { return m_lastError; }

    // One value per column, in the columns' order. Values are stored as given.
    bool insert(const QList<QVariant>& values);
    // A statement without result on the same connection and thread, e.g. "COMMIT".
    bool exec(const QString& sql);

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_st = nullptr;
    QString m_lastError;
};

} // namespace talma
