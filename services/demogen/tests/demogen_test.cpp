// The reference schema and the demo set, checked against the running MariaDB of the
// service stack: every statement the workstation sends must run on the schema, and the
// demo data must hold the cases the workstation's behaviour depends on.

#include "DbWriter.h"
#include "DemoData.h"
#include "LocalFiles.h"
#include "WebFolder.h"

#include "data/LocalDatabase.h"
#include "data/LocalQuery.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace talma::demogen;

namespace {

// Seed passed to every generate and writer call, so the demo set and its file names repeat between
// runs; DemoGenerate checks that the same seed gives the same digest and that seed + 1 gives a
// different one.
constexpr std::uint64_t kSeed = 42;

int dbPort()
{
    // A non-numeric TALMA_DB_PORT reads as 0, so a malformed value makes the connection fail
    // instead of falling back to 33306.
    return qEnvironmentVariableIsSet("TALMA_DB_PORT") ? qEnvironmentVariableIntValue("TALMA_DB_PORT") : 33306;
}

QString rootPassword()
{
    // The password file lives in the state directory: TALMA_STATE_DIR when set, else the directory
    // fixed at build time.
    const QString state = qEnvironmentVariableIsSet("TALMA_STATE_DIR")
                              ? qEnvironmentVariable("TALMA_STATE_DIR")
                              : QStringLiteral(TALMA_DEFAULT_STATE_DIR);
    QFile f(state + QStringLiteral("/db-root.password"));
    // Trimmed so that a trailing newline in the file is not sent as part of the password; an
    // unreadable file yields an empty password, and the admin connection then fails to open.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// Registers a QMYSQL connection under name and tries to open it; the result of open() is dropped,
// so callers test isOpen() and lastError(). The names must differ ("admin", "demo"), because the
// fixture later finds each connection again by name. An empty database name connects without
// selecting a schema.
QSqlDatabase connectAs(const QString& name, const QString& user, const QString& password,
                       const QString& database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(dbPort());
    db.setUserName(user);
    db.setPassword(password);
    db.setDatabaseName(database);
    db.open();
    return db;
}

// Runs a SQL file statement by statement and stops at the first statement that fails, putting the
// driver message and the statement's first 200 characters into error. A file that cannot be opened
// reports the file error instead.
bool execScript(QSqlDatabase& db, const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    const QString script = QString::fromUtf8(f.readAll());
    // Statements are cut only where a semicolon ends a line, so semicolons in the middle of a line
    // stay inside their statement.
    for (const QString& piece : script.split(QStringLiteral(";\n"))) {
        QString stmt;
        // Lines whose trimmed text starts with "--" are dropped before the emptiness test, so a
        // piece made only of comments is skipped instead of being sent as an empty query.
        for (const QString& line : piece.split(QLatin1Char('\n')))
            if (!line.trimmed().startsWith(QStringLiteral("--")))
                stmt += line + QLatin1Char('\n');
        if (stmt.trimmed().isEmpty())
            continue;
        QSqlQuery q(db);
        if (!q.exec(stmt)) {
            *error = q.lastError().text() + QStringLiteral(" in: ") + stmt.left(200);
            return false;
        }
    }
    return true;
}

// A scratch database loaded from schema.sql and filled with the demo set, shared by the
// tests of this file (the account talma works in it, as the workstation's tests do).
class DemoDatabase : public ::testing::Test
{
protected:
    // Runs once before the tests of the suite. It creates a scratch database named after the
    // process id, loads the schema into it as the account talma, generates the demo set with kSeed
    // at its default size (target 0) and writes that set. The ASSERTs end setup at the first
    // failing step.
    static void SetUpTestSuite()
    {
        s_name = QStringLiteral("talmatest_demogen_%1").arg(::getpid());
        QSqlDatabase admin =
            connectAs(QStringLiteral("admin"), QStringLiteral("root"), rootPassword(), QString());
        // The message names the start command of the stack, because an unreachable server is the
        // usual cause of failure here.
        ASSERT_TRUE(admin.isOpen()) << "MariaDB of the service stack not reachable on port " << dbPort()
                                    << " (services/stack.sh start): "
                                    << admin.lastError().text().toStdString();
        QSqlQuery q(admin);
        // Removes a database left behind by an earlier run that had the same process id; without
        // this, CREATE would fail.
        ASSERT_TRUE(q.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + s_name));
        // The collation is case-insensitive. This is why the edge-case checks use binary
        // comparisons to tell 'NEW' from 'New' and 'p1001' from 'P1001'.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE DATABASE ") + s_name +
                           QStringLiteral(" CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci")));

