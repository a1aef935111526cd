// talma-demogen: fills a worklist database (and optionally the web folder) with the
// deterministic demo set, or with a benchmark-sized worklist.

#include "DemoData.h"
#include "Pictures.h"
#include "SqlBatch.h"
#include "Voices.h"
#include "WebFolder.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDemogen, "talma.demogen")

using namespace talma::demogen;

namespace {

struct Options {
    QString www;
    QString socket;
    QString host = QStringLiteral("127.0.0.1");
    int port = 33306;
    QString user = QStringLiteral("talma");
    QString password;
    QString database = QStringLiteral("worklist");
    quint64 seed = 42;
    int imageRows = 0;
};

// Text columns are NOT NULL; a default-constructed QString would bind as NULL.
QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(s);
}

bool run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        qCCritical(lcDemogen).noquote() << "statement failed:" << sql << "-" << q.lastError().text();
        return false;
    }
    return true;
}

bool finish(SqlBatch &batch)
{
    if (!batch.flush()) {
        qCCritical(lcDemogen).noquote() << "insert failed:" << batch.error();
        return false;
    }
    return true;
}

#define TRY_ADD(batch, ...)                                                                                  \
    do {                                                                                                     \
        if (!(batch).add(__VA_ARGS__)) {                                                                     \
            qCCritical(lcDemogen).noquote() << "insert failed:" << (batch).error();                          \
            return false;                                                                                    \
        }                                                                                                    \
    } while (0)

bool writeAccounts(QSqlDatabase &db, const DemoSet &set, quint64 seed)
{
    SqlBatch b(db, QStringLiteral("docinfo"),
               {QStringLiteral("id"), QStringLiteral("login"), QStringLiteral("password"), QStringLiteral("docname"),
                QStringLiteral("privilege"), QStringLiteral("title"), QStringLiteral("email"), QStringLiteral("folder"),
                QStringLiteral("fax"), QStringLiteral("signature")},
               50);
    auto textOrNull = [](const QString &s) { return s.isEmpty() ? nullText() : QVariant(s); };
    for (const Account &a : set.accounts) {
        TRY_ADD(b, {a.id, textOrNull(a.login), textOrNull(a.password), a.docname, a.privilege, textOrNull(a.title),
                    textOrNull(a.email), textOrNull(a.folder), textOrNull(a.fax),
                    a.hasSignature ? QVariant(signatureJpeg(a.docname, seed + a.id)) : nullBlob()});
    }
    return finish(b);
}

bool writeWorklist(QSqlDatabase &db, const DemoSet &set)
{
    SqlBatch b(db, QStringLiteral("worklist"),
               {QStringLiteral("filename"), QStringLiteral("patientid"), QStringLiteral("patientname"),
                QStringLiteral("exam"), QStringLiteral("dos"), QStringLiteral("dates"), QStringLiteral("doctorname"),
                QStringLiteral("status"), QStringLiteral("soundstatus"), QStringLiteral("transcriptionstatus"),
                QStringLiteral("editingstatus"), QStringLiteral("radiologistID"), QStringLiteral("radiologist"),
                QStringLiteral("fullpath"), QStringLiteral("uniquenumber"), QStringLiteral("impression"),
                QStringLiteral("resultat"), QStringLiteral("examreason"), QStringLiteral("ReportTimeStamp"),
                QStringLiteral("SoundByRadiologistID"), QStringLiteral("SoundByRadiologistName"),
                QStringLiteral("gif_filename"), QStringLiteral("docfoldername")},
               1000);
    for (const Study &s : set.studies) {
        const QVariant impression = s.reportStored ? text(s.impression) : nullText();
        const QVariant resultat = s.reportStored ? text(s.resultat) : nullText();
        for (const QString &file : s.filenames) {
            QString gif = file;
            gif.replace(QStringLiteral(".dcm"), QStringLiteral(".gif"), Qt::CaseInsensitive);
            TRY_ADD(b, {file, s.patientid, s.patientname, s.exam, s.dos, s.date, s.doctorname, s.status,
                        s.soundstatus, text(s.transcriptionstatus), text(QString()), s.radiologistID,
                        text(s.radiologist), text(s.fullpath), text(s.uniquenumber), impression, resultat,
                        s.examreason, text(s.reportTimeStamp), text(s.soundById), text(s.soundByName), gif,
                        text(s.docfolder)});
        }
    }
    return finish(b);
}

bool writeVoices(QSqlDatabase &db, const DemoSet &set, int *voices, int *spokenClips)
{
    QHash<int, QByteArray> clips;
    SqlBatch b(db, QStringLiteral("voices"),
               {QStringLiteral("patientid"), QStringLiteral("dos"), QStringLiteral("exam"),
                QStringLiteral("impressionvoice")},
               16);
    for (const Study &s : set.studies) {
        if (!s.hasVoice)
            continue;
        if (!clips.contains(s.voiceClip)) {
            bool spoken = false;
            clips.insert(s.voiceClip, dictationWav(set.voiceTexts.value(s.voiceClip), s.voiceClip, &spoken));
            if (spoken)
                ++*spokenClips;
        }
        TRY_ADD(b, {s.patientid, s.dos, s.exam, clips.value(s.voiceClip)});
        ++*voices;
    }
    return finish(b);
}

