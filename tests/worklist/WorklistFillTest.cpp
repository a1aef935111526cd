/*
 * Runs WorklistFill for each account and mode and checks what it leaves behind. The checks cover
 * the statement lines and bound values in db.dm.PatientListQuery, the patients held by the
 * WorklistList, the ids its filter shows and its current row. A parameterized table covers full,
 * search and letter fills for each role, including the search boxes. Further tests cover
 * case-insensitive merging of patient ids, refusal of unreadable doctor lists before any statement
 * is sent, and the note shown for an empty doctor list. Statement heads are held as constants
 * because q.lines() is compared line by line, spacing included.
 */
#include "WorklistFixture.h"

#include "ui/Dialogs.h"
#include "worklist/core/WorklistFill.h"
#include "worklist/core/WorklistList.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace talma;
using namespace talma::worklist;
using talma::test::WorklistDb;

namespace {

using WorklistFillTest = test::WorklistTest<>;

// Full fill for a Transcriptionist: no doctor restriction and a limit of 1000, with two spaces
// before "from".
const QString kFullT = QStringLiteral(
    "select filename, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
    "dos,doctorname,soundstatus,transcriptionstatus  from worklist order by id desc limit 1000 ");
// Full fill for other roles. The doctor list follows as separate lines: "(", the bound names ":10,
// :11" and ")".
const QString kFullOther =
    QStringLiteral("select filename, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
                   "dos,doctorname,soundstatus,transcriptionstatus from worklist where doctorname in ");
// Search heads start with "where 0=0", so each box's condition can begin with AND. The two heads
// differ only in spacing before "from".
const QString kSearchT = QStringLiteral(
    "select filename,dates, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
    "dos,doctorname,soundstatus,transcriptionstatus from worklist where 0=0");
const QString kSearchOther = QStringLiteral(
    "select filename,dates, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
    "dos,doctorname,soundstatus,transcriptionstatus  from worklist where 0=0");
// Letter fill. :1 binds the letter followed by %. The variant for other roles leaves the
// parenthesis open, and the doctor list then closes it with "))".
const QString kLetterT = QStringLiteral(
    "select filename,dates, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
    "dos,doctorname,soundstatus,transcriptionstatus  from worklist where ( patientname like :1 )");
const QString kLetterOther = QStringLiteral(
    "select filename,dates, id , patientid,patientname,CAST(exam as char(255)) as exam2, status, "
    "dos,doctorname,soundstatus,transcriptionstatus  from worklist where ( patientname like :1 and "
    "doctorname in ");
// Both search variants end with this line.
const QString kSearchTail = QStringLiteral("order by dates desc limit 500");
const QString kNoSound = QStringLiteral("soundstatus='no sound'");

using Params = QList<std::pair<QString, QString>>;

// mode is empty for a full fill, kSearchMode for a search, and a letter otherwise.
struct FillCase
{
    const char* name;
    WorklistDb::Account account;
    QString mode;
    SearchBoxes boxes;
    QStringList lines;
    // Each pair is a parameter name without its colon and the value it must hold.
    Params params;
    // Patient ids are matched without regard to letter case, so pat-7 and PAT-7 count once.
    int heldPatients;         // one per patient, whatever the filter shows
    QList<qint64> visibleIds; // in the list's own order
};

// Gives each case its name in gtest output.
void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorklistFillStatements : public test::WorklistTest<::testing::TestWithParam<FillCase>>
{
};

// Each mode and role sends its own statement, line by line, with every value bound, and the list
// keeps the right row per patient and the mode's filter.
TEST_P(WorklistFillStatements, SendsTheStatementAndKeepsOneRowPerPatient)
{
    const FillCase& c = GetParam();
    auto& db = WorklistDb::get();
    const Session session = WorklistDb::session(c.account);
    WorklistList list;
    WorklistFill fill(db.dm, session, list);
    ui::ScriptedDialogs dialogs;

    // On failure the fill's own message is printed next to the assertion.
    ASSERT_EQ(fill.run(c.mode, c.boxes), WorklistFill::Result::Filled) << fill.message().toStdString();
    EXPECT_TRUE(fill.message().isEmpty());
    // A successful fill shows no dialog.
    EXPECT_TRUE(dialogs.shown().isEmpty());

    const Query& q = db.dm.PatientListQuery;
    EXPECT_EQ(q.lines(), c.lines);
    QStringList expectedNames;
    for (const auto& p : c.params) {
        expectedNames.append(p.first);
        EXPECT_EQ(q.boundValue(p.first).toString(), p.second) << "parameter :" << p.first.toStdString();
    }
    // parameterOrder may list a name more than once. After removing duplicates and sorting, the
    // bound names must equal exactly the names in params, so no unlisted value may be bound.
    QStringList sent = q.parameterOrder();
    sent.removeDuplicates();
    sent.sort();
    expectedNames.sort();
    EXPECT_EQ(sent, expectedNames);

    EXPECT_EQ(list.totalCount(), c.heldPatients);
    EXPECT_EQ(test::visibleIds(list), c.visibleIds);
    const bool search = c.mode == kSearchMode;
    // Only search mode leaves the list unfiltered. Every other mode filters it to "no sound".
    EXPECT_EQ(list.filtered(), !search);
    if (!search) {
        EXPECT_EQ(list.filter(), kNoSound);
    }
    // The first shown row is current. When nothing is shown, current is -1.
    EXPECT_EQ(list.current(), list.count() > 0 ? 0 : -1);
}

const SearchBoxes kNoBoxes;

INSTANTIATE_TEST_SUITE_P(
    ModeAndRole, WorklistFillStatements,
    ::testing::Values(
        // Patient P1's newest row (7) is dictated, so the "no sound" filter hides P1 though its
        // older study has no sound; pat-7 and PAT-7 are one patient.
        FillCase{"full_transcriptionist",
                 WorklistDb::Transcriptionist,
                 QString(),
                 kNoBoxes,
                 {kFullT},
                 {},
                 5,
                 {8, 6, 5}},
        FillCase{"full_radiologist",
                 WorklistDb::Radiologist,
                 QString(),
                 kNoBoxes,
                 {kFullOther, "(", ":10, :11", ")", "order by id desc limit 500"},
                 {{"10", "Dr Adams"}, {"11", "Dr O'Brien"}},
                 4,
                 {8, 5}},
        FillCase{"full_no_role",
                 WorklistDb::Guest,
                 QString(),
                 kNoBoxes,
                 {kFullOther, "(", ":10", ")", "order by id desc limit 500"},
                 {{"10", "Dr Zed"}},
                 1,
                 {6}},
        FillCase{"search_transcriptionist",
                 WorklistDb::Transcriptionist,
                 kSearchMode,
                 kNoBoxes,
                 {kSearchT, kSearchTail},
                 {},
                 5,
                 {8, 7, 6, 5, 4}},
        FillCase{"search_radiologist",
                 WorklistDb::Radiologist,
                 kSearchMode,
                 kNoBoxes,
                 {kSearchOther, "AND doctorname in ", "(", ":10, :11", ")", kSearchTail},
                 {{"10", "Dr Adams"}, {"11", "Dr O'Brien"}},
                 4,
                 {8, 7, 5, 4}},
        FillCase{"letter_transcriptionist",
                 WorklistDb::Transcriptionist,
                 "a",
                 kNoBoxes,
                 {kLetterT, "order by dates  desc"},
                 {{"1", "a%"}},
                 2,
                 {8}},
        FillCase{"letter_radiologist",
                 WorklistDb::Radiologist,
                 "b",
                 kNoBoxes,
                 {kLetterOther, "(", ":10, :11", "))", "order by dates  desc"},
                 {{"1", "b%"}, {"10", "Dr Adams"}, {"11", "Dr O'Brien"}},
                 1,
                 {}},
        FillCase{"letter_no_role",
                 WorklistDb::Guest,
                 "d",
                 kNoBoxes,
                 {kLetterOther, "(", ":10", "))", "order by dates  desc"},
                 {{"1", "d%"}, {"10", "Dr Zed"}},
                 1,
                 {6}},
        // Search boxes: the condition lines in their order, values wrapped where they are patterns.
        FillCase{"search_name_only",
                 WorklistDb::Transcriptionist,
                 kSearchMode,
                 SearchBoxes{{}, "ert", {}, {}},
                 {kSearchT, "AND patientname like :2 ", kSearchTail},
                 {{"2", "%ert%"}},
                 1,
                 {4}},
        FillCase{"search_blank_id_is_text",
                 WorklistDb::Transcriptionist,
                 kSearchMode,
                 SearchBoxes{" ", {}, {}, {}},
                 {kSearchT, " AND patientid=:1 ", kSearchTail},
                 {{"1", " "}},
                 0,
                 {}},
        FillCase{"search_date_without_leading_zeros",
                 WorklistDb::Transcriptionist,
                 kSearchMode,
                 SearchBoxes{{}, {}, {}, "3/15/2024"},
                 {kSearchT, "AND dos=:4", kSearchTail},
                 {{"4", "3/15/2024"}},
                 0,
                 {}},
        FillCase{"search_all_four_boxes",
                 WorklistDb::Radiologist,
                 kSearchMode,
                 SearchBoxes{"P1", "lice", "Adams", "03/15/2024"},
                 {kSearchOther, " AND patientid=:1 ", "AND patientname like :2 ", "AND doctorname like :3 ",
                  "AND dos=:4", "AND doctorname in ", "(", ":10, :11", ")", kSearchTail},
                 {{"1", "P1"},
                  {"2", "%lice%"},
                  {"3", "%Adams%"},
                  {"4", "03/15/2024"},
                  {"10", "Dr Adams"},
                  {"11", "Dr O'Brien"}},
                 1,
                 {7}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

// Five patients are held while resultRows() counts eight rows, because rows whose ids differ only
// in case are merged.
TEST_F(WorklistFillTest, IdsDifferingInLetterCaseMakeOneRowKeepingTheFirst)
{
    auto& db = WorklistDb::get();
    const Session session = WorklistDb::session(WorklistDb::Transcriptionist);
    WorklistList list;
    WorklistFill fill(db.dm, session, list);
    ASSERT_EQ(fill.run(QString()), WorklistFill::Result::Filled);
    // The filter is removed so the merged row can be found even though it is not "no sound".
    list.setFiltered(false);

    QList<const WorklistRow*> bert;
    for (int i = 0; i < list.count(); ++i)
        if (list.at(i).patientid.compare(QStringLiteral("pat-7"), Qt::CaseInsensitive) == 0)
            bert.append(&list.at(i));
    ASSERT_EQ(bert.size(), 1);
    // Row 4 comes first in id-descending order; row 3 (the other spelling) is dropped.
    EXPECT_EQ(bert[0]->id, 4);
    EXPECT_EQ(bert[0]->patientid, QStringLiteral("PAT-7"));
    EXPECT_EQ(bert[0]->soundstatus, QStringLiteral("Dictated"));
    EXPECT_EQ(fill.resultRows(), 8);
}

// A doctor list that is not a list of literals never reaches the server: the fill stops before
// any statement, the list and the slot stay as they were, and the user is not left waiting.
TEST_F(WorklistFillTest, UnreadableDoctorListRefusesWithoutSendingAStatement)
{
    auto& db = WorklistDb::get();
    // A good fill first records the list, the statement lines and the row count the refusals must
    // leave untouched.
    const Session reader = WorklistDb::session(WorklistDb::Radiologist);
    WorklistList list;
    WorklistFill good(db.dm, reader, list);
    ASSERT_EQ(good.run(QString()), WorklistFill::Result::Filled);
    const QList<qint64> before = test::visibleIds(list);
    const QStringList slotBefore = db.dm.PatientListQuery.lines();
    const int rowsBefore = db.dm.PatientListQuery.recordCount();

    for (auto account : {WorklistDb::Malformed, WorklistDb::Injection}) {
        SCOPED_TRACE(int(account));
        const Session session = WorklistDb::session(account);
        WorklistFill fill(db.dm, session, list);
        int finished = 0;
        // The hook must run once for each refused run as well, so a waiting window can close.
        fill.setFinishedHook([&] { ++finished; });
        ui::ScriptedDialogs dialogs;
        // Each mode is refused the same way.
        for (const QString& mode : {QString(), kSearchMode, QStringLiteral("a")}) {
            EXPECT_EQ(fill.run(mode), WorklistFill::Result::Refused);
            EXPECT_EQ(fill.message(), WorklistFill::unreadableDoctorListMessage());
        }
        // The window says it; the fill itself shows nothing.
        EXPECT_TRUE(dialogs.shown().isEmpty());
        EXPECT_EQ(finished, 3);
        EXPECT_EQ(db.dm.PatientListQuery.lines(), slotBefore);
        // The query stays open with its earlier rows.
        EXPECT_TRUE(db.dm.PatientListQuery.isOpen());
        EXPECT_EQ(db.dm.PatientListQuery.recordCount(), rowsBefore);
        EXPECT_EQ(test::visibleIds(list), before);
    }
}

// An account without referring doctors has an empty worklist, said plainly; a Transcriptionist
// with the same empty list still reads every doctor's studies.
TEST_F(WorklistFillTest, EmptyDoctorListGivesAnEmptyListAndANote)
{
    auto& db = WorklistDb::get();
    const Session lonely = WorklistDb::session(WorklistDb::EmptyList);
    WorklistList list;
    // A stale row shows that the fill empties the list rather than leaving old rows behind.
    list.append(WorklistRow{99, "OLD", "Old Row", "NEW", {}, {}, {}, "no sound", {}});
    WorklistFill fill(db.dm, lonely, list);
    int finished = 0;
    fill.setFinishedHook([&] { ++finished; });
    ui::ScriptedDialogs dialogs;
    for (const QString& mode : {QString(), kSearchMode, QStringLiteral("a")}) {
        SCOPED_TRACE(mode.toStdString());
        EXPECT_EQ(fill.run(mode), WorklistFill::Result::Filled);
        EXPECT_EQ(list.totalCount(), 0);
        EXPECT_EQ(list.current(), -1);
        // Every mode is Filled and sets the same note.
        EXPECT_EQ(fill.note(), WorklistFill::emptyDoctorListNote());
    }
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(finished, 3);

    const Session typist = WorklistDb::session(WorklistDb::Transcriptionist);
    // The same list, filled for a Transcriptionist, gets all five patients and no note.
    WorklistFill typing(db.dm, typist, list);
    EXPECT_EQ(typing.run(QString()), WorklistFill::Result::Filled);
    EXPECT_TRUE(typing.note().isEmpty());
    EXPECT_EQ(list.totalCount(), 5);
}

} // namespace