        QSqlDatabase db =
            connectAs(QStringLiteral("demo"), QStringLiteral("talma"), QStringLiteral("talma"), s_name);
        ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
        QString error;
        ASSERT_TRUE(execScript(db, QStringLiteral(TALMA_SCHEMA_SQL), &error)) << error.toStdString();
        // The set is kept on the heap for the whole suite and freed in TearDownTestSuite; tests
        // take their dos, patientid and exam keys from it, so their binds match rows that exist.
        s_set = new DemoSet(generate(kSeed, 0));
        DbWriteStats stats;
        ASSERT_TRUE(writeDemoSet(db, *s_set, kSeed, &stats));
    }

    static void TearDownTestSuite()
    {
        // The admin connection registered in setup is still there; if it never opened, the drop is
        // skipped and only the set is freed.
        QSqlDatabase admin = QSqlDatabase::database(QStringLiteral("admin"));
        if (admin.isOpen())
            QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS ") + s_name);
        delete s_set;
        s_set = nullptr;
    }

    // The connection registered as "demo" in SetUpTestSuite; every fixture query runs on it.
    static QSqlDatabase db() { return QSqlDatabase::database(QStringLiteral("demo")); }

    // Runs a statement the way the workstation does: its lines joined with line
    // breaks, values bound by their digit names.
    static QSqlQuery run(const QStringList& lines, const QList<QPair<QString, QVariant>>& binds = {})
    {
        // Failures of prepare and exec are non-fatal EXPECTs that print the statement, so the test
        // continues. The query is returned positioned before its first row, so callers must call
        // next().
        QSqlQuery q(db());
        EXPECT_TRUE(q.prepare(lines.join(QLatin1Char('\n')))) << q.lastError().text().toStdString();
        for (const auto& b : binds)
            q.bindValue(b.first, b.second);
        EXPECT_TRUE(q.exec()) << lines.join(QLatin1Char(' ')).toStdString() << ": "
                              << q.lastError().text().toStdString();
        return q;
    }

    static int rowCount(QSqlQuery& q)
    {
        // Steps through the whole result, so the query is exhausted afterwards.
        int n = 0;
        while (q.next())
            ++n;
        return n;
    }

    static const Study& studyWith(const std::function<bool(const Study&)>& pred)
    {
        // Studies are searched in generation order, and the first one that matches is returned.
        for (const Study& s : s_set->studies)
            if (pred(s))
                return s;
        // When no study matches, a non-fatal failure is recorded and the first study is returned,
        // so the caller runs on with a study that may lack the wanted trait.
        ADD_FAILURE() << "no demo study of the wanted kind";
        return s_set->studies.front();
    }

    // For example talmatest_demogen_12345 for process 12345; TearDownTestSuite drops it by this
    // name.
    static inline QString s_name;
    static inline DemoSet* s_set = nullptr;
};

// One workstation statement: a label for the failure trace, lines that run joins with line breaks,
// named binds, and the columns the result must offer.
struct Declared
{
    const char* what;
    QStringList lines;
    QList<QPair<QString, QVariant>> binds;
    QStringList columns; // columns the result must offer
};

