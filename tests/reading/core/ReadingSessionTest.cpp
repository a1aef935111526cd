#include "reading/core/ReadingSession.h"
#include "common/Pictures.h"
#include "common/Stack.h"
#include "data/DataModule.h"
#include "report/core/BatchPrint.h"
#include "report/core/ReportSession.h"
#include "viewer/core/PatientPrefetch.h"
#include "viewer/core/ScreenPicture.h"
#include "viewer/core/StudyLoader.h"
#include "worklist/core/WorklistFill.h"
#include "worklist/core/WorklistList.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace talma;
using namespace talma::test;
using talma::reading::ReadingOutcome;
using talma::reading::ReadingSession;
using talma::reading::Refusal;

namespace {

class ReadingStack : public StackFixture
{
public:
    ReadingStack() : StackFixture(QStringLiteral("reading")) { start(); }
    static ReadingStack& get() { return sharedStack<ReadingStack>(); }

    void reset()
    {
        closeSlots();
        db.exec(QStringLiteral("delete from worklist; delete from docinfo; delete from faxoutbox;"));
        session = Session{};
        session.id = QStringLiteral("17");
        session.privilege = QStringLiteral("Radiologist");
    }
};

struct Study
{
    const char* dos;
    const char* exam;
    const char* extra; // "column = value" pieces of its rows
};

class Reading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TALMA_REQUIRE_STACK(stack());
        stack().reset();
        ASSERT_TRUE(resetWebFaults());
        // "report.pdf" and the signature file go to a folder of the test's own.
        ASSERT_TRUE(work.isValid());
        stack().settings.workDir = work.path();
        reading = std::make_unique<ReadingSession>(stack().ctx);
        reading->ReportingRadiologistID = stack().session.id;
        reading->prefetch().setEnabled(false);
    }
    void TearDown() override
    {
        reading.reset();
        stack().settings.workDir.clear();
        resetWebFaults();
    }

    static ReadingStack& stack() { return ReadingStack::get(); }

    // A study of patient "PS" with `images` image rows; returns the stored name of its newest.
    QString addStudy(const Study& s, int images = 1)
    {
        QString newest;
        for (int i = 0; i < images; ++i) {
            newest = pics.name(QStringLiteral("%1.dcm").arg(nextId));
            pics.putImage(newest, 40 + 10 * nextId);
            stack().addImageRow(nextId++, newest, QStringLiteral("PS"), QString::fromLatin1(s.dos),
                                QString::fromLatin1(s.exam), QString::fromLatin1(s.extra));
        }
        return newest;
    }

    // Puts the study list's cursor on a study, as a click in the study grid does.
    void pointAt(const Study& s)
    {
        Query& list = reading->studies();
        for (int row = 0; row < list.recordCount(); ++row) {
            list.moveTo(row);
            if (list.text(QStringLiteral("dos")) == QLatin1String(s.dos) &&
                list.text(QStringLiteral("exam")) == QLatin1String(s.exam))
                return;
        }
        ADD_FAILURE() << "no row for " << s.dos << " " << s.exam;
    }

    // Loads the study under the cursor; `meanwhile` runs while its pictures travel. Waits for its end.
    ReadingOutcome loadAndWait(const std::function<void()>& meanwhile = {})
    {
        bool ended = false;
        const auto link = QObject::connect(reading.get(), &ReadingSession::loadEnded, &context,
                                           [&](bool, const ReadingOutcome& o) {
                                               ended = true;
                                               endedWith = o;
                                           });
        const ReadingOutcome o = reading->load();
        if (o.ok()) {
            if (meanwhile)
                meanwhile();
            EXPECT_TRUE(waitFor([&] { return ended; })) << "the load did not end";
        }
        QObject::disconnect(link);
        return o;
    }

    QString column(const char* column, const Study& s) const
    {
        return stack().db.query(
            QStringLiteral("select group_concat(distinct coalesce(%1, '')) from worklist where patientid = "
                           "'PS' and dos = %2 and exam = %3")
                .arg(QString::fromLatin1(column), sqlText(QString::fromLatin1(s.dos)),
                     sqlText(QString::fromLatin1(s.exam))));
    }

    QTemporaryDir work;
    WebFiles pics{QStringLiteral("reading")};
    QObject context;
    std::unique_ptr<ReadingSession> reading;
    ReadingOutcome endedWith;
    int nextId = 1;
};

