// Many reading workstations on one service at once, each a process of its own built on the core
// libraries (no window), against the reference database and web server:
//   - one session alone, then N sessions together on a fresh copy of the demo worklist; each logs
//     in with its own reading-room account, fills its worklist and repeats: open a patient (study
//     list, image list, referring doctor, image record, full-size image, thumbnails), draw the
//     study number when missing, open the report and save a text naming the session and the
//     study, queue the sheet as a fax for some studies, mark some "Dictated", next patient. The
//     patients come from one small shared pool, so sessions often work on the same study;
//   - midway, every session's database connection is killed once (KILL CONNECTION);
//   - per action: count, median and 95th percentile, N sessions against the one alone;
//   - the server's peak connection count and the CPU time of the database, the web server and
//     the sessions;
//   - the checks: one number per study and no number on two studies; every save found whole on
//     all rows of its own study or overwritten by a later save of that study; at most one fax
//     queue row per study, holding that study's sheet; each session reports exactly one error
//     after the kill and goes on. The bench exits 1 when a check fails.
//
//   bench-load [--workstations N (20)] [--seconds S (60)] [--solo-seconds S (min(S, 20))]
//              [--patients P (30)]
//
// Needs the service stack (services/stack.sh start) and the demo data generator in the build.

#include "app/LoginService.h"
#include "common/TestEnv.h"
#include "data/Context.h"
#include "data/DataModule.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/WebClient.h"
#include "dictation/core/Dictation.h"
#include "reading/core/ReadingSession.h"
#include "reading/core/ReadingStudySource.h"
#include "report/core/Delivery.h"
#include "report/core/ReportSession.h"
#include "report/core/ReportStudy.h"
#include "report/core/ReportTimeStamp.h"
#include "report/core/SheetBuilder.h"
#include "report/core/SheetLayout.h"
#include "report/core/SheetTemplate.h"
#include "viewer/core/StudyLoader.h"
#include "viewer/core/StudyNumber.h"
#include "worklist/core/WorklistActions.h"
#include "worklist/core/WorklistFill.h"
#include "worklist/core/WorklistList.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace talma;

namespace {

const QStringList kActions{QStringLiteral("log in"),       QStringLiteral("fill worklist"),
                           QStringLiteral("open patient"), QStringLiteral("draw study number"),
                           QStringLiteral("open report"),  QStringLiteral("save report"),
                           QStringLiteral("queue fax"),    QStringLiteral("mark Dictated")};

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString studyKey(const QString& patientId, const QString& dos, const QString& exam)
{
    return patientId + QChar(0x1f) + dos + QChar(0x1f) + exam;
}

QString studyHash(const QString& key)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
}

// The token a save writes into both texts: session, save number and the study's hash.
QString saveToken(int session, int seq, const QString& key)
{
    return QStringLiteral("LB%1n%2k%3")
        .arg(session, 2, 10, QLatin1Char('0'))
        .arg(seq, 4, 10, QLatin1Char('0'))
        .arg(studyHash(key));
}

const QRegularExpression& tokenPattern()
{
    static const QRegularExpression re(QStringLiteral("LB(\\d\\d)n(\\d{4})k([0-9a-f]{8})"));
    return re;
}

// The two texts of a save, long enough that a torn write would show.
std::pair<QString, QString> saveTexts(const QString& token, const QString& patientId)
{
    QString results = QStringLiteral("<p>Results %1 for patient %2.</p>").arg(token, patientId);
    for (int i = 0; i < 12; ++i)
        results += QStringLiteral("<p>Finding %1 of %2: lungs clear, no effusion, heart size normal.</p>")
                       .arg(i + 1)
                       .arg(token);
    const QString impression = QStringLiteral("<p>Impression %1: no acute disease.</p>").arg(token);
    return {results, impression};
}

QString plainOf(const QString& html)
{
    QString s = html;
    s.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
    return s.simplified();
}

double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const int at = std::clamp(int(std::ceil(p * v.size())) - 1, 0, int(v.size()) - 1);
    return v[at];
}

qint64 cpuMsOfSelf()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// utime + stime of a process, in ms; -1 when it cannot be read.
qint64 cpuMsOfPid(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

qint64 pidFromFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed().toLongLong() : 0;
}

// ---------------------------------------------------------------------------------------------
// One workstation.

struct WorkerOptions
{
    int index = 0;
    QString database;
    qint64 startAt = 0;
    qint64 until = 0;
    int patients = 30;
    QString out;
    QString go; // appears with "start until" (ms since the epoch) once every session is up
};

class Workstation
{
public:
    explicit Workstation(const WorkerOptions& o)
        : m_o(o), m_settings(settingsFor(o, m_work.path())), m_dm(m_settings),
          m_web(m_settings.webBase()), m_ctx{m_settings, m_dm, m_web, m_session}, m_reading(m_ctx)
    {
    }

