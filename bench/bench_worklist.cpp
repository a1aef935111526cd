// Worklist fill on a benchmark-sized worklist table: the full fill and the letter mode (no row
// limit), against the raw time of the same statement in the mariadb command-line client.
//
//   bench-worklist [--image-rows N] [--runs N] [--demogen PATH] [--short]
//
// Needs the service stack (services/stack.sh start). The table is built in a scratch database by
// talma-demogen's size switch; without that program the bench writes comparable rows itself.

#include "BenchSupport.h"
#include "common/TestEnv.h"
#include "data/DataModule.h"
#include "data/Session.h"
#include "worklist/core/DoctorList.h"
#include "worklist/core/WorklistFill.h"
#include "worklist/core/WorklistList.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace talma;
using namespace talma::worklist;

namespace {

struct Timing
{
    double best = 0;
    double median = 0;
};

Timing summarise(QList<double> ms)
{
    // Sorts the copy taken by value, so the caller's list keeps its order; best is the first
    // element and median the one at size/2, e.g. seven runs give index 3, and four runs give index
    // 2, the upper of the two middle values. Every list main passes holds `runs` entries, and
    // `runs` is at least 1.
    std::sort(ms.begin(), ms.end());
    return {ms.first(), ms[ms.size() / 2]};
}

// Candidates are tried in order: the --demogen path, then TALMA_DEMOGEN, then TALMA_BUILD_DIR,
// then the compiled-in binary folder, then the source tree's build folder. The first executable
// one wins. An empty result makes main write its own rows.
QString findDemogen(const QString& given)
{
    QStringList candidates;
    if (!given.isEmpty())
        candidates << given;
    if (qEnvironmentVariableIsSet("TALMA_DEMOGEN"))
        candidates << qEnvironmentVariable("TALMA_DEMOGEN");
    if (qEnvironmentVariableIsSet("TALMA_BUILD_DIR"))
        candidates << qEnvironmentVariable("TALMA_BUILD_DIR") +
                          QStringLiteral("/services/demogen/talma-demogen");
    candidates << QStringLiteral(TALMA_BINARY_DIR "/services/demogen/talma-demogen")
               << test::sourceDir() + QStringLiteral("/build/services/demogen/talma-demogen");
    for (const QString& c : candidates)
        if (QFileInfo(c).isExecutable())
            return c;
    return {};
}

QString socketPath()
{
    // The server's local socket under the test state folder; talma-demogen connects through it as
    // root.
    return test::stateDir() + QStringLiteral("/mysql/mysqld.sock");
}

// The root password goes in through the environment, not the arguments. Error output is forwarded
// as it comes; standard output is echoed only after a clean finish. Returns false on timeout,
// crash or a non-zero exit, and main then falls back to writeOwnRows.
bool runDemogen(const QString& program, const QString& database, int rows)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALMA_DB_PASSWORD"), test::dbRootPassword());
    p.setProcessEnvironment(env);
    p.start(program,
            {QStringLiteral("--socket"), socketPath(), QStringLiteral("--user"), QStringLiteral("root"),
             QStringLiteral("--database"), database, QStringLiteral("--image-rows"), QString::number(rows)});
    // 30 * 60 * 1000 ms is a thirty-minute ceiling for building the table.
    if (!p.waitForFinished(30 * 60 * 1000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    std::printf("%s", p.readAllStandardOutput().constData());
    return true;
}

// Rows shaped like the service's: patients with one to four studies of several images each,
// a handful of referring doctors, the usual status words.
bool writeOwnRows(const QString& database, int rows)
{
    // The counts passed to rng.bounded below must match these tables: 23 first names, 23 last
    // names, 8 doctors, 5 statuses.
    static const char* const first[] = {"Anna", "Ben",  "Carla", "David",  "Emma",  "Frank", "Grace", "Henry",
                                        "Iris", "Jack", "Kara",  "Liam",   "Mia",   "Noah",  "Olga",  "Paul",
                                        "Rosa", "Sam",  "Tina",  "Victor", "Wendy", "Yusuf", "Zoe"};
    static const char* const last[] = {"Adams",  "Baker",  "Clark", "Diaz",  "Evans", "Fisher",
                                       "Garcia", "Hughes", "Ito",   "Jones", "Khan",  "Lopez",
                                       "Moore",  "Nolan",  "Owens", "Patel", "Reed",  "Smith",
                                       "Turner", "Usman",  "Vance", "Walsh", "Young"};
    static const char* const doctors[] = {"Dr. Alan Brooks", "Dr. Beth Carter", "Dr. Chris Dunn",
                                          "Dr. Dana Ellis",  "Dr. Eric Ford",   "Dr. Fay Grant",
                                          "Dr. Gus Hale",    "Dr. Hana Ives"};
    // Repeated words weight the pick: NEW 2 in 5, New 1 in 5, Final 2 in 5.
    static const char* const statuses[] = {"NEW", "NEW", "New", "Final", "Final"};
    // A fixed seed makes the same row count produce the same rows on every run.
    QRandomGenerator rng(42);
    // Two accounts that main's cases look up by id: 1 is the Radiologist, whose folder lists five
    // doctors, and 2 is the Transcriptionist with one. The folder text is what parseDoctorList
    // reads.
    QString sql = QStringLiteral(
        "INSERT INTO docinfo (id, login, password, docname, privilege, folder) VALUES "
        "(1,'radiologist','radiologist','Dr. Rachel Stone','Radiologist',"
        "'''Dr. Alan Brooks'', ''Dr. Beth Carter'', ''Dr. Chris Dunn'', ''Dr. Dana Ellis'', ''Dr. Fay "
        "Grant'''),"
        "(2,'transcriptionist','transcriptionist','Tina Marsh','Transcriptionist','''Dr. Alan Brooks''');\n");
    int written = 0;
    QStringList batch;
    // Appends the pending tuples as one multi-row INSERT and empties the batch. It does nothing on
    // an empty batch, so the call after the loop is harmless when the row count is an exact
    // multiple of 1000.
    auto flush = [&] {
        if (batch.isEmpty())
            return;
        sql += QStringLiteral(
                   "INSERT INTO worklist (filename, patientid, patientname, exam, dos, dates, doctorname, "
                   "status, soundstatus, transcriptionstatus) VALUES ") +
               batch.join(QLatin1Char(',')) + QStringLiteral(";\n");
        batch.clear();
    };
    // Patients are made until `rows` image rows exist. The inner loops test `written < rows` too,
    // so the last patient can be cut short: rows = 5 with a first patient of one 13-image study
    // writes only 5 of those images.
    for (int patient = 1; written < rows; ++patient) {
        // Patient 7 becomes B000007.
        const QString pid = QStringLiteral("B%1").arg(patient, 6, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("%1 %2").arg(QString::fromLatin1(first[rng.bounded(23)]),
                                                         QString::fromLatin1(last[rng.bounded(23)]));
        const int studies = 1 + int(rng.bounded(4));
        for (int s = 0; s < studies && written < rows; ++s) {
            // A study date 0 to 539 days before 2024-06-30.
            const QDate date = QDate(2024, 6, 30).addDays(-int(rng.bounded(540)));
            const QString doctor = QString::fromLatin1(doctors[rng.bounded(8)]);
            const QString status = QString::fromLatin1(statuses[rng.bounded(5)]);
            // About 30 in 100 studies are dictated.
            const bool dictated = rng.bounded(100) < 30;
            // Each study has 2 to 13 images.
            const int images = 2 + int(rng.bounded(12));
            for (int i = 1; i <= images && written < rows; ++i, ++written) {
                // Each chained arg fills the lowest placeholders left: pid and the MMddyyyy date
                // fill %1 and %2, the image number %3, the name %4, the study index %5, the two
                // date forms %6 and %7, then doctor, status and sound word %8 to %10. %4 and %8
                // carry no quotes in the template; their literal form comes from test::sqlText.
                batch << QStringLiteral("('%1_%2_%3.dcm','%1',%4,'CR %5','%6','%7',%8,'%9','%10','')")
                             .arg(pid, date.toString(QStringLiteral("MMddyyyy")))
                             .arg(i)
                             .arg(test::sqlText(name))
                             .arg(s)
                             .arg(date.toString(QStringLiteral("MM/dd/yyyy")), date.toString(Qt::ISODate))
                             .arg(test::sqlText(doctor), status,
                                  dictated ? QStringLiteral("Dictated") : QStringLiteral("no sound"));
                // Keeps each INSERT to at most 1000 tuples.
                if (batch.size() == 1000)
                    flush();
            }
        }
    }
    flush();
    QString error;
    // The whole script goes to the server in one root call.
    if (!test::rootSql(sql, database, nullptr, &error)) {
        std::fprintf(stderr, "bench-worklist: writing rows failed: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// The statement as the client gets it: every placeholder replaced by its value as a literal.
QString literalStatement(const Statement& s)
{
    // Each ":N" marker is replaced by the text of the parameter whose name equals the digits N,
    // without the colon. If several match, the last one wins; a marker with no match gets sqlText
    // of an empty value. For example, "where id=:1" with parameter ("1", 5) becomes "where id="
    // followed by sqlText("5").
    QString text = s.lines.join(QLatin1Char('\n'));
    static const QRegularExpression marker(QStringLiteral(":(\\d+)"));
    QString out;
    qsizetype at = 0;
    auto it = marker.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Copies the text between the previous marker's end and this marker.
        out += text.mid(at, m.capturedStart() - at);
        QString value;
        for (const auto& p : s.params)
            if (p.first == m.captured(1))
                value = p.second.toString();
        out += test::sqlText(value);
        at = m.capturedEnd();
    }
    // Copies the tail after the last marker.
    out += text.mid(at);
    return out;
}

// Wall time of the statement in the mariadb client over TCP, its output thrown away.
double clientMs(const Settings& settings, const QString& statement, bool compress)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MYSQL_PWD"), settings.dbPassword); // kept off the command line
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    // --no-defaults keeps option files out, so only these arguments shape the connection. The
    // timer below spans process start, connect, query and writing output to the null device.
    QStringList args{QStringLiteral("--no-defaults"),
                     QStringLiteral("--protocol=TCP"),
                     QStringLiteral("-h"),
                     settings.dbHost,
                     QStringLiteral("-P"),
                     QString::number(settings.dbPort),
                     QStringLiteral("-u"),
                     settings.dbUser,
                     QStringLiteral("--batch")};
    if (compress)
        args << QStringLiteral("--compress");
    args << settings.dbName << QStringLiteral("-e") << statement;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("mariadb"), args);
    // Waits up to ten minutes; the time is read after the wait, whether or not the process
    // finished.
    p.waitForFinished(10 * 60 * 1000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "bench-worklist: mariadb client failed: %s\n",
                     p.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

// One row of the results table: its label, the docinfo id whose privilege and folder drive the
// fill, and the mode, which is empty for the full fill or a letter for the letter mode.
struct Case
{
    QString label;
    int account;
    QString mode;
};

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform lets QApplication start without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The folder is named per user id and limited to the owner.
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        // The offscreen platform wants a private runtime folder; the temporary one serves.
        const QString runtime = QDir::temp().filePath(QStringLiteral("talma-bench-%1").arg(getuid()));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench-worklist"));

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("image-rows"), QStringLiteral("Worklist image rows."),
                                     QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("Runs per case."),
                                     QStringLiteral("n"), QStringLiteral("7"));
    const QCommandLineOption demogenOpt(QStringLiteral("demogen"), QStringLiteral("talma-demogen program."),
                                        QStringLiteral("path"));
    parser.addOptions({rowsOpt, runsOpt, demogenOpt, bench::shortOption()});
    parser.process(app);
    const bool quick = parser.isSet(QStringLiteral("short"));
    // --short means 2000 rows unless --image-rows is given, and one run. A value below 1, or text
    // that toInt reads as 0, is raised to 1.
    const int rows = quick && !parser.isSet(rowsOpt) ? 2000 : std::max(1, parser.value(rowsOpt).toInt());
    const int runs = quick ? 1 : std::max(1, parser.value(runsOpt).toInt());

    // Fails, with exit 1, when the service stack is not running.
    test::ScratchDatabase db(QStringLiteral("bench"));
    if (!db.ok()) {
        std::fprintf(
            stderr,
            "bench-worklist: no scratch database (is the stack running? services/stack.sh start): %s\n",
            qPrintable(db.error()));
        return 1;
    }

    // The load time covers the search for talma-demogen and the writing of all rows.
    QElapsedTimer loadClock;
    loadClock.start();
    const QString demogen = findDemogen(parser.value(demogenOpt));
    QString source;
    if (!demogen.isEmpty() && runDemogen(demogen, db.name(), rows)) {
        source = QStringLiteral("talma-demogen");
    } else {
        if (!demogen.isEmpty())
            std::fprintf(stderr, "bench-worklist: talma-demogen failed; writing rows without it\n");
        if (!writeOwnRows(db.name(), rows))
            return 1;
        source = QStringLiteral("bench's own rows");
    }
    QString loaded;
    // ANALYZE refreshes index statistics for the freshly loaded table. The count is read from the
    // last line of the output; toInt gives 0 if that line is not a number.
    test::rootSql(QStringLiteral("ANALYZE TABLE worklist; SELECT COUNT(*) FROM worklist;"), db.name(),
                  &loaded);
    const int imageRows = loaded.trimmed().split(QLatin1Char('\n')).last().toInt();
    // The letter most patient names start with: the largest list the letter mode makes.
    QString top;
    test::rootSql(
        QStringLiteral("SELECT LOWER(LEFT(patientname,1)) l FROM worklist GROUP BY l ORDER BY COUNT(*) DESC "
                       "LIMIT 1"),
        db.name(), &top);
    // Falls back to "a" when the query returns nothing.
    const QString letter = top.trimmed().isEmpty() ? QStringLiteral("a") : top.trimmed();

    const Settings settings = db.settings();
    TDataModule1 dm(settings);
    if (!dm.connectToServer()) {
        std::fprintf(stderr, "bench-worklist: cannot connect: %s\n", qPrintable(dm.connectError()));
        return 1;
    }

    std::printf(
        "worklist table: %d image rows (%s) in %s, loaded in %.1f s; %d runs per case, best and median\n",
        imageRows, qPrintable(source), qPrintable(db.name()), loadClock.elapsed() / 1000.0, runs);
    // `select 1` runs measure the client's start-up and connect alone; net below subtracts their
    // best.
    QList<double> baseline;
    for (int i = 0; i < runs; ++i)
        baseline << clientMs(settings, QStringLiteral("select 1"), false);
    const Timing base = summarise(baseline);
    std::printf("mariadb client start-up and connect alone (select 1): best %.1f ms, median %.1f ms\n\n",
                base.best, base.median);

    const QList<Case> cases{
        {QStringLiteral("full, Radiologist (limit 500)"), 1, QString()},
        {QStringLiteral("full, Transcriptionist (limit 1000)"), 2, QString()},
        {QStringLiteral("letter '%1', Radiologist (no limit)").arg(letter), 1, letter},
        {QStringLiteral("letter '%1', Transcriptionist (no limit)").arg(letter), 2, letter},
    };

    std::printf("%-42s %8s %8s %11s %11s %11s %11s %6s %6s\n", "case", "rows", "patients", "fill ms",
                "slot ms", "client ms", "client -C", "ratio", "net");
    bool allWithinGoal = true;
    for (const Case& c : cases) {
        // Each case gets its own session. Its id and privilege come from docinfo, and the doctor
        // list comes from the folder, with an empty list when the folder does not parse.
        Session session;
        session.id = QString::number(c.account);
        // Closing and clearing first keeps text and bindings from an earlier case out of this
        // lookup.
        dm.Myquery.close();
        dm.Myquery.clear();
        dm.Myquery.addLine(QStringLiteral("select privilege, folder from docinfo where id=:1"));
        dm.Myquery.bindInt(QStringLiteral(":1"), c.account);
        dm.Myquery.open();
        session.privilege = dm.Myquery.text(QStringLiteral("privilege"));
        const auto doctors = parseDoctorList(dm.Myquery.text(QStringLiteral("folder")));
        // The statement built here is used only for the client runs, through literalStatement.
        const Statement statement =
            buildWorklistStatement(c.mode, session.isTranscriptionist(), doctors.value_or(QStringList()), {});

        WorklistList list;
        WorklistFill fill(dm, session, list);
        QList<double> fillMs, slotMs, clientPlain, clientCompressed;
        // Each run times the fill, then PatientListQuery reopened, then the plain client, then the
        // compressed client.
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            const auto result = fill.run(c.mode);
            fillMs << double(t.nsecsElapsed()) / 1e6;
            // Any result other than Filled ends the bench with exit 1.
            if (result != WorklistFill::Result::Filled) {
                std::fprintf(stderr, "bench-worklist: %s did not fill: %s\n", qPrintable(c.label),
                             qPrintable(fill.message()));
                return 1;
            }
            // The statement alone through the slot: what the fill adds on top is its own work.
            t.restart();
            // Reopens whatever statement the fill left in PatientListQuery.
            dm.PatientListQuery.open();
            slotMs << double(t.nsecsElapsed()) / 1e6;
            clientPlain << clientMs(settings, literalStatement(statement), false);
            clientCompressed << clientMs(settings, literalStatement(statement), true);
        }
        const Timing f = summarise(fillMs), s = summarise(slotMs), r = summarise(clientPlain),
                     rc = summarise(clientCompressed);
        // Fill best 120 ms against client best 100 ms gives 1.2, within the 1.5 goal.
        const double ratio = f.best / r.best;
        // Client best 100 ms and select-1 best 60 ms give 120 / 40 = 3.0. The 0.1 floor keeps a
        // client run no slower than select 1 from dividing by zero or by a negative number.
        const double net = f.best / std::max(0.1, r.best - base.best);
        // The goal only shapes the closing line.
        allWithinGoal = allWithinGoal && ratio <= 1.5;
        // The rows column is the fill's resultRows; the patients column is the list's totalCount.
        std::printf("%-42s %8d %8d %11s %11s %11s %11s %6.2f %6.2f\n", qPrintable(c.label), fill.resultRows(),
                    list.totalCount(),
                    qPrintable(QStringLiteral("%1/%2").arg(f.best, 0, 'f', 1).arg(f.median, 0, 'f', 1)),
                    qPrintable(QStringLiteral("%1/%2").arg(s.best, 0, 'f', 1).arg(s.median, 0, 'f', 1)),
                    qPrintable(QStringLiteral("%1/%2").arg(r.best, 0, 'f', 1).arg(r.median, 0, 'f', 1)),
                    qPrintable(QStringLiteral("%1/%2").arg(rc.best, 0, 'f', 1).arg(rc.median, 0, 'f', 1)),
                    ratio, net);
    }
    std::printf(
        "\ntimes: best/median. ratio = best fill / best plain client run (client start-up and connect "
        "included); net = best fill / (best client run - best select 1), the statement's share alone.\n"
        "slot: the statement alone through PatientListQuery; client -C: with --compress, as the program's "
        "connection. Goal ratio <= 1.5: %s\n",
        allWithinGoal ? "met" : "NOT met");

    // Returns 0 whether or not the goal was met.
    return 0;
}
