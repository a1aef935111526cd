// Many reading workstations on one service at once, each a process of its own built on the core
// libraries (no window), against the reference database and web server:
//   - one session alone, then N sessions together on a fresh copy of the demo worklist; each logs
//     in with its own reading-room account, fills its worklist and repeats: open a patient (study
//     list, image list, referring doctor, image record, full-size image, thumbnails), draw the
//     study number when missing, open the report and save a text naming the session and the
//     study, queue the sheet as a fax for some studies, mark some "Dictated", next patient. The
//     patients come from one small shared pool, so sessions often work on the same study; a
//     session whose save meets a report changed since it read it answers "save over it";
//   - midway, every session's database connection is killed once (KILL CONNECTION), or with
//     --cluster the active database node is stopped outright (SIGKILL) and the failover's cost
//     is shown (errors per session, the longest wait);
//   - per action: count, median and 95th percentile, N sessions against the one alone; flat out
//     (the service's capacity) or, with --pace, each session opening a patient every few seconds;
//   - the server's peak connection count and the CPU time of the database, the web server and
//     the sessions;
//   - the checks: one number per study, on every row of it, and no number on two studies; each
//     save read back on a connection of its own when it is acknowledged: its own texts, whole, on
//     every row of the study the session opened; every save acknowledged before the kill stored
//     after it; at the end, every stored text one save's, whole, on its own study; no save
//     replacing another one it did not meet; at most one fax queue row per study, holding that
//     study's sheet; each session reports at most one error, after the kill, and goes on (any
//     number after a node stop, all after it). The bench exits 1 when a check fails.
//
//   bench-load [--workstations N (20)] [--seconds S (60)] [--solo-seconds S (min(S, 20))]
//              [--patients P (30)] [--pace S] [--cluster]
//   bench-load --short             3 sessions for 8 s on 4 patients, one kill, every check
//   bench-load --check-self-test   the checks, each shown a planted fault it must catch
//
// Needs the service stack (services/stack.sh start, or start --cluster) and the demo data
// generator in the build.

#include "app/LoginService.h"
#include "common/TestEnv.h"
#include "data/Context.h"
#include "data/DataModule.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/WebClient.h"
#include "dictation/core/Dictation.h"
#include "reading/core/ReadingSession.h"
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

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

using namespace talma;

namespace {

const QStringList kActions{QStringLiteral("log in"),       QStringLiteral("fill worklist"),
                           QStringLiteral("open patient"), QStringLiteral("draw study number"),
                           QStringLiteral("open report"),  QStringLiteral("save report"),
                           QStringLiteral("queue fax"),    QStringLiteral("mark Dictated")};

// How long a session whose worklist fill failed or came back empty waits before it fills again.
constexpr int kRefillBackOffMs = 1000;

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

// The save a stored report text comes from; "-" for any text the bench did not write.
QString basisOf(const QString& results)
{
    const auto m = tokenPattern().match(results);
    return m.hasMatch() ? m.captured(0) : QStringLiteral("-");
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

// A process and its children (nginx's workers), in ms; -1 when the process cannot be read.
qint64 cpuMsOfTree(qint64 pid)
{
    qint64 ms = cpuMsOfPid(pid);
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (ms < 0 || !f.open(QIODevice::ReadOnly))
        return ms;
    for (const QByteArray& child : f.readAll().split(' '))
        if (const qint64 c = cpuMsOfPid(child.trimmed().toLongLong()); c > 0)
            ms += c;
    return ms;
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
    QString go;     // appears with "start until" (ms since the epoch) once every session is up
    int paceMs = 0; // opens a patient every paceMs at most; 0: flat out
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
            ++m_fills;
            return timed(QStringLiteral("fill worklist"), [&] {
                if (fill.run(QString()) != worklist::WorklistFill::Result::Filled)
                    return fail(QStringLiteral("fill worklist"), fill.message());
                // A reading room's list is never empty here: a session with nothing to open would
                // only fill again and again, and a run of such sessions would check nothing.
                if (list.count() == 0)
                    return fail(QStringLiteral("fill worklist"),
                                QStringLiteral("the worklist shows no patient"));
                return true;
            });
        };
        bool filled = fillList();

        viewer::StudyLoader& loader = m_reading.loader();
        report::ReportSession editor(m_dm, m_session);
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
        // A paced session opens its patients at a reader's rhythm (far faster than a real one),
        // each session at its own offset so that they do not all open at once.
        qint64 nextOpen = m_o.paceMs > 0 ? nowMs() + rng.bounded(quint32(m_o.paceMs)) : 0;
        while (going()) {
            if (!filled) {
                // A reader who finds nothing to open comes back later, not at once.
                for (QDeadlineTimer back(kRefillBackOffMs); !back.hasExpired() && going();)
                    QThread::msleep(50);
                filled = fillList();
                continue;
            }
            if (m_o.paceMs > 0) {
                while (nowMs() < nextOpen && going())
                    QThread::msleep(
                        static_cast<unsigned long>(std::clamp<qint64>(nextOpen - nowMs(), 1, 50)));
                nextOpen += m_o.paceMs;
                if (!going())
                    break;
            }
            ++m_iterations;
            list.setCurrent(int(rng.bounded(quint32(qMin(list.count(), m_o.patients)))));

            // The worklist's double click and the viewer's load, up to the last thumbnail.
            const bool opened = timed(QStringLiteral("open patient"), [&] {
                const reading::ReadingOutcome handed = m_reading.handOver(list.currentRow()->patientid);
                if (!handed.ok())
                    return fail(QStringLiteral("open patient"), handed.error);
                if (m_reading.studies().recordCount() == 0)
                    return true;
                QEventLoop wait;
                bool finished = false;
                auto c = QObject::connect(&loader, &viewer::StudyLoader::imagesFinished, &wait, [&](bool) {
                    finished = true;
                    wait.quit();
                });
                // The session loads the study as the viewer does: the study on screen, its
                // reporting account and its number are the session's from here on.
                const reading::ReadingOutcome loaded = m_reading.load();
                if (!loaded.ok()) {
                    QObject::disconnect(c);
                    loader.cancel();
                    return fail(QStringLiteral("open patient"), loaded.error);
                }
                if (!finished && loader.running()) {
                    QTimer::singleShot(120000, &wait, &QEventLoop::quit);
                    wait.exec();
                }
                QObject::disconnect(c);
                return finished ? true
                                : fail(QStringLiteral("open patient"), QStringLiteral("pictures timed out"));
            });
            m_opened += opened ? 1 : 0;
            if (!opened || m_reading.studies().recordCount() == 0 || !m_reading.loaded())
                continue;
            // The study this session opened, from the load itself: a save that lands anywhere else
            // is a crossed save, whatever the editor believes it holds.
            const StudyKey openedKey = m_reading.loaded()->key;

            const Query& row = m_reading.studies();
            if (row.text(QStringLiteral("uniquenumber")).isEmpty()) {
                if (!timed(QStringLiteral("draw study number"), [&] {
                        QString error;
                        return viewer::drawStudyNumber(m_dm, m_reading.studies(),
                                                       StudyKey::fromRow(m_reading.studies()), nullptr,
                                                       &error) ||
                               fail(QStringLiteral("draw study number"), error);
                    }))
                    continue;
            }
            const report::EditorStudy study = m_reading.editorStudy();
            const QString key = studyKey(openedKey.patientId, openedKey.dos, openedKey.exam);
            if (const QString number = row.text(QStringLiteral("uniquenumber")); !number.isEmpty())
                m_numbers.append(
                    QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("number"), number}});

