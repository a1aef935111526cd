// Statement slots on the real server: binding, the fixed statements, editing in place and
// what happens when the server drops the connection.

#include "DataFixture.h"
#include "common/TestEnv.h"
#include "data/Connection.h"
#include "data/Settings.h"
#include "data/Statement.h"
#include "data/StudyList.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlQuery>

#include <cmath>
#include <limits>

namespace talma::test {
namespace {

using Binds = QList<std::pair<QString, QVariant>>;

void bindAll(Query& q, const Binds& binds)
{
    for (const auto& [name, value] : binds) {
        if (value.typeId() == QMetaType::Int)
            q.bindInt(name, value.toInt());
        else if (value.typeId() == QMetaType::QDate)
            q.bindDate(name, value.toDate());
        else
            q.bindText(name, value.toString());
    }
}

// Every row's value of one field, in result order, joined with "|".
QString column(Query& q, const QString& field)
{
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << q.text(field);
    return out.join(QLatin1Char('|'));
}

using SlotTest = DataFixture;

struct BindCase
{
    const char* what;
    QStringList lines;
    Binds binds;
    QString field;
    QString expected;
};

TEST_F(SlotTest, ParametersAreBoundByNameWhereverTheyStand)
{
    const BindCase cases[] = {
        {"later number first in the text, bound in the other order",
         {"select patientid from worklist", "where patientid = :6 and radiologistID = :3"},
         {{":3", 3}, {":6", "PB1"}},
         "patientid",
         "PB1"},
        {"one name used twice",
         {"select patientid from worklist", "where patientid = :1 or patientname = :1", "order by patientid"},
         {{":1", "PB1"}},
         "patientid",
         "PB1|PB2"},
        {":10 is not :1 followed by a digit",
         {"select patientid from worklist where patientid = :10 and radiologistID = :1"},
         {{"1", 3}, {"10", "PB1"}},
         "patientid",
         "PB1"},
        {":1 inside quoted literals is text",
         {"select ':1' as lit, \":2 ':3'\" as lit2, patientid from worklist", "where patientid = :4"},
         {{":4", "PB2"}},
         "lit",
         ":1"},
        {"a value with quotes and a backslash reaches the server unchanged",
         {"select :1 = 'O''Brien \\\\ x' as same, patientid from worklist where patientid = :2"},
         {{":1", "O'Brien \\ x"}, {":2", "PB1"}},
         "same",
         "1"},
        {"a parameter in the select list with a sized type",
         {"select cast(:1 as char(20)) as x"},
         {{":1", "sized"}},
         "x",
         "sized"},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.what);
        Query& q = dm->Myquery;
        q.close();
        q.clear();
        for (const QString& l : c.lines)
            q.addLine(l);
        bindAll(q, c.binds);
        ASSERT_TRUE(q.open()) << q.lastError().toStdString();
        EXPECT_EQ(column(q, c.field), c.expected);
    }