// The study number is drawn at the end of a load, after the pictures. A click on another row
// meanwhile must not take the number: the study loaded gets it, and the session shows it.
TEST_F(Reading, TheStudyNumberGoesToTheStudyLoadedWhateverRowTheListMovedTo)
{
    const Study shown{"06/01/2024", "CHEST", "dates = '2024-06-01'"};
    const Study other{"06/01/2024", "HAND", "dates = '2024-06-01'"};
    const QString slowest = addStudy(shown, 2);
    addStudy(other);
    // The shown study's last thumbnail arrives late: the click lands while it travels.
    ASSERT_TRUE(setWebFault(QStringLiteral("/xray/dicom/_") + QString(slowest).replace(".dcm", ".jpg"),
                            QStringLiteral("slow"), 1500));
    ASSERT_TRUE(reading->openPatient(QStringLiteral("PS")).ok());
    pointAt(shown);

    ASSERT_TRUE(loadAndWait([&] { pointAt(other); }).ok());

    EXPECT_TRUE(endedWith.ok()) << endedWith.error.toStdString();
    const QString drawn = stack().db.query(QStringLiteral("select max(id) from getunumber"));
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(column("uniquenumber", shown), drawn);
    EXPECT_EQ(column("uniquenumber", other), QString()) << "the clicked row is not numbered";
    EXPECT_EQ(reading->studyNumber(), drawn);
    ASSERT_TRUE(reading->loaded());
    EXPECT_EQ(reading->loaded()->key.listedExam, QStringLiteral("CHEST"));
    EXPECT_EQ(reading->studies().text(QStringLiteral("exam")), QStringLiteral("HAND"))
        << "the user's row stays where the user put it";
    EXPECT_EQ(reading->studies().text(QStringLiteral("uniquenumber")), QString());
}

// The labels describe the study on screen: not the row under the cursor, nothing after the screen
// was emptied, and nothing of the previous study after a load that failed.
TEST_F(Reading, LabelsDescribeOnlyTheStudyOnScreen)
{
    const Study a{"06/01/2024", "CHEST",
                  "doctorname = 'Dr A', SoundByRadiologistName = 'Dr Voice A', uniquenumber = '501'"};
    const Study b{"06/01/2024", "HAND",
                  "doctorname = 'Dr B', SoundByRadiologistName = 'Dr Voice B', uniquenumber = '502'"};
    addStudy(a);
    addStudy(b);
    stack().db.exec(
        QStringLiteral("insert into docinfo (docname, title, fax) values ('Dr A', 'Clinic A', '1'), "
                       "('Dr B', 'Clinic B', '2');"));
    ASSERT_TRUE(reading->openPatient(QStringLiteral("PS")).ok());
    pointAt(a);
    ASSERT_TRUE(loadAndWait().ok());
    auto labels = [&] {
        return QStringList{reading->docFacility(), reading->soundBy(), reading->studyNumber()};
    };
    const QStringList ofA{QStringLiteral("Doc facility: Clinic A"),
                          QStringLiteral("Sound recorded by Dr Voice A"), QStringLiteral("501")};
    EXPECT_EQ(labels(), ofA);

    pointAt(b);
    ASSERT_TRUE(reading->refreshSoundBy().ok());
    EXPECT_EQ(labels(), ofA) << "a moved cursor changes no label";

    reading->eraseAll();
    EXPECT_EQ(labels(), QStringList({QString(), QString(), QString()}));
    EXPECT_FALSE(reading->loaded());
    EXPECT_FALSE(stack().dm.PatientInfoQ.isOpen()) << "the header is closed with the study";

    // A load that fails after the image list was read: nothing of the study shown before stays.
    pointAt(a);
    ASSERT_TRUE(loadAndWait().ok());
    ASSERT_TRUE(stack().dm.PatientInfoQ.isOpen());
    pointAt(b);
    stack().db.exec(QStringLiteral("rename table docinfo to docinfo_away;"));
    const auto restore =
        qScopeGuard([] { stack().db.exec(QStringLiteral("rename table docinfo_away to docinfo;")); });
    const ReadingOutcome failed = reading->load();
    EXPECT_EQ(failed.kind, ReadingOutcome::Kind::Failed);
    EXPECT_FALSE(failed.error.isEmpty()) << "the database's own text";
    EXPECT_EQ(labels(), QStringList({QString(), QString(), QString()}));
    EXPECT_FALSE(reading->loaded());
    EXPECT_FALSE(stack().dm.PatientInfoQ.isOpen()) << "the previous study's header is gone";
}