            // The report this session's save may replace: the one it read, or the one it met and
            // chose to save over. Each stored report is replaced by one save only.
            QString basis;
            if (!timed(QStringLiteral("open report"), [&] {
                    const report::StoredReport stored = editor.load(study);
                    basis = basisOf(stored.result);
                    return stored.ok() || fail(QStringLiteral("open report"), stored.error);
                }))
                continue;
            const qint64 loadedAt = nowMs();

            const int seq = ++m_saves;
            const QString token = saveToken(m_o.index, seq, key);
            const std::pair<QString, QString> text = saveTexts(token, openedKey.patientId);
            const qint64 saveStart = nowMs();
            report::WriteOutcome saved;
            int overwrote = 0;
            timed(QStringLiteral("save report"), [&] {
                const report::ReportTexts texts{text.first, text.second, plainOf(text.first),
                                                plainOf(text.second)};
                const QString stamp =
                    report::reportTimeStamp(QDateTime::currentDateTime(), QLocale::system());
                saved = editor.save(texts, stamp);
                // Another session saved the study since this one read it: this reader answers
                // "save over it" (a few times at most, should the study keep changing).
                while (saved.status == report::WriteStatus::ChangedElsewhere && overwrote < 5) {
                    ++overwrote;
                    basis = basisOf(editor.changedReport().result);
                    editor.overwriteChange();
                    saved = editor.save(texts, stamp);
                }
                return saved.ok() || fail(QStringLiteral("save report"), saved.error);
            });
            QJsonObject record{{QStringLiteral("key"), key},
                               {QStringLiteral("token"), token},
                               {QStringLiteral("loaded"), loadedAt},
                               {QStringLiteral("start"), saveStart},
                               {QStringLiteral("end"), nowMs()},
                               {QStringLiteral("done"), saved.ok()},
                               {QStringLiteral("overwrote"), overwrote},
                               {QStringLiteral("basis"), basis}};
            // Checked as soon as it is acknowledged, on a connection of its own, before any later
            // save of the study can cover a crossed or half save up.
            if (saved.ok())
                record.insert(QStringLiteral("seen"), readBack(openedKey));
            m_savesDone.append(record);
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
                    const Outcome out = report::queueFax(m_dm, faxed, study.doctorFax, file.readAll());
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
                    return dictation::refreshStudies(m_reading.studies(), d, &error) ||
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

    // The study's report on every row, as another connection reads it now.
    QJsonObject readBack(const StudyKey& k)
    {
        QJsonObject seen;
        // Through a failover the proxy sends new connections to the stopped node until its
        // checks mark it down: the checker's reader tries again for as long as a session would.
        for (QDeadlineTimer until(60000); !until.hasExpired(); QThread::msleep(250)) {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("reader"), false);
            if (!db.isValid()) {
                db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("reader"));
                db.setHostName(m_settings.dbHost);
                db.setPort(m_settings.dbPort);
                db.setUserName(m_settings.dbUser);
                db.setPassword(m_settings.dbPassword);
                db.setDatabaseName(m_settings.dbName);
            }
            if (!db.isOpen() && !db.open())
                continue;
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "select resultat, impression from worklist where patientid = ? and dos = ? and exam = ?"));
            q.addBindValue(k.patientId);
            q.addBindValue(k.dos);
            q.addBindValue(k.exam);
            const qint64 from = nowMs();
            if (!q.exec()) {
                // Killed with every other connection: the checker's reader opens again.
                db.close();
                continue;
            }
            QJsonArray results, impressions;
            int rows = 0;
            while (q.next()) {
                ++rows;
                results.append(q.value(0).toString());
                impressions.append(q.value(1).toString());
            }
            seen.insert(QStringLiteral("from"), from);
            seen.insert(QStringLiteral("at"), nowMs());
            seen.insert(QStringLiteral("rows"), rows);
            seen.insert(QStringLiteral("results"), results);
            seen.insert(QStringLiteral("impressions"), impressions);
            return seen;
        }
        return seen;
    }

    // Runs one action; its time goes to the figures when it succeeded.
    bool timed(const QString& action, const std::function<bool()>& body)
    {
        QElapsedTimer t;
        t.start();
        const qint64 began = nowMs();
        const int errorsBefore = int(m_errors.size());
        const bool ok = body();
        m_longestAction = qMax(m_longestAction, t.elapsed());
        if (ok && m_errors.size() == errorsBefore)
            m_samples[action].append(t.nsecsElapsed() / 1e6);
        else {
            m_lastFailureAt = nowMs();
            if (m_outageFrom == 0)
                m_outageFrom = began;
            // A reader reads the error box before trying again; no session retries in a tight loop.
            QThread::msleep(200);
        }
        if (ok && m_errors.size() == errorsBefore && m_lastFailureAt > 0) {
            m_afterError = true;
            // The wait the failure cost this session: from the start of its first failed action
            // to the end of the first one that worked again.
            if (m_outageFrom > 0 && m_outageMs == 0)
                m_outageMs = nowMs() - m_outageFrom;
        }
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
                            {QStringLiteral("opened"), m_opened},
                            {QStringLiteral("fills"), m_fills},
                            {QStringLiteral("pictures"), m_pictures},
                            {QStringLiteral("missing_pictures"), m_missingPictures},
                            {QStringLiteral("went_on_after_error"), m_afterError},
                            {QStringLiteral("outage_ms"), m_outageMs},
                            {QStringLiteral("longest_action_ms"), m_longestAction}};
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
    int m_saves = 0, m_iterations = 0, m_opened = 0, m_fills = 0, m_pictures = 0, m_missingPictures = 0;
    qint64 m_lastFailureAt = 0;
    qint64 m_outageFrom = 0, m_outageMs = 0, m_longestAction = 0;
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