    // The double-quoted literal of the fourth case stays text as well.
    Query& q = dm->Myquery;
    q.close();
    q.clear();
    q.addLine(QStringLiteral("select \":2 ':3'\" as lit2"));
    ASSERT_TRUE(q.open()) << q.lastError().toStdString();
    EXPECT_EQ(q.text(QStringLiteral("LIT2")), QStringLiteral(":2 ':3'"));
}

TEST_F(SlotTest, ParameterWithoutValueOrInSelectListIsReportedNotEmpty)
{
    Query& q = dm->Myquery;
    q.close();
    q.clear();
    q.addLine(QStringLiteral("select patientid from worklist where patientid = :1 and radiologistID = :2"));
    q.bindText(QStringLiteral(":1"), QStringLiteral("PB1"));
    EXPECT_FALSE(q.open());
    EXPECT_NE(q.lastError().indexOf(QLatin1String(":2")), -1) << q.lastError().toStdString();

    const QString values[] = {
        QStringLiteral("hello"),
        QStringLiteral("a somewhat longer text of sixty-four characters ....... ........")};
    for (const bool prepared : {false, true}) {
        dm->MySQLServer1.setClientSideBinding(!prepared);
        for (const QString& v : values) {
            SCOPED_TRACE(prepared ? "prepared" : "values in the text");
            q.close();
            q.clear();
            q.addLine(QStringLiteral("select :1 as x"));
            q.bindText(QStringLiteral(":1"), v);
            if (!prepared) { // a literal has the size of its value
                ASSERT_TRUE(q.open()) << q.lastError().toStdString();
                EXPECT_EQ(q.text(QStringLiteral("x")), v);
                continue;
            }
            // The server sizes a bare parameter's column as empty, so the row cannot be fetched:
            // the slot says so and how to write it, instead of opening with an empty value.
            EXPECT_FALSE(q.open());
            EXPECT_FALSE(q.isOpen());
            EXPECT_TRUE(q.lastError().startsWith(QStringLiteral("The result of Myquery could not be read")))
                << q.lastError().toStdString();
            EXPECT_TRUE(q.lastError().endsWith(QStringLiteral("needs CAST(:n AS CHAR(width))")))
                << q.lastError().toStdString();
        }
    }
}

TEST_F(SlotTest, StudyListCollapsesImageRowsAndMarksNothingSelected)
{
    Query q(dm->MySQLServer1, QStringLiteral("WorklistQuery"));
    defineStudyList(q);
    q.close();
    q.bindText(QStringLiteral(":1"), QStringLiteral("P12"));
    ASSERT_TRUE(q.open()) << q.lastError().toStdString();
    ASSERT_EQ(q.recordCount(), 2); // twelve image rows of one study, one of another
    EXPECT_EQ(column(q, QStringLiteral("EXAM")), QStringLiteral("CHEST 2 VIEWS|KNEE")); // newest first
    EXPECT_EQ(column(q, QStringLiteral("DOS")), QStringLiteral("03/07/2024|01/02/2008"));
    for (q.first(); !q.eof(); q.next()) {
        const QVariant selected = q.value(QStringLiteral("Selected"));
        EXPECT_EQ(selected.typeId(), QMetaType::Bool);
        EXPECT_FALSE(selected.toBool());
    }
    // Field names as the windows spell them, whatever the server's letter case.
    q.first();
    for (const char* f : {"Patientid", "PATIENTNAME", "radiologistid", "SoundByRadiologistName", "fullPath"})
        EXPECT_TRUE(q.hasField(QLatin1String(f))) << f;
    EXPECT_EQ(q.text(QStringLiteral("patientNAME")), QStringLiteral("DOE^JOHN"));
}

struct FixedCase
{
    Query* slot;
    const char* name;
    QStringList lines;
    Binds binds;
    int rows;
    QStringList fields;
};

TEST_F(SlotTest, FixedStatementsKeepTheirTextAndOfferTheirFields)
{
    const QStringList doneFields{"cost", "RadilogistName", "patientname", "patientid",    "dates",
                                 "exam", "doctorname",     "status",      "radiologistID"};
    const QStringList head{"select *  from DocStudies", "WHERE", "dates BETWEEN :1 AND :2  AND"};
    const Binds range{{":1", QDate(2008, 1, 1)}, {":2", QDate(2008, 1, 31)}};
    // The study list is the reading session's statement object, made from the same definition.
    Query studyList(dm->MySQLServer1, QStringLiteral("WorklistQuery"));
    defineStudyList(studyList);
    const FixedCase cases[] = {
        {&studyList,
         "WorklistQuery",
         {"select distinct dates,soundstatus, patientid, patientname, status, dos , CAST(exam as char(255)) "
          "as "
          "exam, radiologistID,doctorname, radiologist, fullpath,",
          "uniquenumber,SoundByRadiologistID,SoundByRadiologistName from worklist ", "where patientid=:1",
          "order by dates  DESC , status DESC"},
         {{":1", "P12"}},
         2,
         {"exam", "status", "DOS", "soundstatus", "selected", "Patientid", "Patientname", "radiologist",
          "doctorname", "radiologistID", "fullpath", "uniquenumber", "SoundByRadiologistID",
          "SoundByRadiologistName"}},
        {&dm->DoneStudiesQuery, "DoneStudiesQuery",
         head + QStringList{"status = 'Final'  and ", "radiologistID = :3"}, range + Binds{{":3", 7}}, 1,
         doneFields},
        {&dm->DoneStudiesQueryAdmin, "DoneStudiesQueryAdmin", head + QStringList{"status = 'Final' "}, range,
         1, doneFields},
        {&dm->ImportWorklist,
         "ImportWorklist",
         {"select * from Worklist where patientid =:1"},
         {{":1", "P12"}},
         13,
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
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Query& q = *c.slot;
        EXPECT_EQ(q.name(), QLatin1String(c.name));
        EXPECT_EQ(q.lines(), c.lines);
        q.close();
        bindAll(q, c.binds);
        ASSERT_TRUE(q.open()) << q.lastError().toStdString();
        EXPECT_EQ(q.recordCount(), c.rows);
        for (const QString& f : c.fields)
            EXPECT_TRUE(q.hasField(f)) << f.toStdString();
    }
}

TEST_F(SlotTest, FaxQueueRowIsInsertedAndEditedWithItsBlob)
{
    // Every byte value, and more than one network packet's worth.
    QByteArray pdf;
    for (int i = 0; i < 300000; ++i)
        pdf.append(char(i * 7 % 256));
    const QByteArray second = QByteArray("%PDF-1.4\0\r\n\x1a'\"\\", 16).repeated(1000);

    auto openStudy = [this] {
        Query& q = dm->blobquery;
        q.close();
        q.clear();
        q.addLine(QStringLiteral("select * from faxoutbox where patientid=:1 and dos=:2 and exam=:3"));
        q.bindText(QStringLiteral(":1"), QStringLiteral("P12"));
        q.bindText(QStringLiteral(":2"), QStringLiteral("03/07/2024"));
        q.bindText(QStringLiteral(":3"), QStringLiteral("CHEST 2 VIEWS"));
        EXPECT_TRUE(q.open()) << q.lastError().toStdString();
        return q.recordCount();
    };
    auto stored = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
    };

    ASSERT_EQ(openStudy(), 0);
    Query& q = dm->blobquery;
    q.insert();
    q.setField(QStringLiteral("patientid"), QStringLiteral("P12"));
    q.setField(QStringLiteral("dos"), QStringLiteral("03/07/2024"));
    q.setField(QStringLiteral("exam"), QStringLiteral("CHEST 2 VIEWS"));
    q.setField(QStringLiteral("status"), QStringLiteral("NEW"));
    q.setBlob(QStringLiteral("myfile"), pdf);
    ASSERT_TRUE(q.post(QStringLiteral("faxoutbox"), QStringLiteral("id"))) << q.lastError().toStdString();
    EXPECT_EQ(db()->query(QStringLiteral("select count(*), max(status), md5(max(myfile)) from faxoutbox")),
              QStringLiteral("1\tNEW\t") + stored(pdf));

    ASSERT_EQ(openStudy(), 1);
    EXPECT_EQ(q.blob(QStringLiteral("MYFILE")), pdf);
    q.edit();
    q.setField(QStringLiteral("Status"), QStringLiteral("NEW"));
    q.setField(QStringLiteral("PATIENTNAME"), QStringLiteral("DOE^JOHN"));
    q.setBlob(QStringLiteral("myfile"), second);
    ASSERT_TRUE(q.post(QStringLiteral("faxoutbox"), QStringLiteral("id"))) << q.lastError().toStdString();
    EXPECT_EQ(
        db()->query(QStringLiteral("select count(*), max(PATIENTNAME), md5(max(myfile)) from faxoutbox")),
        QStringLiteral("1\tDOE^JOHN\t") + stored(second));
    db()->exec(QStringLiteral("delete from faxoutbox"));
}

// An edit posted without a changed field is nothing to write, not a statement with an empty
// column list.
TEST_F(SlotTest, EditPostedWithoutChangesWritesNothing)
{
    db()->exec(QStringLiteral("insert into faxoutbox (patientid, status) values ('P12', 'NEW')"));
    Query& q = dm->blobquery;
    q.close();
    q.clear();
    q.addLine(QStringLiteral("select * from faxoutbox where patientid=:1"));
    q.bindText(QStringLiteral(":1"), QStringLiteral("P12"));
    ASSERT_TRUE(q.open()) << q.lastError().toStdString();
    ASSERT_EQ(q.recordCount(), 1);
    q.edit();
    EXPECT_TRUE(q.post(QStringLiteral("faxoutbox"), QStringLiteral("id"))) << q.lastError().toStdString();
    EXPECT_FALSE(q.editing());
    EXPECT_EQ(db()->query(QStringLiteral("select count(*), max(status) from faxoutbox")),
              QStringLiteral("1\tNEW"));
    db()->exec(QStringLiteral("delete from faxoutbox"));
}

// A slot's declared columns are checked on every open: a result without one fails and names it,
// and the slot stays closed, so no reader takes the missing column for an empty one.
TEST_F(SlotTest, ResultWithoutADeclaredColumnDoesNotOpen)
{
    Query& q = dm->PatientInfoQ;
    const QStringList declared = q.declaredFields();
    EXPECT_FALSE(Statement{QStringLiteral("select patientid, filename from worklist")}.openIn(q));
    EXPECT_FALSE(q.isOpen());
    EXPECT_EQ(q.lastError(),
              QStringLiteral("The result of PatientInfoQ lacks the declared column patientname"));

    // Letter case does not matter, and columns beyond the declared ones are welcome.
    q.setDeclaredFields({QStringLiteral("PATIENTID"), QStringLiteral("FileName")});
    EXPECT_TRUE(Statement{QStringLiteral("select patientid, filename, exam from worklist")}.openIn(q))
        << q.lastError().toStdString();
    q.setDeclaredFields(declared);
    q.close();
}

// The row to update is named by its key; a result without the key column writes nothing, rather
// than whichever rows a guess would reach.
TEST_F(SlotTest, EditWithoutTheKeyColumnInTheResultIsRefused)
{
    db()->exec(
        QStringLiteral("insert into faxoutbox (patientid, status) values ('P12', 'NEW'), ('P13', 'NEW')"));
    Query& q = dm->blobquery;
    ASSERT_TRUE(Statement{QStringLiteral("select patientid, status from faxoutbox where patientid=:1")}
                    .bind(QStringLiteral(":1"), QStringLiteral("P12"))
                    .openIn(q))
        << q.lastError().toStdString();
    q.edit();
    q.setField(QStringLiteral("status"), QStringLiteral("SENT"));
    EXPECT_FALSE(q.post(QStringLiteral("faxoutbox"), QStringLiteral("id")));
    EXPECT_EQ(q.lastError(), QStringLiteral("The result lacks the key column id"));
    EXPECT_EQ(db()->query(QStringLiteral("select group_concat(status) from faxoutbox")),
              QStringLiteral("NEW,NEW"));
    db()->exec(QStringLiteral("delete from faxoutbox"));
}

qint64 connectionId(Query& q)
{
    q.close();
    q.clear();
    q.addLine(QStringLiteral("select connection_id() as id"));
    EXPECT_TRUE(q.open()) << q.lastError().toStdString();
    return q.integer(QStringLiteral("id"));
}

TEST_F(SlotTest, KilledConnectionFailsOneStatementThenWorksAgain)
{
    // The statement that meets the dead link is either a slot prepared before the loss or one
    // with a new text; both fail once, and the slots run again afterwards.
    for (const bool preparedFirst : {true, false}) {
        SCOPED_TRACE(preparedFirst ? "prepared slot meets the loss" : "new statement meets the loss");
        Query& prepared = dm->PatientListQuery;
        prepared.close();
        prepared.clear();
        prepared.addLine(QStringLiteral("select count(*) as n from worklist where patientid = :1"));
        prepared.bindText(QStringLiteral(":1"), QStringLiteral("P12"));
        ASSERT_TRUE(prepared.open()) << prepared.lastError().toStdString();

        const qint64 before = connectionId(dm->Myquery);
        QSignalSpy lost(&dm->MySQLServer1, &Connection::afterDisconnect);
        QString err;
        ASSERT_TRUE(rootSql(QStringLiteral("KILL %1").arg(before), {}, nullptr, &err)) << err.toStdString();

        Query& victim = preparedFirst ? prepared : dm->Myquery;
        if (!preparedFirst) {
            victim.close();
            victim.clear();
            victim.addLine(QStringLiteral("select 1 as one"));
        }
        EXPECT_FALSE(victim.open());
        EXPECT_FALSE(victim.lastError().isEmpty());
        EXPECT_EQ(lost.count(), 1);
        EXPECT_TRUE(dm->MySQLServer1.connected());

        ASSERT_TRUE(prepared.open()) << prepared.lastError().toStdString();
        EXPECT_EQ(prepared.integer(QStringLiteral("N")), 13);
        EXPECT_NE(connectionId(dm->Myquery), before);
    }
}

// Prepares this session has sent, read through a one-off statement object.
qint64 sessionPrepares(Connection& conn)
{
    Query q(conn, QStringLiteral("counter"));
    q.addLine(QStringLiteral("select variable_value as n from information_schema.session_status"));
    q.addLine(QStringLiteral("where variable_name = 'COM_STMT_PREPARE'"));
    EXPECT_TRUE(q.open()) << q.lastError().toStdString();
    return q.integer(QStringLiteral("n"));
}

TEST_F(SlotTest, TextPreparedOncePerSessionWhicheverObjectSendsIt)
{
    const QString text = QStringLiteral("select count(*) as n from worklist where patientid = :1");
    auto count = [&](Query& q, const QString& patient) {
        q.close();
        q.clear();
        q.addLine(text);
        q.bindText(QStringLiteral(":1"), patient);
        EXPECT_TRUE(q.open()) << q.lastError().toStdString();
        return q.integer(QStringLiteral("n"));
    };
    Connection& conn = dm->MySQLServer1;
    conn.setClientSideBinding(false);
    EXPECT_EQ(count(dm->Myquery, QStringLiteral("P12")), 13);
    const qint64 before = sessionPrepares(conn);
    // Another slot, a one-off object and a slot that ran other texts in between: no new prepare,
    // and each binds its own value.
    EXPECT_EQ(count(dm->PatientListQuery, QStringLiteral("PB1")), 1);
    {
        Query oneOff(conn, QStringLiteral("oneOff"));
        EXPECT_EQ(count(oneOff, QStringLiteral("P12")), 13);
    }
    EXPECT_EQ(count(dm->Myquery, QStringLiteral("nobody")), 0);
    EXPECT_EQ(sessionPrepares(conn), before);

    // A new session knows none of them: they are prepared anew and work.
    const qint64 id = connectionId(dm->ImagesListQ);
    QString err;
    ASSERT_TRUE(rootSql(QStringLiteral("KILL %1").arg(id), {}, nullptr, &err)) << err.toStdString();
    dm->Myquery.close();
    EXPECT_FALSE(dm->Myquery.open()); // meets the dead link once
    EXPECT_NE(connectionId(dm->ImagesListQ), id);
    const qint64 fresh = sessionPrepares(conn);
    EXPECT_EQ(count(dm->PatientListQuery, QStringLiteral("PB1")), 1);
    EXPECT_EQ(sessionPrepares(conn), fresh + 1);
    {
        Query oneOff(conn, QStringLiteral("oneOff"));
        EXPECT_EQ(count(oneOff, QStringLiteral("P12")), 13);
    }
    EXPECT_EQ(sessionPrepares(conn), fresh + 1);
}

TEST_F(SlotTest, ValuesWrittenIntoTheTextFollowTheSessionsEscapingRules)
{
    // With backslashes taken literally by the session, an escaping of its own that doubles them
    // would change the value; the connection's escaping follows the session's mode.
    const QString tricky = QStringLiteral("O'Brien \\ x \\' or 1=1 -- ");
    for (const char* mode : {"", "NO_BACKSLASH_ESCAPES"}) {
        SCOPED_TRACE(mode);
        Query& q = dm->Myquery;
        q.close();
        q.clear();
        q.addLine(QStringLiteral("set session sql_mode = :1"));
        q.bindText(QStringLiteral(":1"), QString::fromLatin1(mode));
        ASSERT_TRUE(q.exec()) << q.lastError().toStdString();
        q.clear();
        q.addLine(QStringLiteral("select char_length(:1) as n, hex(:1) as h, hex(:2) as b, :3 + 1 as i"));
        q.bindText(QStringLiteral(":1"), tricky);
        q.bindBlob(QStringLiteral(":2"), QByteArray("\x00\xff'\\", 4));
        q.bindInt(QStringLiteral(":3"), -41);
        ASSERT_TRUE(q.open()) << q.lastError().toStdString();
        EXPECT_EQ(q.integer(QStringLiteral("n")), tricky.size());
        EXPECT_EQ(q.text(QStringLiteral("h")), QString::fromLatin1(tricky.toUtf8().toHex().toUpper()));
        EXPECT_EQ(q.text(QStringLiteral("b")), QStringLiteral("00FF275C"));
        EXPECT_EQ(q.integer(QStringLiteral("i")), -40);
    }
}

TEST_F(SlotTest, ClosedConnectionIsOpenedAgainAtOnce)
{
    const qint64 before = connectionId(dm->Myquery);
    dm->MySQLServer1.close();
    EXPECT_TRUE(dm->MySQLServer1.connected());
    EXPECT_NE(connectionId(dm->Myquery), before);
}

// Values written into the text arrive as the values they are, whatever type a caller holds
// (TINYINT columns come back as char); values no column can hold are refused with a reason.
TEST_F(SlotTest, EveryValueKindIsWrittenAsItselfOrRefused)
{
    const struct
    {
        const char* what;
        QVariant value;
        const char* expected; // nullptr: refused, the statement never sent
    } cases[] = {
        {"text with NUL", QVariant(QStringLiteral("a\u0000b'")), "610062"},
        {"NULL", QVariant(), nullptr /* checked below */},
        {"true", QVariant(true), "1"},
        {"false", QVariant(false), "0"},
        {"TINYINT as char", QVariant::fromValue(char(7)), "7"},
        {"signed char", QVariant::fromValue(static_cast<signed char>(-3)), "-3"},
        {"unsigned char", QVariant::fromValue(static_cast<unsigned char>(200)), "200"},
        {"short", QVariant::fromValue(short(-300)), "-300"},
        {"unsigned long long", QVariant::fromValue(quint64(18446744073709551615ULL)), "18446744073709551615"},
        {"decimal", QVariant(0.1), "0.1"},
        {"float", QVariant::fromValue(2.5f), "2.5"},
        {"date", QVariant(QDate(2024, 2, 29)), "2024-02-29"},
        {"date and time", QVariant(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58))), "1999-12-31 23:59:58"},
        {"NaN", QVariant(std::nan("")), nullptr},
        {"infinity", QVariant(std::numeric_limits<double>::infinity()), nullptr},
        {"year 10000", QVariant(QDate(10000, 1, 1)), nullptr},
        {"year -5", QVariant(QDate(-5, 1, 1)), nullptr},
        {"date and time in year 10000", QVariant(QDateTime(QDate(10000, 1, 1), QTime(0, 0))), nullptr},
    };
    Query& q = dm->Myquery;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        q.close();
        q.clear();
        q.addLine(QStringLiteral("select cast(:1 as char) as v, :1 is null as n"));
        q.bindValue(QStringLiteral(":1"), c.value);
        const bool opened = q.open();
        if (!c.value.isValid()) {
            ASSERT_TRUE(opened) << q.lastError().toStdString();
            EXPECT_EQ(q.integer(QStringLiteral("n")), 1);
            continue;
        }
        if (!c.expected) {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(q.lastError().startsWith(QStringLiteral("Parameter ':1' could not be sent: ")))
                << q.lastError().toStdString();
            continue;
        }
        ASSERT_TRUE(opened) << q.lastError().toStdString();
        const QString got = q.text(QStringLiteral("v"));
        if (QByteArray(c.what) == "text with NUL")
            EXPECT_EQ(QString::fromLatin1(got.toUtf8().left(3).toHex()), QString::fromLatin1(c.expected));
        else
            EXPECT_TRUE(got.startsWith(QString::fromLatin1(c.expected))) << got.toStdString();
    }
}