struct PairCase
{
    const char* name;
    Study shown;
    Study other;
};
void PrintTo(const PairCase& c, std::ostream* os)
{
    *os << c.name;
}

class StudyPair : public Reading, public ::testing::WithParamInterface<PairCase>
{
};

// Two studies a moved cursor can confuse. Every operation that writes acts on the study loaded or
// refuses: the viewer's with the cursor on the other study, all of them with nothing loaded, and
// nothing is written then. The editor's report is the study loaded, wherever the cursor is, and
// its save writes that study and only that one.
TEST_P(StudyPair, EveryOperationActsOnTheLoadedStudyOrRefuses)
{
    const PairCase& c = GetParam();
    addStudy(c.shown);
    addStudy(c.other);
    ASSERT_TRUE(reading->openPatient(QStringLiteral("PS")).ok());
    pointAt(c.shown);
    ASSERT_TRUE(loadAndWait().ok());
    const report::ReportTexts texts{QStringLiteral("<p>R</p>"), QStringLiteral("<p>I</p>"),
                                    QStringLiteral("R"), QStringLiteral("I")};
    const std::pair<const char*, std::function<ReadingOutcome()>> viewerOperations[] = {
        {"Dictated", [&] { return reading->markDictated(); }},
        {"negative result", [&] { return reading->setNegativeResult(); }},
        {"report sheet", [&] { return reading->buildSheet(ReadingSession::SheetOf::StudyOnScreen, false); }},
    };
    const std::pair<const char*, std::function<ReadingOutcome()>> editorOperations[] = {
        {"open report", [&] { return reading->openReport(); }},
        {"save", [&] { return reading->saveReport(texts, QStringLiteral("stamp")); }},
        {"reset", [&] { return reading->resetReport(); }},
    };
    const QString before =
        stack().db.query(QStringLiteral("select group_concat(concat_ws(',', status, soundstatus, "
                                        "coalesce(resultat, '')) order by id) from worklist"));

    pointAt(c.other);
    for (const auto& [name, run] : viewerOperations) {
        const ReadingOutcome o = run();
        EXPECT_EQ(o.kind, ReadingOutcome::Kind::Refused) << name;
        EXPECT_EQ(o.refusal, Refusal::RowMoved) << name;
    }
    pointAt(c.shown);
    reading->eraseAll();
    for (const auto& [name, run] : viewerOperations)
        EXPECT_EQ(run().refusal, Refusal::NoStudyLoaded) << name;
    for (const auto& [name, run] : editorOperations)
        EXPECT_EQ(run().refusal, Refusal::NoStudyLoaded) << name;
    EXPECT_EQ(stack().db.query(QStringLiteral("select group_concat(concat_ws(',', status, soundstatus, "
                                              "coalesce(resultat, '')) order by id) from worklist")),
              before)
        << "a refused operation writes nothing";
    EXPECT_EQ(reading->faxReportPdf(QStringLiteral("1")).refusal, Refusal::NoSheet);
    EXPECT_EQ(stack().db.query(QStringLiteral("select count(*) from faxoutbox")), QStringLiteral("0"));

    ASSERT_TRUE(reading->openPatient(QStringLiteral("PS")).ok());
    pointAt(c.shown);
    ASSERT_TRUE(loadAndWait().ok());
    ASSERT_TRUE(reading->markDictated().ok());
    pointAt(c.other);
    ASSERT_TRUE(reading->openReport().ok());
    const ReadingOutcome saved = reading->saveReport(texts, QStringLiteral("stamp"));
    ASSERT_TRUE(saved.ok()) << saved.error.toStdString();
    EXPECT_EQ(column("soundstatus", c.shown), QStringLiteral("Dictated"));
    EXPECT_EQ(column("resultat", c.shown), QStringLiteral("<p>R</p>"));
    EXPECT_NE(column("soundstatus", c.other), QStringLiteral("Dictated"));
    EXPECT_NE(column("resultat", c.other), QStringLiteral("<p>R</p>")) << "the other study keeps its report";
    EXPECT_EQ(reading->soundBy(), QStringLiteral("Sound recorded by ") + stack().session.docname);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StudyPair,
    ::testing::Values(PairCase{"twoStudiesOfOneDay", {"06/01/2024", "CHEST", ""}, {"06/01/2024", "HAND", ""}},
                      PairCase{"oneExamOnTwoDays",
                               {"06/01/2024", "CHEST", "dates = '2024-06-01'"},
                               {"05/01/2024", "CHEST", "dates = '2024-05-01'"}}));