// Each statement must prepare and execute on the loaded schema and must offer its declared
// columns. Row counts are not checked. QSqlRecord::indexOf matches names without regard to case,
// so "DOS" and "Patientid" find dos and patientid.
TEST_F(DemoDatabase, WorkstationStatementsRunOnTheSchema)
{
    // A final study with at least two images, so that the image, report and fax statements have a
    // real study to address.
    const Study& s = studyWith([](const Study& x) { return x.filenames.size() >= 2 && x.status == "Final"; });
    // The folder column already holds a doctor list in SQL form; the statements paste it between
    // parentheses after "in".
    const QString folder = s_set->accounts[0].folder;
    // dos, patientid and exam together name one study across its many image rows.
    const QList<QPair<QString, QVariant>> key = {{":1", s.dos}, {":2", s.patientid}, {":3", s.exam}};
    // The list runs in order on one connection, and the updates change the chosen study in the
    // shared database for the tests that follow. "read number" must follow "draw number", because
    // LAST_INSERT_ID gives the id of this connection's last insert. Binds go by name, so ":6" may
    // be bound before ":3", and a number may be left out.
    const QList<Declared> statements = {
        {"login",
         {"select * from docinfo where login=:1 and password=:2"},
         {{":1", "radiologist"}, {":2", "radiologist"}},
         {"id", "docname", "login", "privilege"}},
        {"reminder",
         {"select * from docinfo where email=:1"},
         {{":1", "radiologist@talma.test"}},
         {"password"}},
        {"doctor list", {"select folder from docinfo where id=:1"}, {{":1", 1}}, {"folder"}},
        {"full list, other role",
         {"select filename, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
          "dos,doctorname,soundstatus,transcriptionstatus from worklist where doctorname in ",
          "(", folder, ")", "order by id desc limit 500"},
         {},
         {"id", "patientid", "patientname", "exam2", "status", "dos", "doctorname", "soundstatus",
          "transcriptionstatus"}},
        {"search, transcriptionist",
         {"select filename,dates, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
          "dos,doctorname,soundstatus,transcriptionstatus from worklist where 0=0",
          " AND patientid=:1 ", "AND patientname like :2 ", "AND doctorname like :3 ", "AND dos=:4",
          "order by dates desc limit 500"},
         {{":1", s.patientid}, {":2", "%a%"}, {":3", "%Dr%"}, {":4", s.dos}},
         {"dates"}},
        {"letter, other role",
         {"select filename,dates, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
          "dos,doctorname,soundstatus,transcriptionstatus  from worklist where ( patientname like :1 and "
          "doctorname in ",
          "(", folder, "))", "order by dates  desc"},
         {{":1", "c%"}},
         {"exam2"}},
        {"study list",
         {"select distinct dates,soundstatus, patientid, patientname, status, dos , CAST(exam as char(255)) "
          "as exam, radiologistID,doctorname, radiologist, fullpath,",
          "uniquenumber,SoundByRadiologistID,SoundByRadiologistName from worklist ", "where patientid=:1",
          "order by dates  DESC , status DESC"},
         {{":1", s.patientid}},
         {"exam", "status", "DOS", "soundstatus", "Patientid", "Patientname", "radiologist", "doctorname",
          "radiologistID", "fullpath", "uniquenumber", "SoundByRadiologistID", "SoundByRadiologistName"}},
        {"image list",
         {"select * from worklist where dos =:1 and patientid =:2 and exam =:3 order by id desc"},
         key,
         {}},
        {"image record",
         {"select * from worklist where filename=:1"},
         {{":1", s.filenames.first()}},
         {"patientid",
          "patientname",
          "status",
          "dos",
          "impression",
          "resultat",
          "id",
          "dates",
          "exam",
          "doctorname",
          "examreason",
          "filename",
          "fullpath",
          "gif_filename",
          "docfoldername",
          "radiologist",
          "radiologistID",
          "soundstatus",
          "transcriptionstatus",
          "editingstatus"}},
        {"referring doctor",
         {"select id, title , fax  from docinfo where docname=:1"},
         {{":1", s.doctorname}},
         {"fax"}},
        {"draw number", {"insert into getunumber (test) values(1)"}, {}, {}},
        {"read number", {"select LAST_INSERT_ID() as unumber"}, {}, {"unumber"}},
        {"store number",
         {"update worklist set uniquenumber =:1 where (dos =:2 and patientid=:3 and exam=:4)"},
         {{":1", "1"}, {":2", s.dos}, {":3", s.patientid}, {":4", s.exam}},
         {}},
        {"editor texts",
         {"select resultat, impression, examreason from worklist where dos=:1 and patientid=:2 and exam=:3"},
         key,
         {"resultat", "impression", "examreason"}},
        {"save report",
         {"update worklist set resultat =:1 , impression=:2 , status=:6 , radiologistid=:7 , "
          "ReportTimeStamp=:8  where dos=:3 and patientid=:4 and exam=:5"},
         {{":1", "<p>r</p>"},
          {":2", "<p>i</p>"},
          {":3", s.dos},
          {":4", s.patientid},
          {":5", s.exam},
          {":6", "Final"},
          {":7", 3},
          {":8", "Date: 3/14/2009 - Time: 2:05:07 PM"}},
         {}},
        {"transcripted",
         {"update worklist set transcriptionStatus =:1 where dos=:3 and patientid=:4 and exam=:5"},
         {{":1", "Transcripted"}, {":3", s.dos}, {":4", s.patientid}, {":5", s.exam}},
         {}},
        {"fax queue row",
         {"select * from faxoutbox where patientid=:1 and dos=:2 and exam =:3"},
         {{":1", s.patientid}, {":2", s.dos}, {":3", s.exam}},
         {"PATIENTNAME", "status", "faxnumber", "dos", "patientid", "exam", "doctorname", "myfile"}},
        {"macro list",
         {"SELECT",
          " macro.macroid,macro.title  as title,",
          "                        macro.impression as impression,",
          "                        macro.result as result,",
          "                macro.userid as userid",
          "",
          "FROM",
          "  macro",
          "  INNER JOIN groups_and_macros ON (macro.macroid = groups_and_macros.macroid)",
          "",
          "where groups_and_macros.groupid=:1",
          "",
          "",
          "",
          "  Union",
          "",
          "SELECT",
          " macro.macroid,macro.title  as title,",
          "                        macro.impression as impression,",
          "                        macro.result as result,",
          "                macro.userid as userid",
          "",
          "FROM",
          "  macro",
          "Where macro.userid=:2",
          ""},
         {{":1", 1}, {":2", 1}},
         {"macroid", "title", "impression", "result", "userid"}},
        {"save macro",
         {"insert into macro (title,impression,result,userid) values(:1, :2 , :3 , :4)"},
         {{":1", "t"}, {":2", "<p>i</p>"}, {":3", "<p>r</p>"}, {":4", 1}},
         {}},
        {"normal report", {"select * from speedmacro where ID=1"}, {}, {"result", "impression"}},
        {"dictation",
         {"select impressionvoice as sound from voices where patientid=:1 and dos =:2 and exam=:3"},
         {{":1", s.patientid}, {":2", s.dos}, {":3", s.exam}},
         {"sound"}},
        {"mark dictated",
         {"update worklist set soundstatus=:4 , SoundByRadiologistID=:5 , SoundByRadiologistName=:6 , "
          "radiologistID =:7 where dos =:1 and patientid =:2 and exam =:3"},
         {{":1", s.dos},
          {":2", s.patientid},
          {":3", s.exam},
          {":4", "Dictated"},
          {":5", "1"},
          {":6", "Dr. Rachel Stone"},
          {":7", "1"}},
         {}},
        {"report sheet",
         {"select exam, examreason, resultat, impression, doctorname, ReportTimeStamp from worklist where "
          "(dos=:1 and patientid=:2 and CAST(exam as char(255))=:3) "},
         key,
         {"ReportTimeStamp"}},
        {"reset report",
         {"update worklist set status=:1,impression=:3 , resultat=:4 , radiologistid=0 , soundstatus=:8 "
          "where dos=:5 and patientid=:6 and exam=:7"},
         {{":1", "New"},
          {":3", ""},
          {":4", ""},
          {":5", s.dos},
          {":6", s.patientid},
          {":7", s.exam},
          {":8", "no sound"}},
         {}},
        {"done studies",
         {"select *  from DocStudies", "WHERE", "dates BETWEEN :1 AND :2  AND", "status = 'Final'  and ",
          "radiologistID = :3"},
         {{":1", QDate(2020, 1, 1)}, {":2", QDate(2030, 1, 1)}, {":3", 1}},
         {"cost", "RadilogistName", "patientname", "patientid", "dates", "exam", "doctorname", "status",
          "radiologistID"}},
        {"CD rows", {"select * from Worklist where patientid =:1"}, {{":1", s.patientid}}, {"filename"}},
    };
    for (const Declared& d : statements) {
        // Labels any failure below, including those reported inside run, with the statement's
        // name.
        SCOPED_TRACE(d.what);
        QSqlQuery q = run(d.lines, d.binds);
        const QSqlRecord rec = q.record();
        for (const QString& c : d.columns)
            EXPECT_GE(rec.indexOf(c), 0) << d.what << " lacks column " << c.toStdString();
    }
}

