/*
 * Locates the running service stack's folders and builds test helpers on them: a root SQL runner
 * that feeds statements to the mariadb client over the stack's socket, a per-suite scratch
 * database made from the schema file, fault switches for the reference web server, and readers for
 * its request log and the printer's output. Every path derives from stateDir(), which itself falls
 * back to sourceDir(), so TALMA_STATE_DIR alone moves all of them. ScratchDatabase goes through
 * rootSql and the fault helpers through the server's control endpoint, so the stack must be
 * running before either is used.
 */
#include "common/TestEnv.h"

#include "data/WebClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

namespace talma::test {

QString sourceDir()
{
    const QString env = qEnvironmentVariable("TALMA_SOURCE_DIR");
    // An unset or empty variable falls back to the compile-time macro of the same name.
    return env.isEmpty() ? QStringLiteral(TALMA_SOURCE_DIR) : env;
}

QString stateDir()
{
    const QString env = qEnvironmentVariable("TALMA_STATE_DIR");
    // Without TALMA_STATE_DIR the state lives in ".state" under the source folder.
    return env.isEmpty() ? sourceDir() + QStringLiteral("/.state") : env;
}

QString mailInbox()
{
    return stateDir() + QStringLiteral("/mail/inbox");
}
QString webRoot()
{
    return stateDir() + QStringLiteral("/www");
}
QString webRequestLog()
{
    return stateDir() + QStringLiteral("/log/web-requests.log");
}
QString uploadsDir()
{
    return stateDir() + QStringLiteral("/uploads");
}

QString printedDir()
{
    return stateDir() + QStringLiteral("/printed");
}

QStringList printedJobs()
{
    // job-<id>.pdf; the number orders them, not the name.
    QList<std::pair<int, QString>> jobs;
    const QStringList names = QDir(printedDir()).entryList({QStringLiteral("job-*.pdf")}, QDir::Files);
    for (const QString& name : names)
        jobs.append({name.mid(4, name.size() - 8).toInt(), printedDir() + QLatin1Char('/') + name});
    // Pairs sort by number first, so job-9 comes before job-10, which a sort by name would
    // reverse.
    std::sort(jobs.begin(), jobs.end());
    QStringList paths;
    for (const auto& job : jobs)
        paths << job.second;
    return paths;
}

Settings demoSettings()
{
    // The file name is meant not to exist, so the settings are whatever Settings::load gives
    // without a file.
    Settings s = Settings::load(QDir::temp().filePath(QStringLiteral("talma-test-no-such.ini")));
    // A CA file the load already set is kept; only an empty one is pointed at the stack's mail CA.
    if (s.mailCaFile.isEmpty())
        s.mailCaFile = stateDir() + QStringLiteral("/mail/ca.pem");
    return s;
}

QString dbRootPassword()
{
    QFile f(stateDir() + QStringLiteral("/db-root.password"));
    // A missing or unreadable file gives an empty password; trimming drops a closing newline.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

bool rootSql(const QString& sql, const QString& database, QString* out, QString* error)
{
    QProcess p;
    // The password goes through the client's environment, never its command line.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MYSQL_PWD"), dbRootPassword());
    p.setProcessEnvironment(env);
    // The client reaches the server through the stack's own socket; batch mode without column
    // names gives one tab-separated line per row.
    QStringList args{QStringLiteral("--socket=") + stateDir() + QStringLiteral("/mysql/mysqld.sock"),
                     QStringLiteral("-u"),
                     QStringLiteral("root"),
                     QStringLiteral("--batch"),
                     QStringLiteral("--skip-column-names"),
                     QStringLiteral("--default-character-set=utf8mb4")};
    // With no database name the SQL runs without a default database, as the CREATE DATABASE in
    // ScratchDatabase needs.
    if (!database.isEmpty())
        args << database;
    p.start(QStringLiteral("mariadb"), args);
    if (!p.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("cannot start the mariadb client");
        return false;
    }
    // The whole SQL goes to the client's standard input; closing the write channel ends that
    // input, so the client runs it and exits.
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    // After 120 s the client is killed and given 5 s more to exit before the call reports failure.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        if (error)
            *error = QStringLiteral("the mariadb client did not finish within 120 s");
        return false;
    }
    // Output is filled before the exit check, so *out may hold rows even when the call then
    // returns false.
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    // A crash or a nonzero exit code both count as failure, with the client's standard error as
    // the message.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

// The process id keeps programs that run side by side apart: tag "data" in process 4321 gives
// talmatest_data_4321.
ScratchDatabase::ScratchDatabase(const QString& tag)
    : m_name(QStringLiteral("talmatest_%1_%2").arg(tag).arg(QCoreApplication::applicationPid()))
{
    QFile schema(sourceDir() + QStringLiteral("/services/schema.sql"));
    // Without the schema m_ok stays false, the error names the file and no database is created.
    if (!schema.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("schema not found: ") + schema.fileName();
        return;
    }
    // Dropping first clears any database of the same name left behind, so the schema always lands
    // in an empty one.
    const QString create = QStringLiteral("DROP DATABASE IF EXISTS `%1`; CREATE DATABASE `%1` CHARACTER SET "
                                          "utf8mb4 COLLATE utf8mb4_general_ci;")
                               .arg(m_name);
    if (!rootSql(create, {}, nullptr, &m_error))
        return;
    // m_ok is true only when both the create and the schema script succeeded.
    m_ok = rootSql(QString::fromUtf8(schema.readAll()), m_name, nullptr, &m_error);
}

ScratchDatabase::~ScratchDatabase()
{
    // The result is ignored; the drop also runs when construction failed, and IF EXISTS makes that
    // a no-op.
    rootSql(QStringLiteral("DROP DATABASE IF EXISTS `%1`;").arg(m_name));
}

Settings ScratchDatabase::settings() const
{
    Settings s = demoSettings();
    // Only the database name differs from the demo settings.
    s.dbName = m_name;
    return s;
}

void ScratchDatabase::exec(const QString& sql) const
{
    QString err;
    // ADD_FAILURE marks the test failed but lets it go on; only the first 400 characters of the
    // SQL are shown.
    if (!rootSql(sql, m_name, nullptr, &err))
        ADD_FAILURE() << "fixture SQL failed: " << err.toStdString() << "\n" << sql.left(400).toStdString();
}

QString ScratchDatabase::query(const QString& sql) const
{
    QString out, err;
    if (!rootSql(sql, m_name, &out, &err))
        ADD_FAILURE() << "fixture SQL failed: " << err.toStdString();
    // On failure the empty output comes back; trimming removes the client's closing newline, so a
    // single value compares directly.
    return out.trimmed();
}

namespace {
// The web server's control endpoint sits beside the study folder, outside the base path.
bool control(const QString& what, const QList<std::pair<QString, QString>>& fields)
{
    // Resolving the absolute path "/__control/" replaces the base URL's whole path while keeping
    // its scheme, host and port.
    WebClient web(demoSettings().webBase().resolved(QUrl(QStringLiteral("/__control/"))));
    web.setTimeout(10);
    return web.postForm(what, fields).ok();
}

QSet<QString>& faultsSetHere()
{
    // A function-local static that gathers every path this process faulted, for resetWebFaults.
    static QSet<QString> paths;
    return paths;
}
} // namespace

bool setWebFault(const QString& path, const QString& kind, int ms)
{
    QList<std::pair<QString, QString>> f{{QStringLiteral("path"), path}, {QStringLiteral("kind"), kind}};
    if (ms > 0)
        f.append({QStringLiteral("ms"), QString::number(ms)});
    // The path is recorded before the request, so a later reset covers it even if this call fails.
    faultsSetHere().insert(path);
    return control(QStringLiteral("fault"), f);
}

bool resetWebFaults()
{
    // Nothing set here means nothing to reset, and no request is sent.
    if (faultsSetHere().isEmpty())
        return true;
    QList<std::pair<QString, QString>> f;
    for (const QString& path : std::as_const(faultsSetHere()))
        f.append({QStringLiteral("path"), path});
    if (!control(QStringLiteral("reset"), f))
        return false;
    // The record is cleared only once the server took the reset; after a failure a later call
    // retries every path.
    faultsSetHere().clear();
    return true;
}

qint64 webLogSize()
{
    // A missing log reads as size 0.
    return QFileInfo(webRequestLog()).size();
}

QStringList webLogSince(qint64 fromSize)
{
    // The server writes a line only after its answer has gone out; wait for those still on the way.
    control(QStringLiteral("settle"), {});
    QFile f(webRequestLog());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Reading starts at the byte offset an earlier webLogSize call returned, so only lines
    // appended since then come back; the settle result is not checked.
    f.seek(fromSize);
    // SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString sqlText(const QString& s)
{
    QString t = s;
    // Backslashes are doubled so the server's backslash escapes leave the text unchanged;
    // O'Brien\x becomes 'O''Brien\\x'.
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

} // namespace talma::test