Phase runPhase(const QString& database, int first, int count, int seconds, int patients, int paceMs,
               const QString& dir, const std::function<void(qint64 startAt)>& during)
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
                     QString::number(patients), QStringLiteral("--pace-ms"), QString::number(paceMs),
                     QStringLiteral("--out"), QStringLiteral("%1/session-%2.json").arg(dir).arg(index)});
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
    bool quiet = false; // the checker's own test reads the failures, not the output
    void fail(const QString& what)
    {
        if (!quiet && failures.size() < 40)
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

// One study's rows as the checker reads them.
struct StudyRows
{
    QSet<QString> numbers, results, impressions, sounds;
    int rows = 0, numbered = 0;
};
using Store = QMap<QString, StudyRows>; // by study key

// One save as its session reported it.
struct Attempt
{
    QString key, token;
    qint64 loaded = 0, start = 0, end = 0;
    bool done = false;
    int overwrote = 0;     // times it met a report changed since its read and saved over it
    bool seenRead = false; // its study was read back when it was acknowledged
    qint64 seenFrom = 0;   // the read back's start: the rows it saw are from no earlier
    qint64 seenAt = 0;
    StudyRows seen;
    QString basis; // the save whose report it replaced ("-": a text not the bench's)
};

// Which bench save a study's rows hold.
struct Held
{
    enum Kind { NoSave, One, Mixed } kind = NoSave;
    QString token;
    bool whole = false; // both texts exactly as that save wrote them
};

Held heldSave(const QString& key, const StudyRows& r)
{
    Held h;
    if (r.results.size() > 1 || r.impressions.size() > 1) {
        h.kind = Held::Mixed;
        return h;
    }
    const QString results = r.results.isEmpty() ? QString() : *r.results.begin();
    const QString impression = r.impressions.isEmpty() ? QString() : *r.impressions.begin();
    const auto rm = tokenPattern().match(results), im = tokenPattern().match(impression);
    if (!rm.hasMatch() && !im.hasMatch())
        return h;
    if (rm.captured(0) != im.captured(0)) {
        h.kind = Held::Mixed;
        return h;
    }
    h.kind = Held::One;
    h.token = rm.captured(0);
    const std::pair<QString, QString> want = saveTexts(h.token, key.section(QChar(0x1f), 0, 0));
    h.whole = results == want.first && impression == want.second;
    return h;
}

struct Attempts
{
    QHash<QString, Attempt> byToken;
    QMap<QString, QList<Attempt>> byStudy;
    void add(const Attempt& a)
    {
        byToken.insert(a.token, a);
        byStudy[a.key] << a;
    }
};

// Numbers: one per study, on every row of it, and no number on two studies.
void checkNumbers(const Store& studies, Checks& c)
{
    QMap<QString, QStringList> byNumber;
    for (auto it = studies.cbegin(); it != studies.cend(); ++it) {
        if (it->numbers.size() > 1)
            c.fail(QStringLiteral("study %1 has %2 study numbers")
                       .arg(shortKey(it.key()))
                       .arg(it->numbers.size()));
        if (it->numbered > 0 && it->numbered < it->rows)
            c.fail(QStringLiteral("study %1 is numbered on %2 of its %3 rows")
                       .arg(shortKey(it.key()))
                       .arg(it->numbered)
                       .arg(it->rows));
        for (const QString& n : it->numbers)
            byNumber[n] << it.key();
    }
    for (auto it = byNumber.cbegin(); it != byNumber.cend(); ++it)
        if (it->size() > 1)
            c.fail(QStringLiteral("study number %1 is on %2 studies").arg(it.key()).arg(it->size()));
}

// The stored save `held` covers the acknowledged save `a` only if it can have been written after
// it: not when it ended before the read back that found `a` stored began (or, unseen, before `a`
// began). The read's own end is no bound: a save committed while the read ran may come after
// what it saw.
bool covers(const Attempts& all, const Held& held, const Attempt& a)
{
    if (held.token == a.token)
        return true;
    const auto it = all.byToken.constFind(held.token);
    if (it == all.byToken.cend() || it->key != a.key)
        return false;
    const bool seenOwn = a.seenRead && heldSave(a.key, a.seen).token == a.token;
    return it->end >= (seenOwn ? a.seenFrom : a.start);
}

// The store at one moment: every bench text whole, on every row of its own study; every save
// acknowledged before `before` still there or covered by a later save of its study.
void checkHeld(const Store& studies, const Attempts& all, qint64 before, const QString& when, Checks& c,
               int* withSave = nullptr)
{
    for (auto it = studies.cbegin(); it != studies.cend(); ++it) {
        const QString& key = it.key();
        const Held held = heldSave(key, it.value());
        if (held.kind == Held::Mixed) {
            c.fail(QStringLiteral("%1: study %2 holds a mix of texts on its rows (a half save)")
                       .arg(when, shortKey(key)));
            continue;
        }
        if (held.kind == Held::One) {
            if (withSave)
                ++*withSave;
            const auto a = all.byToken.constFind(held.token);
            if (held.token.right(8) != studyHash(key) || a == all.byToken.cend() || a->key != key) {
                c.fail(
                    QStringLiteral("%1: study %2 holds save %3, written for another study (a crossed save)")
                        .arg(when, shortKey(key), held.token));
                continue;
            }
            if (!held.whole)
                c.fail(QStringLiteral("%1: study %2 holds save %3 but not whole")
                           .arg(when, shortKey(key), held.token));
        }
        for (const Attempt& a : all.byStudy.value(key))
            if (a.done && a.end < before && !covers(all, held, a))
                c.fail(QStringLiteral("%1: save %2 on %3, acknowledged, is not stored (the study holds %4)")
                           .arg(when, a.token, shortKey(key),
                                held.token.isEmpty() ? QStringLiteral("no save") : held.token));
    }
}

// Each save as it was found when acknowledged: its own texts, whole, on every row of its study;
// or a save of the same study that may have come after it.
void checkAcknowledged(const Attempts& all, Checks& c)
{
    for (const Attempt& a : all.byToken) {
        if (!a.done)
            continue;
        if (!a.seenRead) {
            c.fail(QStringLiteral("save %1 could not be read back when acknowledged").arg(a.token));
            continue;
        }
        const Held held = heldSave(a.key, a.seen);
        if (held.kind == Held::Mixed || (held.token == a.token && !held.whole)) {
            c.fail(QStringLiteral("save %1, acknowledged, was found half written on %2")
                       .arg(a.token, shortKey(a.key)));
            continue;
        }
        if (held.token == a.token)
            continue;
        const auto other = all.byToken.constFind(held.token);
        if (other == all.byToken.cend() || other->key != a.key)
            c.fail(
                QStringLiteral("save %1, acknowledged, was not on its study %2 (a crossed save): it held %3")
                    .arg(a.token, shortKey(a.key),
                         held.token.isEmpty() ? QStringLiteral("no save") : held.token));
        else if (other->end < a.start)
            c.fail(QStringLiteral("save %1, acknowledged, was not stored: %2 held the earlier save %3")
                       .arg(a.token, shortKey(a.key), held.token));
    }
}

// No save replaces another one silently: a save of the study that began after this one read the
// report and ended before it wrote must have been met (and answered with "save over it").
int checkOverwrites(const Attempts& all, Checks& c)
{
    int met = 0;
    for (auto it = all.byStudy.cbegin(); it != all.byStudy.cend(); ++it) {
        // Each stored report is replaced once: by the one save that found it as it read it. Two
        // saves that replaced the same report mean one of them wrote over the other unseen.
        QHash<QString, QString> replacedBy;
        for (const Attempt& a : it.value()) {
            if (!a.done || a.basis.isEmpty())
                continue;
            if (replacedBy.contains(a.basis))
                c.fail(
                    QStringLiteral("saves %1 and %2 on %3 both replaced %4: one wrote over the other unseen")
                        .arg(replacedBy[a.basis], a.token, shortKey(it.key()), a.basis));
            replacedBy.insert(a.basis, a.token);
        }
        for (const Attempt& a : it.value()) {
            if (!a.done)
                continue;
            if (a.overwrote > 0) {
                ++met;
                continue;
            }
            for (const Attempt& b : it.value())
                if (b.done && b.token != a.token && b.start > a.loaded && b.end < a.start)
                    c.fail(QStringLiteral("save %1 replaced %2 on %3 without meeting it")
                               .arg(a.token, b.token, shortKey(it.key())));
        }
    }
    return met;
}

Attempts attemptsOf(const QList<QJsonObject>& sessions)
{
    Attempts all;
    auto rowsOf = [](const QJsonObject& seen) {
        StudyRows r;
        r.rows = seen.value(QStringLiteral("rows")).toInt();
        for (const QJsonValue v : seen.value(QStringLiteral("results")).toArray())
            r.results.insert(v.toString());
        for (const QJsonValue v : seen.value(QStringLiteral("impressions")).toArray())
            r.impressions.insert(v.toString());
        return r;
    };
    for (const QJsonObject& o : sessions)
        for (const QJsonValue v : o.value(QStringLiteral("saves")).toArray()) {
            const QJsonObject a = v.toObject();
            Attempt t;
            t.key = a.value(QStringLiteral("key")).toString();
            t.token = a.value(QStringLiteral("token")).toString();
            t.loaded = qint64(a.value(QStringLiteral("loaded")).toDouble());
            t.start = qint64(a.value(QStringLiteral("start")).toDouble());
            t.end = qint64(a.value(QStringLiteral("end")).toDouble());
            t.done = a.value(QStringLiteral("done")).toBool();
            t.overwrote = a.value(QStringLiteral("overwrote")).toInt();
            t.basis = a.value(QStringLiteral("basis")).toString();
            const QJsonObject seen = a.value(QStringLiteral("seen")).toObject();
            t.seenRead = seen.contains(QStringLiteral("at"));
            t.seenFrom = qint64(seen.value(QStringLiteral("from")).toDouble());
            t.seenAt = qint64(seen.value(QStringLiteral("at")).toDouble());
            t.seen = rowsOf(seen);
            all.add(t);
        }
    return all;
}

QSqlDatabase checkerDatabase(const QString& database)
{
    Settings s = test::demoSettings();
    const QString name = QStringLiteral("checks");
    QSqlDatabase db = QSqlDatabase::contains(name)
                          ? QSqlDatabase::database(name, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(s.dbHost);
    db.setPort(s.dbPort);
    db.setUserName(s.dbUser);
    db.setPassword(s.dbPassword);
    db.setDatabaseName(database);
    return db;
}

bool readStore(const QString& database, Store* studies, QString* error)
{
    QSqlDatabase db = checkerDatabase(database);
    if (!db.isOpen() && !db.open()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "select patientid, dos, exam, uniquenumber, resultat, impression, soundstatus from worklist"))) {
        *error = q.lastError().text();
        db.close();
        return false;
    }
    studies->clear();
    while (q.next()) {
        StudyRows& r =
            (*studies)[studyKey(q.value(0).toString(), q.value(1).toString(), q.value(2).toString())];
        ++r.rows;
        if (!q.value(3).toString().isEmpty()) {
            ++r.numbered;
            r.numbers.insert(q.value(3).toString());
        }
        r.results.insert(q.value(4).toString());
        r.impressions.insert(q.value(5).toString());
        r.sounds.insert(q.value(6).toString());
    }
    return true;
}