    int run()
    {
        const QString login = QStringLiteral("reader%1").arg(m_o.index, 2, 10, QLatin1Char('0'));
        QRandomGenerator rng(quint32(m_o.index * 7919 + 17));

        // Every session is up before the common start is set: starting many processes on a
        // small machine takes longer than any fixed allowance.
        QFile(m_o.out + QStringLiteral(".ready")).open(QIODevice::WriteOnly);
        QFile go(m_o.go);
        while (!go.open(QIODevice::ReadOnly))
            QThread::msleep(10);
        const QList<QByteArray> times = go.readAll().trimmed().split(' ');
        m_o.startAt = times.value(0).toLongLong();
        m_o.until = times.value(1).toLongLong();
        while (nowMs() < m_o.startAt)
            QThread::msleep(5);
        const qint64 cpu0 = cpuMsOfSelf();

        if (!timed(QStringLiteral("log in"), [&] {
                if (!m_dm.connectToServer())
                    return fail(QStringLiteral("log in"), m_dm.connectError());
                app::LoginService service(m_dm);
                const app::LoginResult r = service.check(login, login);
                if (r.outcome != app::LoginResult::Outcome::Accepted)
                    return fail(QStringLiteral("log in"),
                                r.error.isEmpty() ? QStringLiteral("login refused") : r.error);
                m_session = r.account;
                m_session.filled = true;
                m_reading.ReportingRadiologistID = m_session.id;
                return true;
            }))
            return finish(cpu0);

        worklist::WorklistList list;
        worklist::WorklistFill fill(m_dm, m_session, list);
        auto fillList = [&] {
            return timed(QStringLiteral("fill worklist"), [&] {
                if (fill.run(QString()) != worklist::WorklistFill::Result::Filled)
                    return fail(QStringLiteral("fill worklist"), fill.message());
                return true;
            });
        };
        bool filled = fillList();

        viewer::StudyLoader loader(m_dm, m_web, m_session);
        report::ReportSession editor(m_dm, m_session);
        reading::ReadingStudySource source(m_reading);
        report::SheetBuilder sheet(m_dm, m_web, m_work.path(), m_settings.localDbPassword);
        int pictures = 0, missing = 0;
        QObject::connect(&loader, &viewer::StudyLoader::fullImageReady, [&](const QImage& image) {
            ++pictures;
            missing += image.isNull() ? 1 : 0;
        });
        QObject::connect(&loader, &viewer::StudyLoader::thumbnailsReady,
                         [&](int, const QStringList&, const QList<QImage>& images) {
                             for (const QImage& i : images) {
                                 ++pictures;
                                 missing += i.isNull() ? 1 : 0;
                             }
                         });

        // A session whose error came late goes on past the end until one action works again.
        auto going = [&] {
            const qint64 now = nowMs();
            return now < m_o.until || (m_lastFailureAt > 0 && !m_afterError && now < m_o.until + 60000);
        };
        while (going()) {
            if (!filled || list.count() == 0) {
                filled = fillList();
                continue;
            }
            ++m_iterations;
            list.setCurrent(int(rng.bounded(quint32(qMin(list.count(), m_o.patients)))));

            // The worklist's double click and the viewer's load, up to the last thumbnail.
            viewer::StudyOpening opening;
            const bool opened = timed(QStringLiteral("open patient"), [&] {
                QString error;
                if (!worklist::openCurrentPatientStudies(m_dm, list, &error))
                    return fail(QStringLiteral("open patient"), error);
                if (m_dm.WorklistQuery.recordCount() == 0)
                    return true;
                QEventLoop wait;
                bool finished = false;
                auto c = QObject::connect(&loader, &viewer::StudyLoader::imagesFinished, &wait, [&](bool) {
                    finished = true;
                    wait.quit();
                });
                opening = loader.openStudy(true);
                if (!opening.ok()) {
                    QObject::disconnect(c);
                    loader.cancel();
                    return fail(QStringLiteral("open patient"), opening.error);
                }
                if (!finished && loader.running()) {
                    QTimer::singleShot(120000, &wait, &QEventLoop::quit);
                    wait.exec();
                }
                QObject::disconnect(c);
                if (opening.imageRowFile)
                    m_reading.ImageRowFile = *opening.imageRowFile;
                return finished ? true
                                : fail(QStringLiteral("open patient"), QStringLiteral("pictures timed out"));
            });
            if (!opened || m_dm.WorklistQuery.recordCount() == 0)
                continue;

            const Query& row = m_dm.WorklistQuery;
            if (row.text(QStringLiteral("uniquenumber")).isEmpty()) {
                if (!timed(QStringLiteral("draw study number"), [&] {
                        QString error;
                        return viewer::drawStudyNumber(m_dm, StudyKey::fromRow(m_dm.WorklistQuery), nullptr,
                                                       &error) ||
                               fail(QStringLiteral("draw study number"), error);
                    }))
                    continue;
            }
            const report::EditorStudy study = source.current();
            const QString key = studyKey(study.key.patientId, study.key.dos, study.key.exam);
            if (const QString number = row.text(QStringLiteral("uniquenumber")); !number.isEmpty())
                m_numbers.append(
                    QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("number"), number}});