// Two workstations on one study. A's editor shows the report as A read it; B saves meanwhile. A's
// save and A's reset must meet B's report, never replace it unseen: nothing of A's is written, and
// the outcome names B's save by its time stamp. Answered "write over it", A then replaces exactly
// B's report.
TEST_F(Reading, TheEditorsWriteComparesWithTheReadItShowed)
{
    const Study s{"06/01/2024", "CHEST", "status = 'New', resultat = '', impression = ''"};
    addStudy(s, 2);
    ReadingSession b(stack().ctx);
    b.ReportingRadiologistID = QStringLiteral("18");
    b.prefetch().setEnabled(false);
    const report::ReportTexts mine{QStringLiteral("<p>A's R</p>"), QStringLiteral("<p>A's I</p>"),
                                   QStringLiteral("A's R"), QStringLiteral("A's I")};
    const report::ReportTexts theirs{QStringLiteral("<p>B's R</p>"), QStringLiteral("<p>B's I</p>"),
                                     QStringLiteral("B's R"), QStringLiteral("B's I")};
    const std::pair<const char*, std::function<ReadingOutcome()>> writes[] = {
        {"save", [&] { return reading->saveReport(mine, QStringLiteral("A's stamp")); }},
        {"reset", [&] { return reading->resetReport(); }},
    };
    int round = 0;
    for (const auto& [name, write] : writes) {
        ++round;
        ASSERT_TRUE(reading->openPatient(QStringLiteral("PS")).ok()) << name;
        ASSERT_TRUE(loadAndWait().ok()) << name;
        ASSERT_TRUE(reading->openReport().ok()) << name;

        // B loads the same study on the same connection's lists and saves over what it read.
        ASSERT_TRUE(b.openPatient(QStringLiteral("PS")).ok()) << name;
        bool bEnded = false;
        const auto link = QObject::connect(&b, &ReadingSession::loadEnded, &context, [&] { bEnded = true; });
        ASSERT_TRUE(b.load().ok()) << name;
        EXPECT_TRUE(waitFor([&] { return bEnded; })) << name;
        QObject::disconnect(link);
        ASSERT_TRUE(b.openReport().ok()) << name;
        const QString bStamp = QStringLiteral("B's stamp %1").arg(round);
        ASSERT_TRUE(b.saveReport(theirs, bStamp).ok()) << name;

        const ReadingOutcome met = write();
        EXPECT_EQ(met.kind, ReadingOutcome::Kind::ChangedElsewhere) << name;
        EXPECT_EQ(met.storedTimeStamp, bStamp) << name;
        EXPECT_EQ(column("resultat", s), QStringLiteral("<p>B's R</p>")) << name << ": B's report stays";
        EXPECT_EQ(column("status", s), QStringLiteral("Final")) << name;
        EXPECT_EQ(reading->changedReport().timeStamp, bStamp) << name;

        reading->overwriteReportChange();
        const ReadingOutcome over = write();
        EXPECT_TRUE(over.ok()) << name << ": " << over.error.toStdString();
    }
    EXPECT_EQ(column("status", s), QStringLiteral("New")) << "the reset wrote over B's second save";
    EXPECT_EQ(column("resultat", s), QString());
}

} // namespace

namespace {

// Stands in for the sheet engine of batch printing: counts the sheets asked for.
class CountingSheets : public report::StudySheetPrinter
{
public:
    bool hasPrinter() const override { return true; }
    QStringList build(const Query&) override
    {
        ++built;
        return {};
    }
    report::SheetJobResult print() override { return {true, {}}; }
    int built = 0;
};

} // namespace

