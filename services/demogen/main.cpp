// talma-demogen: fills a worklist database (and optionally the web folder) with the
// deterministic demo set, or with a benchmark-sized worklist.

#include "DbWriter.h"
#include "DemoData.h"
#include "LocalFiles.h"
#include "WebFolder.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlError>

#include "data/Settings.h"

#include <cstdio>
#include <unistd.h>

using namespace talma::demogen;

namespace {

// The defaults here also become the defaults shown in --help, because parseOptions hands them to
// the option definitions.
struct Options
{
    QString www;
    QString socket;
    QString host = QStringLiteral("127.0.0.1");
    int port = 33306;
    QString user = QStringLiteral("talma");
    QString password;
    QString database = QStringLiteral("worklist");
    quint64 seed = 42;
    // 0 selects the normal demo set; a positive value asks for about that many benchmark image
    // rows.
    int imageRows = 0;
    QString dicom;
};

// Returns false only for a port, seed or image-rows value that does not parse, or for negative
// image rows. For --help and unknown options, QCommandLineParser::process prints a message and
// ends the program itself.
bool parseOptions(const QCoreApplication& app, Options* o)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Fills a worklist database and web folder with demo data."));
    p.addHelpOption();
    const QCommandLineOption www(QStringLiteral("www"), QStringLiteral("Web folder served as /xray/."),
                                 QStringLiteral("dir"));
    const QCommandLineOption socket(QStringLiteral("socket"), QStringLiteral("MariaDB unix socket."),
                                    QStringLiteral("path"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Database host."),
                                  QStringLiteral("host"), o->host);
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Database port."),
                                  QStringLiteral("port"), QString::number(o->port));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Database account."),
                                  QStringLiteral("name"), o->user);
    // The password option has no default value, so isSet below can tell an explicit empty password
    // from an omitted one.
    const QCommandLineOption password(
        QStringLiteral("password"),
        QStringLiteral("Database password (default: $TALMA_DB_PASSWORD, else talma; "
                       "none for root)."),
        QStringLiteral("password"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("Database name."),
                                      QStringLiteral("name"), o->database);
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed."), QStringLiteral("n"),
                                  QString::number(o->seed));
    const QCommandLineOption rows(QStringLiteral("image-rows"),
                                  QStringLiteral("About this many worklist image rows (benchmark size); "
                                                 "0 for the normal demo set."),
                                  QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption dicom(QStringLiteral("dicom"),
                                   QStringLiteral("Folder for the DICOM demo study's files (with --www)."),
                                   QStringLiteral("dir"));
    p.addOptions({www, socket, host, port, user, password, database, seed, rows, dicom});
    p.process(app);

    bool ok = true;
    o->www = p.value(www);
    o->dicom = p.value(dicom);
    o->socket = p.value(socket);
    o->host = p.value(host);
    o->port = p.value(port).toInt(&ok);
    if (!ok)
        return false;
    o->user = p.value(user);
    // Order of precedence: the option, then TALMA_DB_PASSWORD, then "talma"; with neither set, the
    // root account gets an empty password.
    if (p.isSet(password))
        o->password = p.value(password);
    else if (qEnvironmentVariableIsSet("TALMA_DB_PASSWORD"))
        o->password = qEnvironmentVariable("TALMA_DB_PASSWORD");
    else if (o->user != QStringLiteral("root"))
        o->password = QStringLiteral("talma");
    o->database = p.value(database);
    o->seed = p.value(seed).toULongLong(&ok);
    if (!ok)
        return false;
    o->imageRows = p.value(rows).toInt(&ok);
    return ok && o->imageRows >= 0;
}

} // namespace

// The environment must be set before QGuiApplication is constructed, because the platform plugin
// is chosen at construction.
int main(int argc, char** argv)
{
    // Pictures are drawn with fonts, which need a GUI application but no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The folder name includes the user id, and its permissions are owner-only, so each user gets
    // a separate runtime folder.
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        // Keeps the offscreen platform from complaining about a missing runtime folder.
        const QByteArray runtime =
            QDir::tempPath().toLocal8Bit() + "/talma-demogen-" + QByteArray::number(getuid());
        QDir().mkpath(QString::fromLocal8Bit(runtime));
        QFile::setPermissions(QString::fromLocal8Bit(runtime),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talma-demogen"));

    Options o;
    if (!parseOptions(app, &o)) {
        std::fprintf(stderr, "talma-demogen: invalid --port, --seed or --image-rows value\n");
        return 2;
    }

    QElapsedTimer timer;
    timer.start();

    // The whole set is generated before connecting, from the seed and the row count alone, so the
    // same arguments give the same data.
    const DemoSet set = generate(o.seed, o.imageRows);

    // A named connection leaves the default connection unused.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("demogen"));
    // A socket path takes precedence, and the host and port are then ignored.
    if (!o.socket.isEmpty())
        db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + o.socket);
    else {
        db.setHostName(o.host);
        db.setPort(o.port);
    }
    db.setUserName(o.user);
    db.setPassword(o.password);
    db.setDatabaseName(o.database);
    if (!db.open()) {
        std::fprintf(stderr, "talma-demogen: cannot connect to database %s: %s\n", qPrintable(o.database),
                     qPrintable(db.lastError().text()));
        return 1;
    }

    DbWriteStats written;
    // The database is written first; a failure there ends the run before any web folder file is
    // touched.
    if (!writeDemoSet(db, set, o.seed, &written)) {
        std::fprintf(stderr, "talma-demogen: writing the database failed (see the log above)\n");
        return 1;
    }

    WebFolderStats web;
    // Without --www, no web folder or local database files are written, and --dicom has no effect.
    if (!o.www.isEmpty()) {
        web = writeWebFolder(o.www, set, o.seed, o.dicom);
        if (!web.error.isEmpty()) {
            std::fprintf(stderr, "talma-demogen: writing the web folder failed: %s\n", qPrintable(web.error));
            return 1;
        }
        // Encrypted with the workstation's local-database password (its setting, or the default).
        QString localError;
        // Settings::load supplies the local-database password, and the files are written into the
        // web folder root.
        if (!writeLocalDatabases(o.www, set, o.seed, talma::Settings::load().localDbPassword, &localError)) {
            std::fprintf(stderr, "talma-demogen: writing the local database files failed: %s\n",
                         qPrintable(localError));
            return 1;
        }
    }

    // The voices count as "spoken" when at least one clip came from speech, even if others fell
    // back to the tone. Without --www, the picture and image file counts stay 0.
    std::printf("talma-demogen: %d patients, %d studies, %d image rows, %d voices (%s), %d macros, "
                "%d accounts, %d pictures, %lld image files in %.1f s\n",
                set.patients, int(set.studies.size()), set.imageRows, written.voices,
                written.spokenClips > 0 ? "spoken" : "tone", int(set.macros.size()), int(set.accounts.size()),
                web.pictures, static_cast<long long>(web.links), timer.elapsed() / 1000.0);
    return 0;
}