            if (!timed(QStringLiteral("open report"), [&] {
                    const report::StoredReport stored = editor.load(study);
                    return stored.ok() || fail(QStringLiteral("open report"), stored.error);
                }))
                continue;

            const int seq = ++m_saves;
            const QString token = saveToken(m_o.index, seq, key);
            const std::pair<QString, QString> text = saveTexts(token, study.key.patientId);
            const qint64 saveStart = nowMs();
            report::WriteOutcome saved;
            timed(QStringLiteral("save report"), [&] {
                const report::ReportTexts texts{text.first, text.second, plainOf(text.first),
                                                plainOf(text.second)};
                saved = editor.save(texts,
                                    report::reportTimeStamp(QDateTime::currentDateTime(), QLocale::system()));
                return saved.ok() || fail(QStringLiteral("save report"), saved.error);
            });
            m_savesDone.append(QJsonObject{{QStringLiteral("key"), key},
                                           {QStringLiteral("token"), token},
                                           {QStringLiteral("start"), saveStart},
                                           {QStringLiteral("end"), nowMs()},
                                           {QStringLiteral("done"), saved.ok()}});
            if (!saved.ok())
                continue;

            if (rng.bounded(3u) == 0) {
                bool queued = false;
                // The editor's fax: the study it holds, keyed by the listed exam, filed under
                // whoever just saved it.
                const report::ReportStudy faxed = study.sheet();
                timed(QStringLiteral("queue fax"), [&] {
                    // As the editor's "fax it": the sheet without image pages, from the stored
                    // texts, exported to the working folder's "report.pdf" and queued.
                    const report::SheetData data = sheet.build(faxed, false);
                    const report::SheetDocument doc =
                        report::layoutSheet(report::reportSheetTemplate(), data);
                    const QString pdf = QDir(m_work.path()).filePath(report::reportPdfName());
                    QString error;
                    if (!report::exportSheetPdf(doc, pdf, &error))
                        return fail(QStringLiteral("queue fax"), error);
                    // The window shows the sheet's own complaints and goes on with the fax.
                    if (!data.messages.isEmpty())
                        fail(QStringLiteral("queue fax"), data.messages.join(QLatin1Char(';')));
                    QFile file(pdf);
                    if (!file.open(QIODevice::ReadOnly))
                        return fail(QStringLiteral("queue fax"), file.errorString());
                    const report::FaxOutcome out =
                        report::queueFax(m_dm, faxed, study.doctorFax, file.readAll());
                    queued = out.ok;
                    return out.ok || fail(QStringLiteral("queue fax"), out.error);
                });
                m_faxes.append(
                    QJsonObject{{QStringLiteral("key"),
                                 studyKey(faxed.key.patientId, faxed.key.dos, faxed.key.listedExam)},
                                {QStringLiteral("done"), queued}});
            }
            if (rng.bounded(4u) == 0) {
                const StudyKey d = StudyKey::fromRow(row);
                bool marked = false;
                timed(QStringLiteral("mark Dictated"), [&] {
                    const WriteOutcome out = dictation::markDictated(m_dm, d, m_session);
                    marked = out.ok();
                    if (!marked)
                        return fail(QStringLiteral("mark Dictated"), out.error);
                    QString error;
                    return dictation::refreshStudies(m_dm, d, &error) ||
                           fail(QStringLiteral("mark Dictated"), error);
                });
                if (marked)
                    m_dictated.append(studyKey(d.patientId, d.dos, d.listedExam));
            }
        }
        m_pictures = pictures;
        m_missingPictures = missing;
        return finish(cpu0);
    }