// Other windows run statements while a study is on screen: batch printing walks every final
// study of a range, the worklist fills its list, and any window may close or re-point a shared
// statement slot of the data module. None of it reaches the viewer's study list, its cursor or the
// study on screen.
TEST_F(Reading, OtherWindowsStatementsLeaveTheStudyListAndTheStudyOnScreen)
{
    const Study older{"05/01/2024", "KNEE", "dates = '2024-05-01', status = 'Final'"};
    const Study newer{"06/01/2024", "CHEST", "dates = '2024-06-01', status = 'Final'"};
    addStudy(older);
    addStudy(newer);
    // Another patient's final study in the batch's range, and the one a fill lists first.
    stack().addImageRow(nextId++, pics.name(QStringLiteral("other.dcm")), QStringLiteral("PO"),
                        QStringLiteral("05/15/2024"), QStringLiteral("HAND"),
                        QStringLiteral("dates = '2024-05-15', status = 'Final'"));
    ASSERT_TRUE(reading->openPatient(QStringLiteral("PS")).ok());
    pointAt(older); // the user picked the older study
    ASSERT_TRUE(loadAndWait().ok());
    ASSERT_TRUE(reading->loaded());
    const StudyKey onScreen = reading->loaded()->key;
    ASSERT_EQ(onScreen.dos, QString::fromLatin1(older.dos));

    const struct
    {
        const char* use;
        std::function<void()> run;
    } uses[] = {
        {"batch print",
         [] {
             CountingSheets sheets;
             const report::BatchOutcome o =
                 report::BatchPrint(stack().dm, sheets).run(QDate(2024, 1, 1), QDate(2024, 12, 31), {});
             EXPECT_EQ(o.kind, report::BatchOutcome::Kind::Finished) << o.error.toStdString();
             EXPECT_EQ(sheets.built, 3);
         }},
        {"worklist refill",
         [] {
             worklist::WorklistList list;
             worklist::WorklistFill fill(stack().dm, stack().session, list);
             EXPECT_EQ(fill.run(QString()), worklist::WorklistFill::Result::Filled)
                 << fill.message().toStdString();
         }},
        {"every shared slot closed and bound to another patient",
         [] {
             for (Query* slot : stack().dm.slots_()) {
                 slot->close();
                 slot->bindText(QStringLiteral(":1"), QStringLiteral("PO"));
             }
         }},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.use);
        use.run();
        const Query& list = reading->studies();
        ASSERT_TRUE(list.isOpen());
        EXPECT_EQ(reading->studyListPatient(), QStringLiteral("PS"));
        EXPECT_EQ(list.recordCount(), 2);
        EXPECT_TRUE(StudyKey::fromRow(list).sameStudy(onScreen))
            << list.text(QStringLiteral("dos")).toStdString();
        ASSERT_TRUE(reading->loaded());
        EXPECT_TRUE(reading->loaded()->key.sameStudy(onScreen));
        EXPECT_TRUE(reading->studyInHand().ok());
    }
}

// The worklist hands a patient over: the session empties the screen and opens the patient's study
// list, one row per study, newest first, and the viewer's next activation reads it again. While a
// CD export holds the list, an activation leaves the list and the study on screen alone, and the
// reload waits for the activation after the hold.
TEST_F(Reading, TheHandOverOpensTheStudyListAndAHeldListSurvivesAnActivation)
{
    const Study older{"05/01/2024", "KNEE", "dates = '2024-05-01'"};
    const Study newer{"06/01/2024", "CHEST", "dates = '2024-06-01'"};
    addStudy(older, 2); // two image rows, one study
    addStudy(newer);
    ASSERT_TRUE(reading->openPatient(QStringLiteral("PS")).ok());
    ASSERT_TRUE(loadAndWait().ok());
    ASSERT_TRUE(reading->loaded());

    reading->ReloadOnActivate = false;
    ASSERT_TRUE(reading->handOver(QStringLiteral("PS")).ok());
    EXPECT_FALSE(reading->loaded());
    EXPECT_TRUE(reading->ReloadOnActivate);
    const Query& list = reading->studies();
    EXPECT_EQ(reading->studyListPatient(), QStringLiteral("PS"));
    ASSERT_EQ(list.recordCount(), 2);
    EXPECT_EQ(list.text(QStringLiteral("exam")), QStringLiteral("CHEST"));

    pointAt(older);
    ASSERT_TRUE(loadAndWait().ok());
    reading->holdStudyList(true);
    EXPECT_TRUE(reading->activate().ok());
    ASSERT_TRUE(reading->loaded());
    EXPECT_EQ(reading->loaded()->key.exam, QStringLiteral("KNEE"));
    EXPECT_EQ(list.text(QStringLiteral("exam")), QStringLiteral("KNEE"));
    EXPECT_TRUE(reading->ReloadOnActivate);

    reading->holdStudyList(false);
    EXPECT_TRUE(reading->activate().ok());
    EXPECT_FALSE(reading->loaded());
}