// Every study a session marked "Dictated" says so on every row.
void checkDictated(const Store& studies, const QList<QJsonObject>& sessions, Checks& c)
{
    for (const QJsonObject& o : sessions)
        for (const QJsonValue v : o.value(QStringLiteral("dictated")).toArray())
            if (studies.value(v.toString()).sounds != QSet<QString>{QStringLiteral("Dictated")})
                c.fail(QStringLiteral("study %1 was marked Dictated but its rows say otherwise")
                           .arg(shortKey(v.toString())));
}

// A phase in which the sessions opened nothing passes every other check (no save, nothing wrong
// to find): each session opens patients, and the phase acknowledges at least one save a session.
void checkWork(const QString& phase, const QList<QJsonObject>& sessions, Checks& c)
{
    int opened = 0, saves = 0;
    for (const QJsonObject& o : sessions) {
        const int n = o.value(QStringLiteral("opened")).toInt();
        opened += n;
        for (const QJsonValue v : o.value(QStringLiteral("saves")).toArray())
            saves += v.toObject().value(QStringLiteral("done")).toBool() ? 1 : 0;
        if (n == 0)
            c.fail(QStringLiteral("%1: session %2 opened no patient (%3 worklist fills, %4 errors)")
                       .arg(phase)
                       .arg(o.value(QStringLiteral("session")).toInt())
                       .arg(o.value(QStringLiteral("fills")).toInt())
                       .arg(o.value(QStringLiteral("errors")).toArray().size()));
    }
    if (opened == 0)
        c.fail(QStringLiteral("%1: no patient opened by %2 sessions").arg(phase).arg(sessions.size()));
    else if (saves < sessions.size())
        c.fail(QStringLiteral("%1: %2 saves acknowledged by %3 sessions, fewer than one each")
                   .arg(phase)
                   .arg(saves)
                   .arg(sessions.size()));
}