// Each listed login must work with its own login as password, carry the expected privilege, a name
// and an @talma.test address, and have a doctor list that pastes into SQL and matches worklist
// rows.
TEST_F(DemoDatabase, AccountsAndDoctorListsWork)
{
    struct Login
    {
        const char* login;
        const char* privilege;
    };
    // reader01 and reader80 are the bounds of the load bench's numbered accounts.
    for (const Login& l : {Login{"radiologist", "Radiologist"}, Login{"transcriptionist", "Transcriptionist"},
                           Login{"qivu", "Radiologist"}, Login{"guest", "Guest"},
                           // The load bench's first and last reading-room accounts.
                           Login{"reader01", "Radiologist"}, Login{"reader80", "Radiologist"}}) {
        SCOPED_TRACE(l.login);
        QSqlQuery q =
            run({"select * from docinfo where login=:1 and password=:2"}, {{":1", l.login}, {":2", l.login}});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value("privilege").toString(), QString::fromLatin1(l.privilege));
        EXPECT_FALSE(q.value("docname").toString().isEmpty());
        EXPECT_TRUE(q.value("email").toString().endsWith("@talma.test"));
        // The doctor list is pasted into the statement: it must be valid SQL and find studies.
        const QString folder = q.value("folder").toString();
        // Names in the list are single-quoted literals, so a doctor appears as 'Dr. Adams'.
        EXPECT_TRUE(folder.contains("'Dr. Adams'"));
        QSqlQuery rows = run({"select count(*) from worklist where doctorname in ", "(", folder, ")"});
        ASSERT_TRUE(rows.next());
        EXPECT_GT(rows.value(0).toInt(), 0);
    }
    // The apostrophe of O'Brien must be doubled, which is SQL's escape inside a quoted literal; a
    // single one would end the literal and break the pasted statement.
    QSqlQuery apostrophe = run({"select folder from docinfo where login='radiologist'"});
    ASSERT_TRUE(apostrophe.next());
    EXPECT_TRUE(apostrophe.value(0).toString().contains("'Dr. O''Brien'"));

    // Every referring doctor of a study has a facility and a fax number to send to.
    QSqlQuery orphans =
        run({"select count(*) from worklist w left join docinfo d on d.docname = w.doctorname",
             "where d.id is null or d.fax is null or d.title is null"});
    // A study whose doctorname has no docinfo row gets a null d.id from the left join and is
    // counted, so the count must be 0.
    ASSERT_TRUE(orphans.next());
    EXPECT_EQ(orphans.value(0).toInt(), 0);
}

