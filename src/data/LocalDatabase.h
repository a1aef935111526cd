#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace talma {

// A password-protected single-file database on this workstation: the signature file and the
// database written onto exported CDs. One open file at a time; callers close it before they
// replace or repoint the file.
class LocalDatabase : public QObject
{
    Q_OBJECT
public:
    explicit LocalDatabase(QObject* parent = nullptr);
    ~LocalDatabase() override;

    void setFile(const QString& path);
    QString file() const { return m_file; }
    void setPassword(const QString& password) { m_password = password; }

    // Opens an existing file; never creates one, so a missing or emptied file is reported.
    bool open();
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString lastError() const { return m_lastError; }

    // For the statement, table and row-copy objects of this database.
    sqlite3* handle() const { return m_db; }
    bool execScript(const QString& sql);
    void setError(const QString& text) { m_lastError = text; }

    // The text shown when the file opens but cannot be read with our password.
    static QString wrongPasswordText();

signals:
    // Before the file is let go, so tables and statements drop their handles on it.
    void aboutToClose();

private:
    QString m_file;
    QString m_password;
    sqlite3* m_db = nullptr;
    QString m_lastError;
};

// Makes a fresh database file with the tables "worklist" (the server's worklist columns),
// "images" and "docsignature". An existing file at `path` is replaced.
bool createLocalDatabase(const QString& path, const QString& password, QString* error = nullptr);

// A statement on the local database: ":1", ":2" ... bound by name in any order, the whole
// result read on open, fields looked up by name without regard to letter case.
class LocalQuery : public QObject
{
    Q_OBJECT
public:
    LocalQuery(LocalDatabase& db, const QString& name, QObject* parent = nullptr);
    ~LocalQuery() override;

    void close();
    void clear();
    void addLine(const QString& line);
    void setSql(const QString& sql);
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

    void bindText(const QString& param, const QString& value);
    void bindInt(const QString& param, qint64 value);
    void bindDouble(const QString& param, double value);
    void bindBlob(const QString& param, const QByteArray& value);
    void bindNull(const QString& param);

    bool open();
    bool exec();
    bool isOpen() const { return m_open; }
    int rowsAffected() const { return m_rowsAffected; }
    QString lastError() const { return m_lastError; }

    void first();
    void next();
    bool eof() const { return !m_open || m_row < 0 || m_row >= int(m_rows.size()); }
    int recordCount() const { return int(m_rows.size()); }

    QStringList fieldNames() const { return m_fields; }
    int fieldIndex(const QString& field) const;
    QVariant value(const QString& field) const;
    QString text(const QString& field) const;
    qint64 integer(const QString& field) const;
    QByteArray blob(const QString& field) const;
    bool isNull(const QString& field) const { return value(field).isNull(); }

private:
    bool run(bool select);
    void setParam(const QString& param, const QVariant& value);

    LocalDatabase& m_db;
    QStringList m_lines;
    QList<std::pair<QString, QVariant>> m_params;
    bool m_open = false;
    QStringList m_fields;
    std::vector<QVector<QVariant>> m_rows;
    int m_row = -1;
    int m_rowsAffected = 0;
    QString m_lastError;
};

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