// A transaction begun on a link the server has dropped: the begin sent nothing, so it is begun
// once more on the new link and the write goes through the first time.
TEST_F(SlotTest, TransactionBegunOnADroppedLinkWorksAtOnce)
{
    Connection& conn = dm->MySQLServer1;
    const qint64 before = connectionId(dm->Myquery);
    QString err;
    ASSERT_TRUE(rootSql(QStringLiteral("KILL %1").arg(before), {}, nullptr, &err)) << err.toStdString();
    QSignalSpy reconnected(&conn, &Connection::reconnected);
    ASSERT_TRUE(conn.begin(&err)) << err.toStdString();
    EXPECT_EQ(reconnected.count(), 1);
    Query& q = dm->Myquery;
    q.close();
    q.clear();
    q.addLine(QStringLiteral("update worklist set examreason = 'after the drop' where patientid = :1"));
    q.bindText(QStringLiteral(":1"), QStringLiteral("PB1"));
    ASSERT_TRUE(q.exec()) << q.lastError().toStdString();
    ASSERT_TRUE(conn.commit(&err)) << err.toStdString();
    EXPECT_EQ(db()->query(QStringLiteral("select examreason from worklist where patientid = 'PB1'")),
              QStringLiteral("after the drop"));

    // A commit that meets a dropped link fails once and leaves a working link behind.
    ASSERT_TRUE(conn.begin(&err)) << err.toStdString();
    ASSERT_TRUE(rootSql(QStringLiteral("KILL %1").arg(connectionId(dm->ImagesListQ)), {}, nullptr, &err));
    EXPECT_FALSE(conn.commit(&err));
    // A plain statement, which is not begun once more as a transaction is, works the first time.
    EXPECT_GT(connectionId(dm->Myquery), 0);
    EXPECT_TRUE(conn.begin(&err)) << err.toStdString();
    conn.rollback();

    // So does a rollback that meets a dropped link: the next statement works the first time.
    ASSERT_TRUE(conn.begin(&err)) << err.toStdString();
    ASSERT_TRUE(rootSql(QStringLiteral("KILL %1").arg(connectionId(dm->ImagesListQ)), {}, nullptr, &err));
    conn.rollback();
    Query& after = dm->Myquery;
    after.close();
    after.clear();
    after.addLine(QStringLiteral("select 1 as one"));
    EXPECT_TRUE(after.open()) << after.lastError().toStdString();
}