// Each check counts rows showing one case the workstation must handle and requires at least
// atLeast of them. The status columns may then hold only the exact listed words.
TEST_F(DemoDatabase, DemoSetHoldsTheEdgeCases)
{
    struct Check
    {
        const char* what;
        const char* sql;
        int atLeast;
    };
    // binary forces byte comparison under the case-insensitive collation. The first check selects
    // rows with patientid='p1001' case-insensitively and counts their distinct exact spellings, so
    // 2 means two ids that differ only in case. In the underscore check the C++ "\\_" becomes SQL
    // \_, a literal underscore, so three underscores are required. A study is one (dos, patientid,
    // exam) group.
    const Check checks[] = {
        {"patient ids differing only in case",
         "select count(distinct binary patientid) from worklist where patientid='p1001'", 2},
        {"patient name over 50 characters",
         "select count(*) from worklist where char_length(patientname) > 50", 1},
        {"capital .DCM file names", "select count(*) from worklist where binary filename like '%.DCM'", 1},
        {"file names with extra underscores",
         "select count(*) from worklist where filename like '%\\_%\\_%\\_%'", 1},
        {"studies of 30 or more images",
         "select count(*) from (select 1 from worklist group by dos, patientid, exam having count(*) >= 30) "
         "t",
         2},
        {"NEW studies", "select count(*) from worklist where binary status = 'NEW'", 1},
        {"reset studies", "select count(*) from worklist where binary status = 'New'", 1},
        {"final studies with stored reports",
         "select count(*) from worklist where binary status = 'Final' and impression like '<html>%'", 1},
        {"dictated with a name",
         "select count(*) from worklist where soundstatus = 'Dictated' and SoundByRadiologistName <> ''", 1},
        {"transcripted", "select count(*) from worklist where transcriptionstatus = 'Transcripted'", 1},
        {"no macro group", "select count(*) from worklist where fullpath = ''", 1},
        {"numbered studies", "select count(*) from worklist where uniquenumber <> ''", 1},
        {"unnumbered studies", "select count(*) from worklist where uniquenumber = ''", 1},
        {"voices", "select count(*) from voices where substr(impressionvoice, 1, 4) = 'RIFF'", 1},
        {"normal report", "select count(*) from speedmacro where ID = 1 and result like '<html>%'", 1},
    };
    for (const Check& c : checks) {
        QSqlQuery q = run({c.sql});
        // Each count query returns one row; a missing row stops the test, naming the check.
        ASSERT_TRUE(q.next()) << c.what;
        EXPECT_GE(q.value(0).toInt(), c.atLeast) << c.what;
    }

    // Only the exact status words occur.
    QSqlQuery words =
        run({"select distinct binary status, binary soundstatus, binary transcriptionstatus from worklist"});
    // The status words differ only in case, so each is compared exactly, as fetched with binary.
    const QSet<QString> statuses = {"NEW", "New", "Final"};
    const QSet<QString> sounds = {"no sound", "Dictated"};
    // The empty string covers rows that have not been transcripted.
    const QSet<QString> transcriptions = {"", "Transcripted"};
    while (words.next()) {
        EXPECT_TRUE(statuses.contains(words.value(0).toString())) << words.value(0).toString().toStdString();
        EXPECT_TRUE(sounds.contains(words.value(1).toString())) << words.value(1).toString().toStdString();
        EXPECT_TRUE(transcriptions.contains(words.value(2).toString()))
            << words.value(2).toString().toStdString();
    }
}

