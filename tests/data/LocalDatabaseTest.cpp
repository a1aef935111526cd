// The password-protected local database and the copy of server rows into it.

#include "DataFixture.h"
#include "data/LocalQuery.h"
#include "data/LocalTable.h"

#include <QFile>
#include <QTemporaryDir>

namespace talma::test {
namespace {

// Each test gets a new encrypted local file in its own temporary folder, created with the
// configured password and opened as the data module's local database.
class LocalDbTest : public DataFixture
{
protected:
    void SetUp() override
    {
        DataFixture::SetUp();
        // An ASSERT in the base SetUp returns only from that function, so a fatal failure there
        // must stop this one too.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("data.abs"));
        QString err;
        ASSERT_TRUE(createLocalDatabase(file, db()->settings().localDbPassword, &err)) << err.toStdString();
        dm->ABSDatabase1.setFile(file);
        ASSERT_TRUE(dm->ABSDatabase1.open()) << dm->ABSDatabase1.lastError().toStdString();
    }

    // Runs a statement on the local database through DBQuery; fails the test on error.
    LocalQuery& local(const QString& sql)
    {
        // Reuses the data module's own DBQuery, so each call replaces the previous statement and
        // result; the returned reference holds only until the next call.
        LocalQuery& q = dm->DBQuery;
        q.close();
        q.clear();
        q.addLine(sql);
        // EXPECT rather than ASSERT so the query still comes back to the caller after a failure.
        EXPECT_TRUE(q.open()) << q.lastError().toStdString() << "\n" << sql.toStdString();
        return q;
    }

    // The same for any server query passed in.
    Query& serverRows(Query& q, const QString& sql)
    {
        q.close();
        q.clear();
        q.addLine(sql);
        EXPECT_TRUE(q.open()) << q.lastError().toStdString();
        return q;
    }