private:
    static Settings settingsFor(const WorkerOptions& o, const QString& workDir)
    {
        Settings s = test::demoSettings();
        s.dbName = o.database;
        s.workDir = workDir;
        return s;
    }

    // Runs one action; its time goes to the figures when it succeeded.
    bool timed(const QString& action, const std::function<bool()>& body)
    {
        QElapsedTimer t;
        t.start();
        const int errorsBefore = int(m_errors.size());
        const bool ok = body();
        if (ok && m_errors.size() == errorsBefore)
            m_samples[action].append(t.nsecsElapsed() / 1e6);
        else
            m_lastFailureAt = nowMs();
        if (ok && m_errors.size() == errorsBefore && m_lastFailureAt > 0)
            m_afterError = true;
        return ok;
    }

    bool fail(const QString& action, const QString& text)
    {
        m_errors.append(QJsonObject{{QStringLiteral("t"), nowMs()},
                                    {QStringLiteral("action"), action},
                                    {QStringLiteral("text"), text.left(300)}});
        return false;
    }

    int finish(qint64 cpu0)
    {
        QJsonObject samples;
        for (auto it = m_samples.cbegin(); it != m_samples.cend(); ++it) {
            QJsonArray a;
            for (double v : it.value())
                a.append(v);
            samples.insert(it.key(), a);
        }
        QJsonArray dictated;
        for (const QString& k : m_dictated)
            dictated.append(k);
        const QJsonObject o{{QStringLiteral("session"), m_o.index},
                            {QStringLiteral("cpu_ms"), cpuMsOfSelf() - cpu0},
                            {QStringLiteral("samples"), samples},
                            {QStringLiteral("errors"), m_errors},
                            {QStringLiteral("saves"), m_savesDone},
                            {QStringLiteral("faxes"), m_faxes},
                            {QStringLiteral("numbers"), m_numbers},
                            {QStringLiteral("dictated"), dictated},
                            {QStringLiteral("iterations"), m_iterations},
                            {QStringLiteral("pictures"), m_pictures},
                            {QStringLiteral("missing_pictures"), m_missingPictures},
                            {QStringLiteral("went_on_after_error"), m_afterError}};
        QFile f(m_o.out);
        if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) < 0)
            return 2;
        return 0;
    }

    WorkerOptions m_o;
    QTemporaryDir m_work; // the program's folder: "report.pdf", the signature file
    Settings m_settings;
    TDataModule1 m_dm;
    WebClient m_web;
    Session m_session;
    Context m_ctx;
    reading::ReadingSession m_reading;

    QMap<QString, QList<double>> m_samples;
    QJsonArray m_errors, m_savesDone, m_faxes, m_numbers;
    QStringList m_dictated;
    int m_saves = 0, m_iterations = 0, m_pictures = 0, m_missingPictures = 0;
    qint64 m_lastFailureAt = 0;
    bool m_afterError = false;
};

// ---------------------------------------------------------------------------------------------
// The coordinator.

struct Phase
{
    QList<QJsonObject> sessions;
    QMap<QString, QList<double>> samples;
    qint64 startAt = 0, until = 0;
    bool ok = true;
};

QString rootSqlOrDie(const QString& sql, const QString& database, bool* ok)
{
    QString out, error;
    if (!test::rootSql(sql, database, &out, &error)) {
        std::fprintf(stderr, "bench-load: SQL failed: %s\n", qPrintable(error));
        *ok = false;
    }
    return out.trimmed();
}

Phase runPhase(const QString& database, int first, int count, int seconds, int patients, const QString& dir,
               const std::function<void(qint64 startAt)>& during)
{
    Phase p;
    const QString go = QStringLiteral("%1/go-%2").arg(dir).arg(first);
    QList<QProcess*> procs;
    for (int i = 0; i < count; ++i) {
        auto* proc = new QProcess;
        const int index = first + i;
        proc->setProcessChannelMode(QProcess::MergedChannels);
        proc->setStandardOutputFile(QStringLiteral("%1/session-%2.log").arg(dir).arg(index));
        proc->start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--worker"), QString::number(index), QStringLiteral("--database"),
                     database, QStringLiteral("--go"), go, QStringLiteral("--patients"),
                     QString::number(patients), QStringLiteral("--out"),
                     QStringLiteral("%1/session-%2.json").arg(dir).arg(index)});
        procs << proc;
    }
    for (QDeadlineTimer up(300000); !up.hasExpired(); QThread::msleep(50)) {
        int ready = 0;
        for (int i = 0; i < count; ++i)
            ready +=
                QFile::exists(QStringLiteral("%1/session-%2.json.ready").arg(dir).arg(first + i)) ? 1 : 0;
        if (ready == count)
            break;
    }
    p.startAt = nowMs() + 500;
    p.until = p.startAt + seconds * 1000LL;
    {
        QFile f(go + QStringLiteral(".new"));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::number(p.startAt) + ' ' + QByteArray::number(p.until) + '\n');
        f.close();
        QFile::rename(f.fileName(), go);
    }
    if (during)
        during(p.startAt);
    for (int i = 0; i < count; ++i) {
        QProcess* proc = procs[i];
        const qint64 left = qMax<qint64>(0, p.until - nowMs()) + 180000;
        if (!proc->waitForFinished(int(left))) {
            proc->kill();
            proc->waitForFinished(5000);
        }
        const int index = first + i;
        QFile f(QStringLiteral("%1/session-%2.json").arg(dir).arg(index));
        if (proc->exitStatus() != QProcess::NormalExit || proc->exitCode() != 0 ||
            !f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench-load: session %d ended badly (exit %d); see %s/session-%d.log\n",
                         index, proc->exitCode(), qPrintable(dir), index);
            p.ok = false;
            delete proc;
            continue;
        }
        delete proc;
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        p.sessions << o;
        const QJsonObject s = o.value(QStringLiteral("samples")).toObject();
        for (auto it = s.constBegin(); it != s.constEnd(); ++it)
            for (const QJsonValue v : it.value().toArray())
                p.samples[it.key()].append(v.toDouble());
    }
    return p;
}