bool writeMacros(QSqlDatabase &db, const DemoSet &set)
{
    SqlBatch m(db, QStringLiteral("macro"),
               {QStringLiteral("macroid"), QStringLiteral("title"), QStringLiteral("impression"),
                QStringLiteral("result"), QStringLiteral("userid")},
               100);
    SqlBatch g(db, QStringLiteral("groups_and_macros"), {QStringLiteral("groupid"), QStringLiteral("macroid")}, 100);
    for (const Macro &macro : set.macros) {
        TRY_ADD(m, {macro.macroid, macro.title, macro.impression, macro.result, macro.userid});
        for (int group : macro.groups)
            TRY_ADD(g, {group, macro.macroid});
    }
    if (!finish(m) || !finish(g))
        return false;

    SqlBatch speed(db, QStringLiteral("speedmacro"),
                   {QStringLiteral("ID"), QStringLiteral("impression"), QStringLiteral("result")}, 1);
    TRY_ADD(speed, {1, set.speedImpression, set.speedResult});
    return finish(speed);
}

bool writeNumbersAndCosts(QSqlDatabase &db, const DemoSet &set)
{
    // The numbers already drawn must be taken in getunumber, so the next draw is new.
    SqlBatch n(db, QStringLiteral("getunumber"), {QStringLiteral("id"), QStringLiteral("test")}, 1000);
    for (int i = 1; i <= set.numberedStudies; ++i)
        TRY_ADD(n, {i, 1});
    if (!finish(n))
        return false;
    SqlBatch c(db, QStringLiteral("examcost"), {QStringLiteral("exam"), QStringLiteral("cost")}, 100);
    for (const ExamCost &cost : set.examCosts)
        TRY_ADD(c, {cost.exam, cost.cost});
    return finish(c);
}

bool parseOptions(const QCoreApplication &app, Options *o)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Fills a worklist database and web folder with demo data."));
    p.addHelpOption();
    const QCommandLineOption www(QStringLiteral("www"), QStringLiteral("Web folder served as /xray/."), QStringLiteral("dir"));
    const QCommandLineOption socket(QStringLiteral("socket"), QStringLiteral("MariaDB unix socket."), QStringLiteral("path"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Database host."), QStringLiteral("host"), o->host);
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Database port."), QStringLiteral("port"),
                                  QString::number(o->port));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Database account."), QStringLiteral("name"), o->user);
    const QCommandLineOption password(QStringLiteral("password"),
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
    p.addOptions({www, socket, host, port, user, password, database, seed, rows});
    p.process(app);

    bool ok = true;
    o->www = p.value(www);
    o->socket = p.value(socket);
    o->host = p.value(host);
    o->port = p.value(port).toInt(&ok);
    if (!ok)
        return false;
    o->user = p.value(user);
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

int main(int argc, char **argv)
{
    // Pictures are drawn with fonts, which need a GUI application but no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        // Keeps the offscreen platform from complaining about a missing runtime folder.
        const QByteArray runtime = QDir::tempPath().toLocal8Bit() + "/talma-demogen-" + QByteArray::number(getuid());
        QDir().mkpath(QString::fromLocal8Bit(runtime));
        QFile::setPermissions(QString::fromLocal8Bit(runtime), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                   | QFileDevice::ExeOwner);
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

    const DemoSet set = generate(o.seed, o.imageRows);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("demogen"));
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

    // Truncate rather than delete: ids restart at 1, so every run yields the same ids.
    for (const char *table : {"worklist", "docinfo", "voices", "macro", "groups_and_macros", "speedmacro",
                              "faxoutbox", "getunumber", "examcost"}) {
        if (!run(db, QStringLiteral("TRUNCATE TABLE ") + QString::fromLatin1(table)))
            return 1;
    }

    int voices = 0;
    int spoken = 0;
    if (!db.transaction() || !writeAccounts(db, set, o.seed) || !writeWorklist(db, set)
        || !writeVoices(db, set, &voices, &spoken) || !writeMacros(db, set) || !writeNumbersAndCosts(db, set)
        || !db.commit()) {
        std::fprintf(stderr, "talma-demogen: writing the database failed: %s\n", qPrintable(db.lastError().text()));
        db.rollback();
        return 1;
    }

    WebFolderStats web;
    if (!o.www.isEmpty()) {
        web = writeWebFolder(o.www, set, o.seed);
        if (!web.error.isEmpty()) {
            std::fprintf(stderr, "talma-demogen: writing the web folder failed: %s\n", qPrintable(web.error));
            return 1;
        }
    }

    std::printf("talma-demogen: %d patients, %d studies, %d image rows, %d voices (%s), %d macros, "
                "%d accounts, %d pictures, %lld image files in %.1f s\n",
                set.patients, int(set.studies.size()), set.imageRows, voices,
                spoken > 0 ? "spoken" : "tone", int(set.macros.size()), int(set.accounts.size()), web.pictures,
                static_cast<long long>(web.links), timer.elapsed() / 1000.0);
    return 0;
}