// The undo copy and the view history belong to the picture they were made of: whatever puts
// another picture on screen drops them, so "Undo" or a step back never shows one picture under
// another's header. The tools' own steps keep them.
TEST_F(Reading, TheUndoCopyAndHistoryGoWithThePictureTheyWereMadeOf)
{
    const Study shown{"06/01/2024", "CHEST", "dates = '2024-06-01'"};
    const Study other{"05/01/2024", "KNEE", "dates = '2024-05-01'"};
    addStudy(shown, 2);
    addStudy(other);
    const QString otherPatient = pics.name(QStringLiteral("PQ.dcm"));
    pics.putImage(otherPatient, 220);
    stack().addImageRow(nextId++, otherPatient, QStringLiteral("PQ"), QStringLiteral("06/01/2024"),
                        QStringLiteral("HAND"), QStringLiteral("dates = '2024-06-01'"));
    QStringList captions;
    QObject::connect(&reading->loader(), &viewer::StudyLoader::thumbnailsReady, &context,
                     [&](int, const QStringList& more, const QList<QImage>&) { captions += more; });
    viewer::ScreenPicture& picture = reading->picture();

    enum class Move { Cell, Study, Patient, Erase };
    const struct
    {
        const char* what;
        Move move;
    } cases[] = {{"another cell", Move::Cell},
                 {"another study", Move::Study},
                 {"another patient", Move::Patient},
                 {"the viewer emptied", Move::Erase}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        captions.clear();
        ASSERT_TRUE(reading->openPatient(QStringLiteral("PS")).ok());
        pointAt(shown);
        ASSERT_TRUE(loadAndWait().ok());
        ASSERT_TRUE(waitFor([&] { return !picture.isEmpty(); })) << "the study's first picture";
        ASSERT_TRUE(picture.source().study.sameStudy(reading->loaded()->key));
        ASSERT_TRUE(picture.source().cell.isEmpty());
        ASSERT_EQ(captions.size(), 2);

        // A tool's step, and a walk through the history: both keep the copy.
        const QImage loaded = picture.image();
        viewer::ViewState view;
        view.image = loaded;
        picture.history().reset(view);
        const QImage turned = loaded.mirrored(true, false);
        picture.applyTool(loaded, turned);
        view.image = turned;
        picture.history().record(view);
        picture.restore(picture.history().back()->image);
        picture.restore(picture.history().forward()->image);
        ASSERT_TRUE(picture.canUndo());
        ASSERT_EQ(picture.history().size(), 2);

        switch (c.move) {
        case Move::Cell: {
            QSignalSpy replaced(&picture, &viewer::ScreenPicture::replaced);
            reading->selectCell(captions.at(1));
            ASSERT_TRUE(waitFor([&] { return replaced.count() > 0; })) << "the cell's picture";
            EXPECT_FALSE(picture.isEmpty());
            EXPECT_FALSE(picture.source().cell.isEmpty()) << "the picture of a cell";
            EXPECT_TRUE(picture.source().study.sameStudy(reading->loaded()->key));
            break;
        }
        case Move::Study:
            pointAt(other);
            ASSERT_TRUE(loadAndWait().ok());
            break;
        case Move::Patient:
            ASSERT_TRUE(reading->openPatient(QStringLiteral("PQ")).ok());
            break;
        case Move::Erase:
            reading->eraseAll();
            EXPECT_TRUE(picture.isEmpty());
            break;
        }
        EXPECT_FALSE(picture.canUndo()) << "the copy of the earlier picture stayed";
        EXPECT_TRUE(picture.history().isEmpty()) << "the views of the earlier picture stayed";
        EXPECT_NE(picture.image(), turned);
    }
}