struct Checks
{
    QStringList failures;
    void fail(const QString& what)
    {
        if (failures.size() < 40)
            std::fprintf(stdout, "  FAIL %s\n", qPrintable(what));
        failures << what;
    }
};

QString shortKey(const QString& key)
{
    QString k = key;
    k.replace(QChar(0x1f), QLatin1Char('|'));
    return k.left(60);
}

QString pdfText(const QByteArray& pdf, const QString& dir)
{
    const QString path = dir + QStringLiteral("/fax.pdf");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
        return {};
    f.close();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

void checkStore(const QString& database, const QList<QJsonObject>& sessions, const QString& dir, Checks& c)
{
    Settings s = test::demoSettings();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("checks"));
    db.setHostName(s.dbHost);
    db.setPort(s.dbPort);
    db.setUserName(s.dbUser);
    db.setPassword(s.dbPassword);
    db.setDatabaseName(database);
    if (!db.open()) {
        c.fail(QStringLiteral("cannot read the database for the checks: ") + db.lastError().text());
        return;
    }
    struct StudyRows
    {
        QSet<QString> numbers, results, impressions, sounds;
        int rows = 0;
    };
    QMap<QString, StudyRows> studies;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec(QStringLiteral(
            "select patientid, dos, exam, uniquenumber, resultat, impression, soundstatus from "
            "worklist"));
        while (q.next()) {
            StudyRows& r =
                studies[studyKey(q.value(0).toString(), q.value(1).toString(), q.value(2).toString())];
            ++r.rows;
            if (!q.value(3).toString().isEmpty())
                r.numbers.insert(q.value(3).toString());
            r.results.insert(q.value(4).toString());
            r.impressions.insert(q.value(5).toString());
            r.sounds.insert(q.value(6).toString());
        }
    }
    // Study numbers.
    QMap<QString, QStringList> byNumber;
    for (auto it = studies.cbegin(); it != studies.cend(); ++it) {
        if (it->numbers.size() > 1)
            c.fail(QStringLiteral("study %1 has %2 study numbers")
                       .arg(shortKey(it.key()))
                       .arg(it->numbers.size()));
        for (const QString& n : it->numbers)
            byNumber[n] << it.key();
    }
    for (auto it = byNumber.cbegin(); it != byNumber.cend(); ++it)
        if (QSet<QString>(it->begin(), it->end()).size() > 1)
            c.fail(QStringLiteral("study number %1 is on %2 studies").arg(it.key()).arg(it->size()));

    // What the sessions did, by study.
    struct Attempt
    {
        QString key, token;
        qint64 start = 0, end = 0;
        bool done = false;
    };
    QHash<QString, Attempt> attempts; // by token
    QMap<QString, QList<Attempt>> savesByStudy;
    QSet<QString> faxedDone;
    for (const QJsonObject& o : sessions) {
        for (const QJsonValue v : o.value(QStringLiteral("saves")).toArray()) {
            const QJsonObject a = v.toObject();
            Attempt t{a.value(QStringLiteral("key")).toString(), a.value(QStringLiteral("token")).toString(),
                      qint64(a.value(QStringLiteral("start")).toDouble()),
                      qint64(a.value(QStringLiteral("end")).toDouble()),
                      a.value(QStringLiteral("done")).toBool()};
            attempts.insert(t.token, t);
            savesByStudy[t.key] << t;
        }
        for (const QJsonValue v : o.value(QStringLiteral("numbers")).toArray()) {
            const QJsonObject n = v.toObject();
            const QString key = n.value(QStringLiteral("key")).toString();
            const QString seen = n.value(QStringLiteral("number")).toString();
            if (!studies.contains(key) || !studies[key].numbers.contains(seen) ||
                studies[key].numbers.size() != 1)
                c.fail(
                    QStringLiteral("session %1 showed study number %2 for %3, the rows hold %4")
                        .arg(o.value(QStringLiteral("session")).toInt())
                        .arg(
                            seen, shortKey(key),
                            QStringList(studies[key].numbers.begin(), studies[key].numbers.end()).join(',')));
        }
        for (const QJsonValue v : o.value(QStringLiteral("faxes")).toArray())
            if (v.toObject().value(QStringLiteral("done")).toBool())
                faxedDone.insert(v.toObject().value(QStringLiteral("key")).toString());
        for (const QJsonValue v : o.value(QStringLiteral("dictated")).toArray())
            if (studies.value(v.toString()).sounds != QSet<QString>{QStringLiteral("Dictated")})
                c.fail(QStringLiteral("study %1 was marked Dictated but its rows say otherwise")
                           .arg(shortKey(v.toString())));
    }

    // Saves: every stored bench text is one save's, whole, on its own study, on every row; every
    // save reported done is there or was overwritten by a save of the same study that ended later.
    int checkedStudies = 0;
    for (auto it = studies.cbegin(); it != studies.cend(); ++it) {
        const QString& key = it.key();
        const StudyRows& r = it.value();
        if (r.results.size() > 1 || r.impressions.size() > 1) {
            c.fail(QStringLiteral("study %1: its rows hold %2 different texts")
                       .arg(shortKey(key))
                       .arg(qMax(r.results.size(), r.impressions.size())));
            continue;
        }
        const QString results = *r.results.begin(), impression = *r.impressions.begin();
        const auto rm = tokenPattern().match(results), im = tokenPattern().match(impression);
        const QList<Attempt> saves = savesByStudy.value(key);
        if (!rm.hasMatch() && !im.hasMatch()) {
            for (const Attempt& a : saves)
                if (a.done)
                    c.fail(QStringLiteral("save %1 reported done on %2 is not stored")
                               .arg(a.token, shortKey(key)));
            continue;
        }
        ++checkedStudies;
        if (rm.captured(0) != im.captured(0)) {
            c.fail(QStringLiteral("study %1 holds a mix of saves %2 and %3")
                       .arg(shortKey(key), rm.captured(0), im.captured(0)));
            continue;
        }
        const QString token = rm.captured(0);
        if (rm.captured(3) != studyHash(key) || !attempts.contains(token) || attempts[token].key != key) {
            c.fail(QStringLiteral("study %1 holds save %2, written for another study")
                       .arg(shortKey(key), token));
            continue;
        }
        const Attempt& stored = attempts[token];
        const std::pair<QString, QString> want = saveTexts(token, key.section(QChar(0x1f), 0, 0));
        if (results != want.first || impression != want.second)
            c.fail(QStringLiteral("study %1 holds save %2 but not whole").arg(shortKey(key), token));
        for (const Attempt& a : saves)
            if (a.done && a.token != token && stored.end < a.start)
                c.fail(QStringLiteral("save %1 on %2, reported done, was lost under the earlier save %3")
                           .arg(a.token, shortKey(key), token));
    }

    // The fax queue: one row per study key, holding that study's sheet.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.exec(QStringLiteral("select patientid, dos, exam, myfile, status from faxoutbox"));
    QMap<QString, int> faxRows;
    int sheets = 0;
    while (q.next()) {
        const QString faxKey = studyKey(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        if (++faxRows[faxKey] == 2)
            c.fail(QStringLiteral("study %1 has more than one fax queue row").arg(shortKey(faxKey)));
        // The queue row keys the exam as the study list gives it.
        QString fullKey;
        for (auto it = studies.cbegin(); it != studies.cend(); ++it)
            if (it.key().section(QChar(0x1f), 0, 1) == faxKey.section(QChar(0x1f), 0, 1) &&
                it.key().section(QChar(0x1f), 2).left(255) == q.value(2).toString())
                fullKey = it.key();
        const QString text = pdfText(q.value(3).toByteArray(), dir);
        ++sheets;
        bool own = false;
        auto matches = tokenPattern().globalMatch(text);
        while (matches.hasNext()) {
            const auto m = matches.next();
            if (m.captured(3) != studyHash(fullKey)) {
                own = false;
                break;
            }
            own = true;
        }
        if (!own)
            c.fail(QStringLiteral("the fax queue row of %1 does not hold that study's sheet")
                       .arg(shortKey(faxKey)));
    }
    for (const QString& k : faxedDone)
        if (!faxRows.contains(k))
            c.fail(QStringLiteral("fax of %1 reported queued but no row is there").arg(shortKey(k)));
    std::fprintf(
        stdout,
        "  checked: %d studies, %d with a bench report, %lld numbered, %d fax rows (sheets read: %d)\n",
        int(studies.size()), checkedStudies, static_cast<long long>(byNumber.size()), int(faxRows.size()),
        sheets);
    db.close();
}

