#pragma once

#include <QObject>
#include <QString>

struct sqlite3;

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

} // namespace talma