// A link that stops answering (here: the server takes its time) ends the statement after the read
// timeout instead of holding the caller, say a worker the program waits for at exit.
TEST_F(SlotTest, AStatementWithoutAnAnswerFailsAfterTheReadTimeout)
{
    Settings s = demoSettings();
    s.dbReadTimeoutSeconds = 1;
    Connection connection;
    connection.configure(s);
    ASSERT_TRUE(connection.open()) << connection.lastError().toStdString();
    QSqlQuery q(connection.database());
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(q.exec(QStringLiteral("select sleep(8)")));
    EXPECT_LT(clock.elapsed(), 5000) << "the statement waited for the server's answer";
}

// An error whose code does not say the link is gone still gets a new link when the old one no
// longer answers.
TEST_F(SlotTest, ErrorOnALinkThatNoLongerAnswersReconnects)
{
    Connection& conn = dm->MySQLServer1;
    QSignalSpy reconnected(&conn, &Connection::reconnected);
    EXPECT_FALSE(conn.handleError(1064)) << "a plain SQL error on a working link";
    EXPECT_EQ(reconnected.count(), 0);
    const qint64 before = connectionId(dm->Myquery);
    QString err;
    ASSERT_TRUE(rootSql(QStringLiteral("KILL %1").arg(before), {}, nullptr, &err)) << err.toStdString();
    EXPECT_TRUE(conn.handleError(1064));
    EXPECT_EQ(reconnected.count(), 1);
    EXPECT_NE(connectionId(dm->Myquery), before);
}

// Two statements in one call are refused on every link: the driver's own default is turned off.
TEST_F(SlotTest, TwoStatementsInOneCallAreRefused)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first link" : "link made after a drop");
        Query& q = dm->Myquery;
        q.close();
        q.clear();
        q.addLine(QStringLiteral("update worklist set examreason = 'second' where patientid = 'PB2'; "
                                 "select 1"));
        EXPECT_FALSE(q.exec());
        EXPECT_NE(db()->query(QStringLiteral("select examreason from worklist where patientid = 'PB2'")),
                  QStringLiteral("second"));
        QString err;
        ASSERT_TRUE(rootSql(QStringLiteral("KILL %1").arg(connectionId(dm->ImagesListQ)), {}, nullptr, &err));
        dm->Myquery.close();
        dm->Myquery.clear();
        dm->Myquery.addLine(QStringLiteral("select 1 as one"));
        EXPECT_FALSE(dm->Myquery.open()); // meets the dropped link, which is made anew
    }
}

} // namespace
} // namespace talma::test
