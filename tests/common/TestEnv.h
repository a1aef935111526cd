#pragma once

#include "data/Settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace talma::test {

// Folders of the running service stack (started by ./run or services/stack.sh).
QString stateDir();
QString sourceDir();
QString mailInbox();
QString webRoot();
QString webRequestLog();
QString uploadsDir();

// The documents the stack's printer kept (one file per job), in job order.
QString printedDir();
QStringList printedJobs();

// Settings that reach the running demo services, with no user config file involved.
Settings demoSettings();

// The random password of the server's root account, kept by the stack in its state folder.
QString dbRootPassword();

// Runs SQL as the server's root through its socket; returns false and fills *error on failure.
// `database` empty: no default database. Output (tab separated, no headers) into *out when given.
bool rootSql(const QString& sql, const QString& database = {}, QString* out = nullptr,
             QString* error = nullptr);

// A database of its own for one test suite, made from the reference schema and dropped at the end.
class ScratchDatabase
{
public:
    explicit ScratchDatabase(const QString& tag);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString name() const { return m_name; }
    // Demo settings pointed at this database.
    Settings settings() const;
    // SQL as root inside this database (fixtures); fails the calling test on error.
    void exec(const QString& sql) const;
    QString query(const QString& sql) const;

private:
    QString m_name;
    bool m_ok = false;
    QString m_error;
};

// Fault switches of the reference web server, per path ("/xray/dicom/_a.jpg"). Test programs run
// side by side, so a reset clears only the faults this process set.
bool setWebFault(const QString& path, const QString& kind, int ms = 0);
bool resetWebFaults();

// Lines of the web server's request log written after `fromSize` bytes.
qint64 webLogSize();
QStringList webLogSince(qint64 fromSize);

// SQL text literal with quotes doubled, for fixtures only.
QString sqlText(const QString& s);

} // namespace talma::test