TEST_F(DemoDatabase, StudyLevelViewsAndNumbersAgreeWithTheImageRows)
{
    // The study list collapses a study's many image rows into one.
    const Study& big = studyWith([](const Study& x) { return x.filenames.size() >= 12; });
    // This is the workstation's study-list statement. distinct collapses image rows only when
    // every selected column agrees, so the row count equals the patient's number of (dos, exam)
    // pairs only if all image rows of a study carry the same study values. A study with at least
    // 12 images makes the collapsing matter.
    QSqlQuery list = run({"select distinct dates,soundstatus, patientid, patientname, status, dos , "
                          "CAST(exam as char(255)) as exam, radiologistID,doctorname, radiologist, fullpath,",
                          "uniquenumber,SoundByRadiologistID,SoundByRadiologistName from worklist ",
                          "where patientid=:1", "order by dates  DESC , status DESC"},
                         {{":1", big.patientid}});
    QSqlQuery studies =
        run({"select count(distinct dos, exam) from worklist where patientid=:1"}, {{":1", big.patientid}});
    ASSERT_TRUE(studies.next());
    EXPECT_EQ(rowCount(list), studies.value(0).toInt());

    // One statement row per final study, each with a price.
    QSqlQuery done = run({"select count(*), sum(cost is null or cost <= 0) from DocStudies"});
    // Final image rows grouped by the study key give the number of final studies, which must equal
    // the number of DocStudies rows.
    QSqlQuery finals = run({"select count(*) from (select 1 from worklist where status='Final' group by dos, "
                            "patientid, exam) t"});
    ASSERT_TRUE(done.next());
    ASSERT_TRUE(finals.next());
    EXPECT_EQ(done.value(0).toInt(), finals.value(0).toInt());
    EXPECT_EQ(done.value(1).toInt(), 0);

    // A macro both in the group and owned by the user is listed once.
    QSqlQuery macros = run({"SELECT macro.macroid, macro.title FROM macro INNER JOIN groups_and_macros ON "
                            "(macro.macroid = groups_and_macros.macroid)",
                            "where groups_and_macros.groupid=:1", "Union",
                            "SELECT macro.macroid, macro.title FROM macro Where macro.userid=:2"},
                           {{":1", 1}, {":2", 1}});
    // Each row titled "Normal chest" adds 1. UNION without ALL drops identical rows, so a macro
    // reached through group 1 and through user 1 shows once.
    int normalChest = 0;
    while (macros.next())
        normalChest += macros.value(1).toString() == "Normal chest";
    EXPECT_EQ(normalChest, 1);

    // A newly drawn study number never repeats one already stored.
    run({"insert into getunumber (test) values(1)"});
    // LAST_INSERT_ID is per connection, so it returns the getunumber id drawn by the insert just
    // run on the same connection.
    QSqlQuery drawn = run({"select LAST_INSERT_ID() as unumber"});
    // uniquenumber is compared as a number, not as text: as text '9' sorts above '10', which would
    // make the maximum wrong.
    QSqlQuery highest =
        run({"select max(cast(uniquenumber as unsigned)) from worklist where uniquenumber <> ''"});
    ASSERT_TRUE(drawn.next());
    ASSERT_TRUE(highest.next());
    EXPECT_GT(drawn.value(0).toLongLong(), highest.value(0).toLongLong());
}