// `marking`: the sessions whose "Dictated" marks the store must still show.
void checkStore(const QString& database, const QList<QJsonObject>& sessions,
                const QList<QJsonObject>& marking, const QString& dir, const Store* afterKill,
                qint64 killedAt, Checks& c)
{
    Store studies;
    QString error;
    if (!readStore(database, &studies, &error)) {
        c.fail(QStringLiteral("cannot read the database for the checks: ") + error);
        return;
    }
    QSqlDatabase db = checkerDatabase(database);
    checkNumbers(studies, c);
    const Attempts all = attemptsOf(sessions);
    QSet<QString> faxedDone;
    for (const QJsonObject& o : sessions) {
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
    }
    checkDictated(studies, marking, c);

    checkAcknowledged(all, c);
    if (afterKill)
        checkHeld(*afterKill, all, killedAt, QStringLiteral("after the kill"), c);
    int checkedStudies = 0;
    checkHeld(studies, all, std::numeric_limits<qint64>::max(), QStringLiteral("at the end"), c,
              &checkedStudies);
    const int met = checkOverwrites(all, c);
    int done = 0;
    for (const Attempt& a : all.byToken)
        done += a.done ? 1 : 0;
    std::fprintf(stdout,
                 "  saves: %d acknowledged, each read back when acknowledged; %d met a report changed "
                 "since it was read and saved over it\n",
                 done, met);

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
    std::fprintf(stdout, "  checked: %d studies, %d with a bench report, %d fax rows (sheets read: %d)\n",
                 int(studies.size()), checkedStudies, int(faxRows.size()), sheets);
    db.close();
}