int coordinator(int workstations, int seconds, int soloSeconds, int patients)
{
    if (workstations > 80) {
        std::fprintf(stderr, "bench-load: the demo data has 80 reading-room accounts\n");
        return 2;
    }
    QTemporaryDir dir;
    test::ScratchDatabase db(QStringLiteral("load"));
    if (!db.ok()) {
        std::fprintf(stderr, "bench-load: no scratch database: %s\n", qPrintable(db.error()));
        return 1;
    }
    // The demo set, as the stack loads it (the same seed names the same pictures in its web folder).
    {
        // The bench sits in <build>/bench.
        const QString build = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
        QProcess gen;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TALMA_DB_PASSWORD"), test::dbRootPassword());
        gen.setProcessEnvironment(env);
        gen.setProcessChannelMode(QProcess::MergedChannels);
        gen.start(build + QStringLiteral("/services/demogen/talma-demogen"),
                  {QStringLiteral("--socket"), test::stateDir() + QStringLiteral("/mysql/mysqld.sock"),
                   QStringLiteral("--user"), QStringLiteral("root"), QStringLiteral("--database"), db.name(),
                   QStringLiteral("--seed"), QStringLiteral("42")});
        if (!gen.waitForFinished(300000) || gen.exitCode() != 0) {
            std::fprintf(stderr, "bench-load: talma-demogen failed: %s\n", gen.readAll().constData());
            return 1;
        }
    }
    bool sqlOk = true;
    if (rootSqlOrDie(QStringLiteral("select count(*) from docinfo where login like 'reader%'"), db.name(),
                     &sqlOk)
            .toInt() < workstations) {
        std::fprintf(stderr, "bench-load: the demo data lacks reading-room accounts\n");
        return 1;
    }
    const qint64 dbPid = pidFromFile(test::stateDir() + QStringLiteral("/mysql/mysqld.pid"));
    const qint64 webPid = pidFromFile(test::stateDir() + QStringLiteral("/run/webserver.pid"));

    std::fprintf(stdout,
                 "load: 1 session alone for %d s, then %d sessions for %d s (patients from a pool of %d)\n",
                 soloSeconds, workstations, seconds, patients);
    std::fflush(stdout);
    // Session 80 runs alone, so that its account never meets the N sessions' own.
    const Phase solo = runPhase(db.name(), 80, 1, soloSeconds, patients, dir.path(), {});

    rootSqlOrDie(QStringLiteral("FLUSH STATUS"), {}, &sqlOk);
    const qint64 db0 = cpuMsOfPid(dbPid), web0 = cpuMsOfPid(webPid);
    qint64 killedAt = 0;
    int killed = 0;
    const Phase many =
        runPhase(db.name(), 1, workstations, seconds, patients, dir.path(), [&](qint64 startAt) {
            // Midway, the server drops every connection of the sessions, as KILL CONNECTION does.
            // Midway, once every session has logged in.
            const qint64 at = startAt + seconds * 500LL;
            while (nowMs() < at)
                QThread::msleep(20);
            const QString list =
                QStringLiteral(
                    "select id from information_schema.processlist where db = '%1' and user = 'talma'")
                    .arg(db.name());
            QString ids = rootSqlOrDie(list, {}, &sqlOk);
            for (QDeadlineTimer all(60000);
                 ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() < workstations && !all.hasExpired();
                 ids = rootSqlOrDie(list, {}, &sqlOk))
                QThread::msleep(200);
            QString kill;
            for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                kill += QStringLiteral("KILL CONNECTION %1;\n").arg(id.trimmed().toLongLong());
                ++killed;
            }
            killedAt = nowMs();
            if (!kill.isEmpty())
                rootSqlOrDie(kill, {}, &sqlOk);
            std::fprintf(stdout, "  killed %d connections at %.1f s\n", killed,
                         (killedAt - startAt) / 1000.0);
            std::fflush(stdout);
        });
    const qint64 wall = many.until - many.startAt;
    const qint64 dbCpu = cpuMsOfPid(dbPid) - db0, webCpu = cpuMsOfPid(webPid) - web0;
    const QString maxUsed =
        rootSqlOrDie(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Max_used_connections'"), {}, &sqlOk)
            .section('\t', 1);

    // Figures.
    std::fprintf(stdout, "\n%-18s %7s %9s %9s   %7s %9s %9s   %6s\n", "action", "n", "median", "p95", "alone",
                 "median", "p95", "p95 x");
    for (const QString& a : kActions) {
        const QList<double> m = many.samples.value(a), s = solo.samples.value(a);
        const double p95 = percentile(m, 0.95), p95s = percentile(s, 0.95);
        std::fprintf(stdout, "%-18s %7d %7.1fms %7.1fms   %7d %7.1fms %7.1fms   %6s\n", qPrintable(a),
                     int(m.size()), percentile(m, 0.5), p95, int(s.size()), percentile(s, 0.5), p95s,
                     p95s > 0 && !m.isEmpty() ? qPrintable(QString::number(p95 / p95s, 'f', 2)) : "-");
    }
    qint64 clientCpu = 0;
    int iterations = 0, pictures = 0, missing = 0;
    for (const QJsonObject& o : many.sessions) {
        clientCpu += qint64(o.value(QStringLiteral("cpu_ms")).toDouble());
        iterations += o.value(QStringLiteral("iterations")).toInt();
        pictures += o.value(QStringLiteral("pictures")).toInt();
        missing += o.value(QStringLiteral("missing_pictures")).toInt();
    }
    std::fprintf(
        stdout, "\npatients opened: %d by %d sessions in %lld s (%.2f per s); pictures %d, not received %d\n",
        iterations, workstations, static_cast<long long>(wall / 1000), iterations * 1000.0 / wall, pictures,
        missing);
    std::fprintf(stdout, "server's peak connections (Max_used_connections): %s\n", qPrintable(maxUsed));
    const double cores = double(sysconf(_SC_NPROCESSORS_ONLN));
    auto share = [&](qint64 ms) { return ms < 0 ? -1.0 : 100.0 * ms / wall; };
    std::fprintf(
        stdout,
        "CPU during the %d-session phase (%% of one core; the machine has %.0f): database %.0f%%, web "
        "server %.0f%%, sessions %.0f%% (%.0f%% each)\n",
        workstations, cores, share(dbCpu), share(webCpu), share(clientCpu),
        share(clientCpu) / qMax(1, workstations));

    // Checks.
    std::fprintf(stdout, "\nchecks:\n");
    Checks c;
    if (!solo.ok || !many.ok || !sqlOk)
        c.fail(QStringLiteral("a session or a statement of the bench itself failed"));
    if (many.sessions.isEmpty() || solo.sessions.isEmpty())
        c.fail(QStringLiteral("no session reported"));
    if (killed < workstations)
        c.fail(
            QStringLiteral("only %1 connections of %2 sessions found to kill").arg(killed).arg(workstations));
    for (const QJsonObject& o : solo.sessions)
        for (const QJsonValue e : o.value(QStringLiteral("errors")).toArray())
            c.fail(QStringLiteral("the session alone reported an error: %1: %2")
                       .arg(e.toObject().value(QStringLiteral("action")).toString(),
                            e.toObject().value(QStringLiteral("text")).toString()));
    for (const QJsonObject& o : many.sessions) {
        const int session = o.value(QStringLiteral("session")).toInt();
        const QJsonArray errors = o.value(QStringLiteral("errors")).toArray();
        QStringList what;
        for (const QJsonValue e : errors)
            what << QStringLiteral("%1 at %2 s: %3")
                        .arg(e.toObject().value(QStringLiteral("action")).toString())
                        .arg((qint64(e.toObject().value(QStringLiteral("t")).toDouble()) - many.startAt) /
                                 1000.0,
                             0, 'f', 1)
                        .arg(e.toObject().value(QStringLiteral("text")).toString());
        if (errors.size() != 1)
            c.fail(QStringLiteral("session %1 reported %2 errors, not one: %3")
                       .arg(session)
                       .arg(errors.size())
                       .arg(what.join(QStringLiteral("; "))));
        else if (qint64(errors[0].toObject().value(QStringLiteral("t")).toDouble()) < killedAt)
            c.fail(QStringLiteral("session %1 reported an error before the kill: %2")
                       .arg(session)
                       .arg(what.join("")));
        else if (!o.value(QStringLiteral("went_on_after_error")).toBool())
            c.fail(QStringLiteral("session %1 did not go on after its error").arg(session));
    }
    QList<QJsonObject> all = solo.sessions;
    all += many.sessions;
    checkStore(db.name(), all, dir.path(), c);
    if (c.failures.isEmpty()) {
        std::fprintf(stdout, "  all checks passed\n");
        return 0;
    }
    std::fprintf(stdout, "  %d check(s) failed\n", int(c.failures.size()));
    dir.setAutoRemove(false);
    std::fprintf(stdout, "  session logs kept in %s\n", qPrintable(dir.path()));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The sheet is drawn with fonts: a GUI application, without a display.
    QGuiApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addOption({QStringLiteral("workstations"), QStringLiteral("Sessions at once."), QStringLiteral("n"),
                    QStringLiteral("20")});
    args.addOption({QStringLiteral("seconds"), QStringLiteral("Length of the N-session run."),
                    QStringLiteral("s"), QStringLiteral("60")});
    args.addOption({QStringLiteral("solo-seconds"), QStringLiteral("Length of the single-session run."),
                    QStringLiteral("s")});
    args.addOption({QStringLiteral("patients"), QStringLiteral("Patients the sessions pick from."),
                    QStringLiteral("n"), QStringLiteral("30")});
    args.addOption(
        {QStringLiteral("worker"), QStringLiteral("(internal) run one session."), QStringLiteral("i")});
    args.addOption({QStringLiteral("database"), QStringLiteral("(internal)"), QStringLiteral("name")});
    args.addOption({QStringLiteral("go"), QStringLiteral("(internal)"), QStringLiteral("file")});
    args.addOption({QStringLiteral("out"), QStringLiteral("(internal)"), QStringLiteral("file")});
    args.process(app);

    if (args.isSet(QStringLiteral("worker"))) {
        WorkerOptions o;
        o.index = args.value(QStringLiteral("worker")).toInt();
        o.database = args.value(QStringLiteral("database"));
        o.go = args.value(QStringLiteral("go"));
        o.patients = qMax(1, args.value(QStringLiteral("patients")).toInt());
        o.out = args.value(QStringLiteral("out"));
        Workstation w(o);
        return w.run();
    }
    const int n = qMax(1, args.value(QStringLiteral("workstations")).toInt());
    const int seconds = qMax(4, args.value(QStringLiteral("seconds")).toInt());
    const int solo = args.isSet(QStringLiteral("solo-seconds"))
                         ? qMax(2, args.value(QStringLiteral("solo-seconds")).toInt())
                         : qMin(seconds, 20);
    return coordinator(n, seconds, solo, qMax(1, args.value(QStringLiteral("patients")).toInt()));
}