// Writes the web folder for the default demo set into a temporary directory. Every image row must
// have a picture and a thumbnail under dicom/, the thumbnail's name prefixed with "_". The
// oversized picture and the fixed update and autorun files must also be there.
TEST(DemoWebFolder, EveryImageRowHasItsPictureAndThumbnail)
{
    const DemoSet set = generate(kSeed, 0);
    QTemporaryDir www;
    ASSERT_TRUE(www.isValid());
    const WebFolderStats stats = writeWebFolder(www.path(), set, kSeed);
    ASSERT_TRUE(stats.error.isEmpty()) << stats.error.toStdString();
    // Each image row links two files: its picture and its thumbnail.
    EXPECT_EQ(stats.links, 2 * set.imageRows);

    // Image rows share pictures, so each picture index is measured once.
    QSet<int> checkedPictures;
    for (const Study& s : set.studies) {
        for (int i = 0; i < s.filenames.size(); ++i) {
            // Same name rule as the workstation: only a lower-case ".dcm" becomes ".jpg".
            const QString j =
                s.filenames[i].endsWith(".DCM") ? s.filenames[i] : s.filenames[i].chopped(4) + ".jpg";
            // For example "a_1.dcm" gives dicom/a_1.jpg and dicom/_a_1.jpg, while "B.DCM" keeps
            // its name.
            const QString full = www.path() + "/dicom/" + j;
            const QString thumb = www.path() + "/dicom/_" + j;
            ASSERT_TRUE(QFile::exists(full)) << full.toStdString();
            ASSERT_TRUE(QFile::exists(thumb)) << thumb.toStdString();
            // The DICOM study's pictures have the sizes of their cases (checked with the decoder).
            if (s.dicom || checkedPictures.contains(s.pictures[i]))
                continue;
            checkedPictures.insert(s.pictures[i]);
            // The format is forced to jpeg, so the ".DCM" names are read as JPEG too. size() reads
            // only the header.
            QImageReader fullReader(full, "jpeg");
            QImageReader thumbReader(thumb, "jpeg");
            // Only the thumbnail's width is fixed; its height is not checked.
            EXPECT_EQ(fullReader.size(), QSize(2000, 2500)) << full.toStdString();
            EXPECT_EQ(thumbReader.size().width(), 120) << thumb.toStdString();
        }
    }

    // The oversized picture declares its size in a header a reader sees without decoding.
    for (const QString& name :
         {QString("/dicom/") + kOversizedJpegName, QString("/dicom/_") + kOversizedJpegName}) {
        QImageReader reader(www.path() + name, "jpeg");
        EXPECT_EQ(reader.size(), QSize(60000, 60000)) << name.toStdString();
        // The file is under 4096 bytes, so its declared 60000×60000 size can only come from the
        // header.
        EXPECT_LT(QFileInfo(www.path() + name).size(), 4096) << name.toStdString();
    }

    QFile inf(www.path() + "/talmaviewer.inf");
    ASSERT_TRUE(inf.open(QIODevice::ReadOnly));
    // The file is compared byte for byte, with LF line ends and a final newline.
    EXPECT_EQ(inf.readAll(), QByteArray("[update]\nversion=42\nurl=http://127.0.0.1:8088/xray/\n"));
    for (const char* name : {"Pellview.exe", "autorun.exe", "autorun.inf"})
        EXPECT_GT(QFileInfo(www.path() + "/" + name).size(), 0) << name;
}