// The checker's own test: a clean store passes, and each planted fault is caught.
int checkerSelfTest()
{
    const QString k1 = studyKey(QStringLiteral("P1"), QStringLiteral("2024-01-01"), QStringLiteral("CHEST"));
    const QString k2 = studyKey(QStringLiteral("P2"), QStringLiteral("2024-01-02"), QStringLiteral("HEAD"));
    auto rowsHolding = [](const QString& key, const QString& token, int rows = 2) {
        StudyRows r;
        r.rows = rows;
        r.numbered = rows;
        r.numbers = {QStringLiteral("N-%1").arg(studyHash(key))};
        const auto t = saveTexts(token, key.section(QChar(0x1f), 0, 0));
        r.results = {t.first};
        r.impressions = {t.second};
        return r;
    };
    auto attempt = [&](const QString& key, int session, int seq, qint64 loaded, qint64 start, qint64 end,
                       const StudyRows& seen) {
        Attempt a{
            key, saveToken(session, seq, key), loaded, start, end, true, 0, true, end + 1, end + 2, seen, {}};
        return a;
    };
    struct Case
    {
        const char* name;
        std::function<void(Store&, Attempts&, QList<QJsonObject>&)> plant;
    };
    // What a session tells of its work: patients opened, worklist fills, saves acknowledged.
    auto report = [](int session, int opened, int fills, int saves) {
        QJsonArray done;
        for (int i = 0; i < saves; ++i)
            done.append(QJsonObject{{QStringLiteral("done"), true}});
        return QJsonObject{{QStringLiteral("session"), session},
                           {QStringLiteral("opened"), opened},
                           {QStringLiteral("fills"), fills},
                           {QStringLiteral("saves"), done}};
    };
    // The clean run: two sessions each save both studies in turn, read back when acknowledged.
    auto clean = [&](Store& store, Attempts& all, QList<QJsonObject>& sessions) {
        const QString a1 = saveToken(1, 1, k1), b1 = saveToken(2, 1, k2);
        all.add(attempt(k1, 1, 1, 100, 110, 120, rowsHolding(k1, a1)));
        all.add(attempt(k2, 2, 1, 100, 110, 120, rowsHolding(k2, b1)));
        store[k1] = rowsHolding(k1, a1);
        store[k2] = rowsHolding(k2, b1);
        sessions = {report(1, 1, 1, 1), report(2, 1, 1, 1)};
    };
    const QList<Case> cases{
        {"clean run", [](Store&, Attempts&, QList<QJsonObject>&) {}},
        {"clean run, a later save of the study acknowledged while the read back of the one it read ran",
         [&](Store& store, Attempts& all, QList<QJsonObject>&) {
             // Session 1's save is read back from 121 to 140 and seen; session 2 read it at 121 and
             // saved over it from 125 to 130, while that read back ran.
             Attempt first = all.byToken[saveToken(1, 1, k1)];
             first.seenFrom = 121;
             first.seenAt = 140;
             all.byToken[first.token] = first;
             all.byStudy[k1] = {first};
             const QString b = saveToken(2, 2, k1);
             Attempt later = attempt(k1, 2, 2, 121, 125, 130, rowsHolding(k1, b));
             later.basis = first.token;
             all.add(later);
             store[k1] = rowsHolding(k1, b);
         }},
        {"crossed save (the text for one study stored on the other)",
         [&](Store& store, Attempts& all, QList<QJsonObject>&) {
             const QString a2 = saveToken(1, 2, k1);
             Attempt a = attempt(k1, 1, 2, 200, 210, 220, rowsHolding(k1, saveToken(1, 1, k1)));
             all.add(a);
             StudyRows crossed = rowsHolding(k2, QString());
             const auto t = saveTexts(a2, QStringLiteral("P1"));
             crossed.results = {t.first};
             crossed.impressions = {t.second};
             store[k2] = crossed;
         }},
        {"half save (one row keeps the old text)",
         [&](Store& store, Attempts&, QList<QJsonObject>&) {
             store[k1].results.insert(QStringLiteral("<p>old</p>"));
         }},
        {"half save seen when acknowledged",
         [&](Store&, Attempts& all, QList<QJsonObject>&) {
             Attempt a = all.byToken[saveToken(1, 1, k1)];
             a.seen.impressions = {QStringLiteral("<p>old</p>")};
             all.byToken[a.token] = a;
         }},
        {"duplicate number (two studies, one number)",
         [&](Store& store, Attempts&, QList<QJsonObject>&) { store[k2].numbers = store[k1].numbers; }},
        {"partly numbered study",
         [&](Store& store, Attempts&, QList<QJsonObject>&) { store[k1].numbered = 1; }},
        {"save lost under an earlier one",
         [&](Store& store, Attempts& all, QList<QJsonObject>&) {
             all.add(attempt(k1, 2, 2, 300, 310, 320, rowsHolding(k1, saveToken(2, 2, k1))));
             store[k1] = rowsHolding(k1, saveToken(1, 1, k1));
         }},
        {"two saves replacing one report (one wrote over the other unseen)",
         [&](Store& store, Attempts& all, QList<QJsonObject>&) {
             // Session 2 read the report session 1 also read, and saved after it without meeting it.
             const QString b = saveToken(2, 2, k1);
             Attempt second = attempt(k1, 2, 2, 115, 130, 140, rowsHolding(k1, b));
             for (auto& list : all.byStudy)
                 for (Attempt& a : list)
                     a.basis = QStringLiteral("-");
             all.byToken[saveToken(1, 1, k1)].basis = QStringLiteral("-");
             second.basis = QStringLiteral("-");
             all.add(second);
             store[k1] = rowsHolding(k1, b);
         }},
        {"a phase that did no work (every session's worklist empty, filled again and again)",
         [&](Store&, Attempts&, QList<QJsonObject>& sessions) {
             sessions = {report(1, 0, 2000, 0), report(2, 0, 2000, 0)};
         }},
        {"far fewer saves than sessions (every session opens patients, almost no save is acknowledged)",
         [&](Store&, Attempts&, QList<QJsonObject>& sessions) {
             sessions = {report(1, 40, 1, 1), report(2, 40, 1, 0), report(3, 40, 1, 0)};
         }},
        {"silent overwrite (a save that never met the save before it)",
         [&](Store& store, Attempts& all, QList<QJsonObject>&) {
             // Session 2 read at 100, session 1 saved from 130 to 140, session 2 wrote at 150 without asking.
             all.add(attempt(k2, 1, 2, 125, 130, 140, rowsHolding(k2, saveToken(1, 2, k2))));
             all.add(attempt(k2, 2, 2, 100, 150, 160, rowsHolding(k2, saveToken(2, 2, k2))));
             store[k2] = rowsHolding(k2, saveToken(2, 2, k2));
         }},
    };
    int wrong = 0;
    for (const Case& kase : cases) {
        Store store;
        Attempts all;
        QList<QJsonObject> sessions;
        clean(store, all, sessions);
        kase.plant(store, all, sessions);
        Checks c;
        c.quiet = true;
        checkWork(QStringLiteral("the phase"), sessions, c);
        checkNumbers(store, c);
        checkAcknowledged(all, c);
        checkHeld(store, all, std::numeric_limits<qint64>::max(), QStringLiteral("at the end"), c);
        checkOverwrites(all, c);
        const bool isClean = QLatin1String(kase.name).startsWith(QLatin1String("clean"));
        const bool right = isClean ? c.failures.isEmpty() : !c.failures.isEmpty();
        wrong += right ? 0 : 1;
        std::fprintf(stdout, "%s %s: %s\n", right ? "ok  " : "WRONG", kase.name,
                     c.failures.isEmpty() ? "passed" : qPrintable(c.failures.join(QStringLiteral("; "))));
    }
    return wrong == 0 ? 0 : 1;
}

struct RunOptions
{
    int workstations = 20, seconds = 60, soloSeconds = 20, patients = 30;
    int paceMs = 0;       // the N sessions open a patient every paceMs; 0: flat out (capacity)
    bool cluster = false; // midway, stop the active database node outright instead of killing connections
};