    QTemporaryDir dir;
    QString file;
};

TEST_F(LocalDbTest, FreshFileIsEncryptedAndHasTheServersWorklistColumns)
{
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // A plain SQLite file starts with the "SQLite format 3" header; its absence shows the file is
    // not stored in the clear.
    EXPECT_FALSE(raw.read(16).startsWith("SQLite format 3"));

    ASSERT_TRUE(dm->WorklistTable.open()) << dm->WorklistTable.lastError().toStdString();
    // information_schema lists the server table's columns, one per line as query() returns them.
    QStringList server =
        db()->query(QStringLiteral("select column_name from information_schema.columns where "
                                   "table_schema = database() and table_name = 'worklist'"))
            .split(QLatin1Char('\n'));
    QStringList here = dm->WorklistTable.fieldNames();
    // Both lists are sorted so only the order may differ; the names still compare with their case.
    server.sort(Qt::CaseInsensitive);
    here.sort(Qt::CaseInsensitive);
    EXPECT_EQ(here, server);

    ASSERT_TRUE(dm->ImageTable.open()) << dm->ImageTable.lastError().toStdString();
    for (const char* f : {"id", "imagefile", "imagecontent", "V_imagecontent"})
        EXPECT_GE(dm->ImageTable.fieldIndex(QLatin1String(f)), 0) << f;
}

TEST_F(LocalDbTest, SignatureBlobAndParametersRoundTrip)
{
    // 5004 bytes: the four given ones, then 0 to 255 repeating, so every byte value, zero
    // included, goes through the blob.
    QByteArray picture("\xff\xd8\xff\xe0", 4);
    for (int i = 0; i < 5000; ++i)
        picture.append(char(i % 256));

    LocalQuery& q = dm->DBQuery;
    q.close();
    q.clear();
    q.addLine(QStringLiteral("insert into docsignature (signature, id)"));
    // :2 comes before :1 in the statement and is bound after it, so binding goes by name, not
    // position.
    q.addLine(QStringLiteral("values (:2, :1)"));
    q.bindInt(QStringLiteral(":1"), 7);
    q.bindBlob(QStringLiteral(":2"), picture);
    ASSERT_TRUE(q.exec()) << q.lastError().toStdString();

    q.close();
    q.clear();
    // ':1' in quotes is a literal and must stay; :1 used three times takes the same 7 each time,
    // giving "7-7".
    q.addLine(QStringLiteral(
        "select id, signature, ':1' as lit, :1 || '-' || :1 as twice from docsignature where id =:1"));
    q.bindInt(QStringLiteral(":1"), 7);
    ASSERT_TRUE(q.open()) << q.lastError().toStdString();
    ASSERT_EQ(q.recordCount(), 1);
    // Fields are looked up in another case than the SQL wrote them (SIGNATURE, Lit), so lookups
    // ignore case.
    EXPECT_EQ(q.blob(QStringLiteral("SIGNATURE")), picture);
    EXPECT_EQ(q.text(QStringLiteral("Lit")), QStringLiteral(":1"));
    EXPECT_EQ(q.text(QStringLiteral("twice")), QStringLiteral("7-7"));

    q.close();
    q.clear();
    q.addLine(QStringLiteral("select id from docsignature where id = :3"));
    // An unbound :3 makes open fail, with an error that names the parameter.
    EXPECT_FALSE(q.open());
    EXPECT_NE(q.lastError().indexOf(QLatin1String(":3")), -1) << q.lastError().toStdString();
}

TEST_F(LocalDbTest, RepointingBetweenCdAndSignatureFilesInEitherOrder)
{
    const QString signatures = dir.filePath(QStringLiteral("talma.abs"));
    QString err;
    ASSERT_TRUE(createLocalDatabase(signatures, db()->settings().localDbPassword, &err)) << err.toStdString();

    auto signatureCount = [this] {
        LocalQuery& q = dm->DBQuery;
        q.close();
        q.clear();
        q.addLine(QStringLiteral("select count(*) as n from docsignature"));
        EXPECT_TRUE(q.open()) << q.lastError().toStdString();
        return q.integer(QStringLiteral("n"));
    };
    // Two rounds show the switch works again after it has been made once in each direction.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The CD database: its tables are opened and written.
        dm->ABSDatabase1.setFile(file);
        ASSERT_TRUE(dm->ABSDatabase1.open()) << dm->ABSDatabase1.lastError().toStdString();
        ASSERT_TRUE(dm->ImageTable.open());
        ASSERT_TRUE(dm->ImageTable.append({{QStringLiteral("ImageFile"), QStringLiteral("a.jpg")},
                                           {QStringLiteral("imagecontent"), QByteArray("\xff\xd8", 2)}}));
        EXPECT_EQ(signatureCount(), 0);

        // The report build points it at the signature file; the CD table no longer writes.
        dm->ABSDatabase1.setFile(signatures);
        // Repointing the database closes the tables and queries open on the previous file.
        EXPECT_FALSE(dm->ImageTable.isOpen());
        EXPECT_FALSE(dm->DBQuery.isOpen());
        ASSERT_TRUE(dm->ABSDatabase1.open()) << dm->ABSDatabase1.lastError().toStdString();
        EXPECT_FALSE(dm->ImageTable.append({{QStringLiteral("imagefile"), QStringLiteral("b.jpg")}}));
        LocalQuery& q = dm->DBQuery;
        q.close();
        q.clear();
        q.addLine(QStringLiteral("insert into docsignature (id, signature) values (:1, :2)"));
        q.bindInt(QStringLiteral(":1"), 100 + round);
        q.bindBlob(QStringLiteral(":2"), QByteArray("sig"));
        ASSERT_TRUE(q.exec()) << q.lastError().toStdString();
        // Round 0 gives 1 and round 1 gives 2: the signature file keeps its rows across switches.
        EXPECT_EQ(signatureCount(), round + 1);
    }
    dm->ABSDatabase1.setFile(file);
    ASSERT_TRUE(dm->ABSDatabase1.open());
    ASSERT_TRUE(dm->ImageTable.open());
    // Back on the CD file, one image row from each round is there.
    EXPECT_EQ(dm->ImageTable.recordCount(), 2);
}

TEST_F(LocalDbTest, OpenIsRefusedWithAClearReason)
{
    // Closed so the cases below use only their own LocalDatabase objects.
    dm->ABSDatabase1.close();
    const QString wrong = LocalDatabase::wrongPasswordText();
    const QString junk = dir.filePath(QStringLiteral("junk.abs"));
    const QString empty = dir.filePath(QStringLiteral("empty.abs"));
    const QString missing = dir.filePath(QStringLiteral("missing.abs"));
    QFile j(junk);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    j.write(QByteArray(8192, 'x'));
    j.close();
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();

    struct Case
    {
        const char* what;
        QString file;
        QString password;
        QString expected;
    };
    // A wrong password, content that is no database and an empty file all give the same
    // wrong-password text, while a missing file's error names its path.
    const Case cases[] = {
        {"wrong password", file, QStringLiteral("NotTheRight1"), wrong},
        {"not a database", junk, db()->settings().localDbPassword, wrong},
        {"empty file after a failed download", empty, db()->settings().localDbPassword, wrong},
        {"missing file", missing, db()->settings().localDbPassword, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalDatabase ldb;
        ldb.setFile(c.file);
        ldb.setPassword(c.password);
        EXPECT_FALSE(ldb.open());
        EXPECT_FALSE(ldb.isOpen());
        EXPECT_NE(ldb.lastError().indexOf(c.expected), -1) << ldb.lastError().toStdString();
    }
    EXPECT_FALSE(QFile::exists(missing)); // opening never creates a file

    // The data module's own database opens again with the configured password.
    EXPECT_TRUE(dm->ABSDatabase1.open()) << dm->ABSDatabase1.lastError().toStdString();
}

TEST_F(LocalDbTest, PatientRowsReplaceWhateverTheCdTableHeld)
{
    ASSERT_TRUE(dm->WorklistTable.open());
    // A row of another patient with an id far above the fixture's, which the copy must not keep.
    ASSERT_TRUE(dm->WorklistTable.append(
        {{QStringLiteral("patientid"), QStringLiteral("STALE")}, {QStringLiteral("id"), 999999}}));

    // As the CD export does it: empty the table, open the patient's rows, copy them over.
    LocalQuery& del = dm->DBQuery;
    del.close();
    del.clear();
    del.addLine(QStringLiteral("delete from worklist"));
    ASSERT_TRUE(del.exec()) << del.lastError().toStdString();
    Query& src = dm->ImportWorklist;
    src.close();
    // ImportWorklist selects the rows of the patient bound to :1.
    src.bindText(QStringLiteral(":1"), QStringLiteral("P12"));
    ASSERT_TRUE(src.open()) << src.lastError().toStdString();

    QList<std::pair<int, int>> progress;
    dm->SMImportFromDataSet1.setProgress([&](int done, int total) { progress.append({done, total}); });
    ASSERT_TRUE(dm->SMImportFromDataSet1.execute()) << dm->SMImportFromDataSet1.lastError().toStdString();
    // P12 has 13 rows in the fixture: the 12 image rows and knee.dcm.
    EXPECT_EQ(dm->SMImportFromDataSet1.rowsCopied(), 13);
    EXPECT_EQ(RowCopy::statusText(), QStringLiteral("Importing..."));
    ASSERT_EQ(progress.size(), 13);
    // Progress is reported once per row as (done, total), from (1, 13) to (13, 13).
    EXPECT_EQ(progress.first(), std::make_pair(1, 13));
    EXPECT_EQ(progress.last(), std::make_pair(13, 13));

    EXPECT_EQ(local(QStringLiteral("select * from worklist")).recordCount(), 13);
    EXPECT_EQ(local(QStringLiteral("select count(*) as n from worklist where patientid <> 'P12'"))
                  .integer(QStringLiteral("n")),
              0);
    LocalQuery& q = local(QStringLiteral("select * from worklist where filename = 'knee.dcm'"));
    // The server holds dates as 2008-01-02; the copy writes month/day/year, so it reads the same
    // as DOS.
    EXPECT_EQ(q.text(QStringLiteral("dates")), QStringLiteral("01/02/2008"));
    EXPECT_EQ(q.text(QStringLiteral("DOS")), QStringLiteral("01/02/2008"));
    // DOS is looked up in upper case, and radiologistID comes back as a 64-bit whole number.
    EXPECT_EQ(q.value(QStringLiteral("radiologistID")), QVariant(qint64(7)));
    EXPECT_EQ(q.text(QStringLiteral("exam")), QStringLiteral("KNEE"));
    // The local id is the server's id, copied and not renumbered.
    EXPECT_EQ(q.text(QStringLiteral("id")),
              db()->query(QStringLiteral("select id from worklist where filename = 'knee.dcm'")));
}

TEST_F(LocalDbTest, RowCopyMatchesNamesAndWritesFixedForms)
{
    // Target columns of several declared types, to see the form each value is written in.
    ASSERT_TRUE(dm->ABSDatabase1.execScript(QStringLiteral(
        "create table t (patientid TEXT, dates TEXT, day DATE, cost TEXT, amount REAL, whenever TEXT, "
        "stamp DATETIME, selected TEXT, flag BOOLEAN, radiologistid TEXT, n INTEGER)")));
    LocalTable target(dm->ABSDatabase1, QStringLiteral("t"));
    ASSERT_TRUE(target.open()) << target.lastError().toStdString();

    Query source(dm->MySQLServer1, QStringLiteral("source"));
    // Constant fields added to the source copy like columns; "FLAG" in upper case still finds the
    // column flag.
    source.addConstantField(QStringLiteral("selected"), false);
    source.addConstantField(QStringLiteral("FLAG"), true);
    // Source names match target columns regardless of case (PATIENTID, Day); "nowhere" has no
    // column and is left out.
    serverRows(
        source,
        QStringLiteral(
            "select patientid as PATIENTID, dates, dates as Day, cast(20.5 as double) as cost, "
            "cast(1234.25 as decimal(10,2)) as amount, cast('13:05:09' as time) as whenever, "
            "cast('2024-03-07 08:09:10' as datetime) as stamp, 'not copied' as nowhere, radiologistID, "
            "'1,234' as n from worklist where filename = 'knee.dcm'"));

    RowCopy copy;
    copy.setSource(&source);
    copy.setTarget(&target);
    ASSERT_TRUE(copy.execute()) << copy.lastError().toStdString();

    LocalQuery& q = local(QStringLiteral("select * from t"));
    ASSERT_EQ(q.recordCount(), 1);
    // A double into TEXT gives "20.5", a decimal into REAL gives 1234.25, a datetime gives
    // "03/07/2024 08:09:10", false into TEXT gives "False", true into BOOLEAN gives 1, and '1,234'
    // into INTEGER loses its comma to give 1234.
    const std::pair<const char*, QVariant> expected[] = {
        {"patientid", QStringLiteral("P12")},
        {"dates", QStringLiteral("01/02/2008")},
        {"day", QStringLiteral("01/02/2008")},
        {"cost", QStringLiteral("20.5")},
        {"amount", 1234.25},
        {"whenever", QStringLiteral("13:05:09")},
        {"stamp", QStringLiteral("03/07/2024 08:09:10")},
        {"selected", QStringLiteral("False")},
        {"flag", qint64(1)},
        {"radiologistid", QStringLiteral("7")},
        {"n", qint64(1234)},
    };
    for (const auto& [field, value] : expected)
        EXPECT_EQ(q.value(QLatin1String(field)), value) << field;
}

TEST_F(LocalDbTest, RowCopyStopsAtTheFirstBadValueAndSaysWhere)
{
    ASSERT_TRUE(
        dm->ABSDatabase1.execScript(QStringLiteral("create table bad (filename TEXT, n INTEGER, d DATE)")));
    LocalTable target(dm->ABSDatabase1, QStringLiteral("bad"));
    ASSERT_TRUE(target.open()) << target.lastError().toStdString();

    struct Case
    {
        const char* what;
        QString sql;
        int copied;
        QStringList mentions;
    };
    // Ordered by id, the first 12 P12 rows carry uniquenumber '7' and knee.dcm carries 'abc', so
    // the copy stops at row 13 with 12 copied; the second case fails on its very first row.
    const Case cases[] = {
        {"text in a whole-number column, thirteenth row",
         "select filename, uniquenumber as N from worklist where patientid = 'P12' order by id",
         12,
         {"Row 13", "N", "abc"}},
        {"text in a date column, first row",
         "select filename, 'tomorrow' as d from worklist where patientid = 'PB1'",
         0,
         {"Row 1", "d", "tomorrow"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(dm->ABSDatabase1.execScript(QStringLiteral("delete from bad")));
        Query source(dm->MySQLServer1, QStringLiteral("source"));
        serverRows(source, c.sql);
        RowCopy copy;
        copy.setSource(&source);
        copy.setTarget(&target);
        EXPECT_FALSE(copy.execute());
        EXPECT_EQ(copy.rowsCopied(), c.copied);
        for (const QString& m : c.mentions)
            EXPECT_NE(copy.lastError().indexOf(m), -1) << copy.lastError().toStdString();
        EXPECT_EQ(target.recordCount(), c.copied); // rows before the stop stay
    }
}

// A commit the engine refuses leaves no transaction open behind it: the next copy's rows are
// written for good and survive a reopen.
TEST_F(LocalDbTest, RowCopyWhoseCommitIsRefusedLeavesNoTransactionOpen)
{
    LocalDatabase& local = dm->ABSDatabase1;
    // The deferred foreign key is checked only at commit, so every insert succeeds and the commit
    // itself is refused.
    ASSERT_TRUE(local.execScript(QStringLiteral(
        "PRAGMA foreign_keys = ON;"
        "create table doctor (name TEXT PRIMARY KEY);"
        "create table study (patientid TEXT, doctorname TEXT REFERENCES doctor(name) DEFERRABLE INITIALLY "
        "DEFERRED);")))
        << local.lastError().toStdString();
    LocalTable target(local, QStringLiteral("study"));
    ASSERT_TRUE(target.open()) << target.lastError().toStdString();
    Query source(dm->MySQLServer1, QStringLiteral("source"));
    serverRows(source, QStringLiteral(
                           "select patientid, 'Dr X' as doctorname from worklist where patientid = 'P12'"));
    ASSERT_GT(source.recordCount(), 0);
    RowCopy copy;
    copy.setSource(&source);
    copy.setTarget(&target);

    EXPECT_FALSE(copy.execute()); // no doctor row yet: the commit is refused
    EXPECT_FALSE(copy.lastError().isEmpty());

    ASSERT_TRUE(local.execScript(QStringLiteral("insert into doctor values ('Dr X')")))
        << local.lastError().toStdString();
    // The same copy runs again once the doctor row exists.
    ASSERT_TRUE(copy.execute()) << copy.lastError().toStdString();
    local.close();
    // Reopening drops whatever a transaction left uncommitted, so the counts below see only
    // committed rows.
    ASSERT_TRUE(local.open()) << local.lastError().toStdString();
    EXPECT_EQ(target.recordCount(), source.recordCount());
    LocalTable doctors(local, QStringLiteral("doctor"));
    // The doctor row from execScript also survived, so no transaction left open had taken it in.
    EXPECT_EQ(doctors.recordCount(), 1);
}

} // namespace
} // namespace talma::test