// Writes the local databases with the password "demo-pass". Every account with a signature must
// have exactly one JPEG signature row in talma.abs. data.abs must refuse a wrong password and,
// once opened with the right one, hold an empty worklist.
TEST(DemoWebFolder, LocalDatabasesOpenWithThePasswordAndHoldEverySignature)
{
    const DemoSet set = generate(kSeed, 0);
    QTemporaryDir www;
    ASSERT_TRUE(www.isValid());
    QString error;
    ASSERT_TRUE(writeLocalDatabases(www.path(), set, kSeed, "demo-pass", &error)) << error.toStdString();

    talma::LocalDatabase db;
    db.setPassword("demo-pass");
    db.setFile(www.path() + "/talma.abs");
    ASSERT_TRUE(db.open()) << db.lastError().toStdString();
    // The query stays bound to db and is reused after db is closed and opened on the other file.
    talma::LocalQuery q(db, "DBQuery");
    q.setSql("select id, signature from docsignature where id = :1");
    for (const Account& a : set.accounts) {
        if (!a.hasSignature)
            continue;
        // Rebinding ":1" and reopening runs the same statement for each account.
        q.bindInt("1", a.id);
        ASSERT_TRUE(q.open()) << q.lastError().toStdString();
        ASSERT_EQ(q.recordCount(), 1) << a.login.toStdString();
        // A JPEG begins with the start-of-image marker FF D8.
        EXPECT_TRUE(q.blob("signature").startsWith("\xff\xd8")) << "signature is a JPEG";
    }
    db.close();

    db.setFile(www.path() + "/data.abs");
    db.setPassword("another");
    // A wrong password must fail to open, and the right password must open the same file
    // afterwards.
    EXPECT_FALSE(db.open());
    db.setPassword("demo-pass");
    ASSERT_TRUE(db.open()) << db.lastError().toStdString();
    q.setSql("select count(*) as n from worklist");
    ASSERT_TRUE(q.open());
    EXPECT_EQ(q.integer("n"), 0);
}

TEST(DemoGenerate, SeedFixesTheDataAndRowsFollowTheRequestedSize)
{
    // Joins each study's identifying and status fields in generation order, so a change in content
    // or in order changes the digest.
    auto digest = [](const DemoSet& set) {
        QStringList parts;
        for (const Study& s : set.studies)
            parts << s.patientid + s.dos + s.exam + s.status + s.soundstatus + s.uniquenumber +
                         s.filenames.join(',');
        return parts.join('|');
    };
    EXPECT_EQ(digest(generate(kSeed, 0)), digest(generate(kSeed, 0)));
    EXPECT_NE(digest(generate(kSeed, 0)), digest(generate(kSeed + 1, 0)));

    // Row targets from small to large. imageRows may overshoot a target, because whole studies are
    // added, but by less than 48 rows.
    for (int target : {50, 5000, 20000}) {
        const DemoSet set = generate(kSeed, target);
        EXPECT_GE(set.imageRows, target);
        EXPECT_LT(set.imageRows, target + 48) << "overshoots by more than one large study";
        QSet<QString> names;
        for (const Study& s : set.studies)
            for (const QString& f : s.filenames)
                names.insert(f.toLower());
        EXPECT_EQ(names.size(), set.imageRows) << "file names must stay unique even without regard to case";
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's offscreen platform lets QGuiApplication start without a display; a platform already set
    // in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