int coordinator(const RunOptions& run)
{
    const int workstations = run.workstations, seconds = run.seconds, soloSeconds = run.soloSeconds,
              patients = run.patients;
    if (workstations > 80) {
        std::fprintf(stderr, "bench-load: the demo data has 80 reading-room accounts\n");
        return 2;
    }
    // Stopping "the active node" of a single server would stop the service itself.
    if (run.cluster && !QFile::exists(test::stateDir() + QStringLiteral("/run/cluster-mode"))) {
        std::fprintf(stderr, "bench-load: --cluster needs the stack started as a cluster "
                             "(./run services stop; ./run services start --cluster)\n");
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
    // On the cluster nginx serves the pictures; the stack's web server only the scripts behind it.
    const bool nginx = QFile::exists(test::stateDir() + QStringLiteral("/run/cluster-mode"));
    const qint64 webPid = pidFromFile(test::stateDir() + (nginx ? QStringLiteral("/cluster/nginx.pid")
                                                                : QStringLiteral("/run/webserver.pid")));

    std::fprintf(stdout,
                 "load: 1 session alone for %d s, then %d sessions for %d s (patients from a pool of %d)\n",
                 soloSeconds, workstations, seconds, patients);
    std::fflush(stdout);
    // Every study a session marks "Dictated" leaves the worklist's "no sound" list. The session
    // alone marks every patient of its pool within seconds, which left the N sessions, whose
    // accounts list the same patients, an empty worklist: its marks are checked and then taken
    // back, so that both phases start on the same worklist.
    rootSqlOrDie(QStringLiteral("create table bench_sound (id int not null primary key, soundstatus "
                                "varchar(20), byid varchar(20), byname varchar(128));\n"
                                "insert into bench_sound select id, soundstatus, SoundByRadiologistID, "
                                "SoundByRadiologistName from worklist"),
                 db.name(), &sqlOk);
    // Session 80 runs alone, so that its account never meets the N sessions' own.
    const Phase solo = runPhase(db.name(), 80, 1, soloSeconds, patients, 0, dir.path(), {});
    Checks soloChecks;
    soloChecks.quiet = true;
    {
        Store afterSolo;
        QString error;
        if (readStore(db.name(), &afterSolo, &error))
            checkDictated(afterSolo, solo.sessions, soloChecks);
        else
            soloChecks.fail(QStringLiteral("cannot read the database after the session alone: ") + error);
        // Closed, so that the kill, which takes every connection to this database, spares it.
        checkerDatabase(db.name()).close();
        const QString restored = rootSqlOrDie(
            QStringLiteral("select count(*) from worklist w join bench_sound b on b.id = w.id where "
                           "w.soundstatus <> b.soundstatus;\n"
                           "update worklist w join bench_sound b on b.id = w.id set w.soundstatus = "
                           "b.soundstatus, w.SoundByRadiologistID = b.byid, w.SoundByRadiologistName = "
                           "b.byname"),
            db.name(), &sqlOk);
        std::fprintf(stdout,
                     "  the session alone marked %s image rows Dictated; taken back for the %d sessions\n",
                     qPrintable(restored), workstations);
        std::fflush(stdout);
    }

    rootSqlOrDie(QStringLiteral("FLUSH STATUS"), {}, &sqlOk);
    const qint64 db0 = cpuMsOfPid(dbPid), web0 = cpuMsOfTree(webPid);
    qint64 dbAtStop = -1; // the stopped node's CPU time, read just before it is stopped
    qint64 killedAt = 0;
    int killed = 0;
    Store afterKill;
    QString afterKillError;
    const Phase many =
        runPhase(db.name(), 1, workstations, seconds, patients, run.paceMs, dir.path(), [&](qint64 startAt) {
            // Midway, once every session has logged in.
            const qint64 at = startAt + seconds * 500LL;
            while (nowMs() < at)
                QThread::msleep(20);
            if (run.cluster) {
                // The node taking the writes stops dead, as a crashed machine does; the proxy
                // must move every session to the next node, and nothing acknowledged may be lost.
                dbAtStop = cpuMsOfPid(dbPid);
                killedAt = nowMs();
                if (dbPid <= 0 || ::kill(pid_t(dbPid), SIGKILL) != 0) {
                    std::fprintf(stderr, "bench-load: cannot stop the active node (pid %lld)\n",
                                 static_cast<long long>(dbPid));
                    sqlOk = false;
                    return;
                }
                killed = workstations;
                std::fprintf(stdout, "  stopped the active node (pid %lld) at %.1f s\n",
                             static_cast<long long>(dbPid), (killedAt - startAt) / 1000.0);
                std::fflush(stdout);
                // Read through the proxy as soon as it answers again.
                for (QDeadlineTimer up(120000); !up.hasExpired(); QThread::msleep(200)) {
                    afterKillError.clear();
                    if (readStore(db.name(), &afterKill, &afterKillError))
                        break;
                    QSqlDatabase::database(QStringLiteral("checks"), false).close();
                }
                return;
            }
            // The server drops every connection of the sessions, as KILL CONNECTION does.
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
            // Every save acknowledged before the kill must be there after it.
            if (!readStore(db.name(), &afterKill, &afterKillError) && afterKillError.isEmpty())
                afterKillError = QStringLiteral("no reason given");
            std::fprintf(stdout, "  killed %d connections at %.1f s\n", killed,
                         (killedAt - startAt) / 1000.0);
            std::fflush(stdout);
        });
    const qint64 wall = many.until - many.startAt;
    const qint64 dbEnd = run.cluster ? dbAtStop : cpuMsOfPid(dbPid), webEnd = cpuMsOfTree(webPid);
    const qint64 dbCpu = dbEnd < 0 || db0 < 0 ? -1 : dbEnd - db0,
                 webCpu = webEnd < 0 || web0 < 0 ? -1 : webEnd - web0;
    // The stopped node took its counters with it.
    const QString maxUsed =
        run.cluster
            ? QStringLiteral("- (the node was stopped)")
            : rootSqlOrDie(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Max_used_connections'"), {}, &sqlOk)
                  .section('\t', 1);

    // Figures.
    std::fprintf(
        stdout, "\n%s\n",
        run.paceMs > 0
            ? qPrintable(
                  QStringLiteral("paced: each session opens a patient every %1 s").arg(run.paceMs / 1000.0))
            : "flat out: the service's capacity");
    std::fprintf(stdout, "%-18s %7s %9s %9s   %7s %9s %9s   %6s\n", "action", "n", "median", "p95", "alone",
                 "median", "p95", "p95 x");
    for (const QString& a : kActions) {
        const QList<double> m = many.samples.value(a), s = solo.samples.value(a);
        const double p95 = percentile(m, 0.95), p95s = percentile(s, 0.95);
        std::fprintf(stdout, "%-18s %7d %7.1fms %7.1fms   %7d %7.1fms %7.1fms   %6s\n", qPrintable(a),
                     int(m.size()), percentile(m, 0.5), p95, int(s.size()), percentile(s, 0.5), p95s,
                     p95s > 0 && !m.isEmpty() ? qPrintable(QString::number(p95 / p95s, 'f', 2)) : "-");
    }
    qint64 clientCpu = 0;
    int iterations = 0, opened = 0, pictures = 0, missing = 0;
    for (const QJsonObject& o : many.sessions) {
        clientCpu += qint64(o.value(QStringLiteral("cpu_ms")).toDouble());
        iterations += o.value(QStringLiteral("iterations")).toInt();
        opened += o.value(QStringLiteral("opened")).toInt();
        pictures += o.value(QStringLiteral("pictures")).toInt();
        missing += o.value(QStringLiteral("missing_pictures")).toInt();
    }
    std::fprintf(
        stdout,
        "\npatients opened: %d (of %d tries) by %d sessions in %lld s (%.2f per s); pictures %d, not "
        "received %d\n",
        opened, iterations, workstations, static_cast<long long>(wall / 1000), opened * 1000.0 / wall,
        pictures, missing);
    std::fprintf(stdout, "server's peak connections (Max_used_connections): %s\n", qPrintable(maxUsed));
    const double cores = double(sysconf(_SC_NPROCESSORS_ONLN));
    auto share = [&](qint64 ms, qint64 over) {
        return ms < 0 || over <= 0 ? QStringLiteral("-")
                                   : QStringLiteral("%1%").arg(100.0 * ms / over, 0, 'f', 0);
    };
    std::fprintf(
        stdout,
        "CPU during the %d-session phase (%% of one core; the machine has %.0f): database%s %s, %s %s, "
        "sessions %s (%s each)\n",
        workstations, cores, run.cluster ? " (node 1, until its stop)" : "",
        qPrintable(share(dbCpu, run.cluster ? killedAt - many.startAt : wall)),
        nginx ? "nginx" : "web server", qPrintable(share(webCpu, wall)), qPrintable(share(clientCpu, wall)),
        qPrintable(share(clientCpu / qMax(1, workstations), wall)));

    if (run.cluster) {
        // The failover's cost: errors each session met, and the longest it waited for work again.
        int errors = 0, most = 0;
        qint64 longest = 0, longestAction = 0;
        for (const QJsonObject& o : many.sessions) {
            const int n = int(o.value(QStringLiteral("errors")).toArray().size());
            errors += n;
            most = qMax(most, n);
            longest = qMax(longest, qint64(o.value(QStringLiteral("outage_ms")).toDouble()));
            longestAction =
                qMax(longestAction, qint64(o.value(QStringLiteral("longest_action_ms")).toDouble()));
        }
        std::fprintf(stdout,
                     "failover: %d errors in %d sessions (%.2f per session, at most %d); longest wait from a "
                     "session's first failed action to its next working one %.1f s; longest single action "
                     "%.1f s\n",
                     errors, int(many.sessions.size()), errors / double(qMax(1, int(many.sessions.size()))),
                     most, longest / 1000.0, longestAction / 1000.0);
    }

    // Checks.
    std::fprintf(stdout, "\nchecks:\n");
    Checks c;
    if (!solo.ok || !many.ok || !sqlOk)
        c.fail(QStringLiteral("a session or a statement of the bench itself failed"));
    if (many.sessions.isEmpty() || solo.sessions.isEmpty())
        c.fail(QStringLiteral("no session reported"));
    for (const QString& f : soloChecks.failures)
        c.fail(QStringLiteral("the session alone: ") + f);
    checkWork(QStringLiteral("the session alone"), solo.sessions, c);
    checkWork(QStringLiteral("the %1 sessions").arg(workstations), many.sessions, c);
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
        // A session that keeps failing shows its first errors; their number says the rest.
        if (what.size() > 4)
            what = what.mid(0, 4) << QStringLiteral("and %1 more").arg(what.size() - 4);
        // A node stop may cost a session more than one error: it reconnects while the proxy still
        // sends it to the stopped node. Every error must still come after the stop.
        if (run.cluster && !errors.isEmpty()) {
            const auto early = std::find_if(errors.begin(), errors.end(), [&](const QJsonValue& e) {
                return qint64(e.toObject().value(QStringLiteral("t")).toDouble()) < killedAt;
            });
            if (early != errors.end())
                c.fail(QStringLiteral("session %1 reported an error before the node stop: %2")
                           .arg(session)
                           .arg(what.join(QStringLiteral("; "))));
            if (!o.value(QStringLiteral("went_on_after_error")).toBool())
                c.fail(QStringLiteral("session %1 did not go on after its errors").arg(session));
        } else if (run.cluster)
            continue;
        // No error at all is possible: a kill that lands on the fax lock's release (its failure
        // changes nothing, the server drops the lock with the connection) has nothing to report.
        else if (errors.size() > 1)
            c.fail(QStringLiteral("session %1 reported %2 errors, not one: %3")
                       .arg(session)
                       .arg(errors.size())
                       .arg(what.join(QStringLiteral("; "))));
        else if (errors.isEmpty())
            continue;
        else if (qint64(errors[0].toObject().value(QStringLiteral("t")).toDouble()) < killedAt)
            c.fail(QStringLiteral("session %1 reported an error before the kill: %2")
                       .arg(session)
                       .arg(what.join("")));
        else if (!o.value(QStringLiteral("went_on_after_error")).toBool())
            c.fail(QStringLiteral("session %1 did not go on after its error").arg(session));
    }
    QList<QJsonObject> all = solo.sessions;
    all += many.sessions;
    if (!afterKillError.isEmpty())
        c.fail(QStringLiteral("cannot read the database after the kill: ") + afterKillError);
    checkStore(db.name(), all, many.sessions, dir.path(), afterKillError.isEmpty() ? &afterKill : nullptr,
               killedAt, c);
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
        {QStringLiteral("short"),
         QStringLiteral("A few sessions for a few seconds, one kill, every check (for the test suite).")});
    args.addOption({QStringLiteral("pace"),
                    QStringLiteral("Paced run: each session opens a patient every s seconds."),
                    QStringLiteral("s")});
    args.addOption(
        {QStringLiteral("cluster"),
         QStringLiteral("Against the cluster (services/stack.sh start --cluster): midway, stop the active "
                        "node outright and show the failover's cost.")});
    args.addOption({QStringLiteral("pace-ms"), QStringLiteral("(internal)"), QStringLiteral("ms")});
    args.addOption(
        {QStringLiteral("check-self-test"),
         QStringLiteral("Plant a fault of each kind the checks are meant to catch, and see each caught.")});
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
        o.paceMs = args.value(QStringLiteral("pace-ms")).toInt();
        Workstation w(o);
        return w.run();
    }
    if (args.isSet(QStringLiteral("check-self-test")))
        return checkerSelfTest();
    // The short run: few patients, so that sessions meet on one study and answer "save over it".
    const bool brief = args.isSet(QStringLiteral("short"));
    RunOptions run;
    run.workstations = brief ? 3 : qMax(1, args.value(QStringLiteral("workstations")).toInt());
    run.seconds = brief ? 8 : qMax(4, args.value(QStringLiteral("seconds")).toInt());
    run.soloSeconds = brief ? 3
                      : args.isSet(QStringLiteral("solo-seconds"))
                          ? qMax(2, args.value(QStringLiteral("solo-seconds")).toInt())
                          : qMin(run.seconds, 20);
    run.patients = brief ? 4 : qMax(1, args.value(QStringLiteral("patients")).toInt());
    if (args.isSet(QStringLiteral("pace")))
        run.paceMs = qMax(100, int(args.value(QStringLiteral("pace")).toDouble() * 1000));
    run.cluster = args.isSet(QStringLiteral("cluster"));
    return coordinator(run);
}
