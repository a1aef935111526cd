/*
 * Drives `WorklistList` as a Qt model: text cut to field widths, an exact-match filter switched by
 * `setFiltered`, the status filter items, the current row, and colours and alignment. Also covers
 * `WorklistGridModel`, whose header sort reorders only the grid's view of the list. `fillWith`
 * builds the six rows most tests share, and `ids` reads the list's own order.
 */
#include "worklist/core/WorklistList.h"
#include "common/ModelCheck.h"
#include "worklist/core/WorklistActions.h"
#include "worklist/core/WorklistGridModel.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>

using namespace talma::worklist;

namespace {

// The patient name is derived from the id, so "P1" gets "Name P1".
WorklistRow row(qint64 id, const QString& pid, const QString& status, const QString& sound,
                const QString& transcription = {})
{
    WorklistRow r;
    r.id = id;
    r.patientid = pid;
    r.patientname = QStringLiteral("Name ") + pid;
    r.status = status;
    r.soundstatus = sound;
    r.transcriptionstatus = transcription;
    return r;
}

// The rows in the order a fill could append them (not by id).
void fillWith(WorklistList& list)
{
    // After the sort the order is 8, 7, 6, 5, 4, 3. `first()` makes index 0 current. Row 6's "No
    // sound" and row 3's "no sound " are near misses for the exact filter.
    list.beginUpdate();
    list.clearRows();
    list.append(row(7, "P1", "NEW", "Dictated"));
    list.append(row(8, "P5", "NEW", "no sound"));
    list.append(row(5, "P3", "New", "no sound", "Transcripted"));
    list.append(row(4, "P7", "Final", "Dictated"));
    list.append(row(6, "P4", "Final", "No sound"));
    list.append(row(3, "P9", "NEW", "no sound "));
    list.sortByIdDescending();
    list.first();
    list.endUpdate();
}

QList<qint64> ids(const WorklistList& list)
{
    QList<qint64> out;
    for (int i = 0; i < list.count(); ++i)
        out.append(list.at(i).id);
    return out;
}

// There are no checks of its own here; failures come from `models`, which watches both models
// through each fill, append, filter and sort.
TEST(WorklistList, PassesTheModelTesterThroughFillsFiltersAndSorts)
{
    WorklistList list;
    WorklistGridModel grid(list);
    talma::test::ModelCheck models;
    models.watch(&list, "worklist");
    models.watch(&grid, "worklist grid");

    fillWith(list);
    list.append(row(10, "P10", "NEW", "no sound")); // outside a rebuild, as the viewer's tests do
    for (const auto& item : statusFilterItems())
        applyStatusFilter(list, item.item);
    grid.headerClicked(WorklistList::SoundStatus);
    list.setFilter(QStringLiteral("status='Final'"));
    list.setFiltered(true);
    grid.headerClicked(WorklistList::SoundStatus);
    grid.resetSort();
    list.clearRows();
    fillWith(list);
}

TEST(WorklistList, CutsTextToTheFieldWidths)
{
    const QString long300(300, QLatin1Char('x'));
    WorklistRow r;
    r.id = 123456789012;
    // Each text column gets the 300-character value; Id is set separately.
    for (int c = WorklistList::PatientId; c < WorklistList::ColumnCount; ++c) {
        // Every text field gets the long value.
        switch (c) {
        case WorklistList::PatientId:
            r.patientid = long300;
            break;
        case WorklistList::PatientName:
            r.patientname = long300;
            break;
        case WorklistList::Status:
            r.status = long300;
            break;
        case WorklistList::Exam2:
            r.exam2 = long300;
            break;
        case WorklistList::Dos:
            r.dos = long300;
            break;
        case WorklistList::DoctorName:
            r.doctorname = long300;
            break;
        case WorklistList::SoundStatus:
            r.soundstatus = long300;
            break;
        case WorklistList::TranscriptionStatus:
            r.transcriptionstatus = long300;
            break;
        }
    }
    WorklistList list;
    list.append(r);
    const struct
    {
        const char* field;
        int width;
    } widths[] = {{"patientid", 50}, {"patientname", 50}, {"status", 20},      {"exam2", 250},
                  {"dos", 20},       {"doctorname", 50},  {"soundstatus", 20}, {"transcriptionstatus", 40}};
    // Each 300-character text comes back cut to its field's width, e.g. 50 for patientid and 250
    // for exam2. The field is looked up by its upper-case name.
    for (const auto& w : widths)
        EXPECT_EQ(list.field(QString::fromLatin1(w.field).toUpper()).toString().size(), w.width) << w.field;
    // The id is not cut: a twelve-digit value survives whole.
    EXPECT_EQ(list.field(QStringLiteral("ID")).toLongLong(), 123456789012);
}

// The filter compares exactly: "No sound" and "no sound " are other values than "no sound".
TEST(WorklistList, FilterIsExactAndSortIsByIdDescending)
{
    WorklistList list;
    fillWith(list);
    EXPECT_EQ(ids(list), (QList<qint64>{8, 7, 6, 5, 4, 3}));
    list.setFilter(QStringLiteral("soundstatus='no sound'"));
    EXPECT_EQ(ids(list), (QList<qint64>{8, 7, 6, 5, 4, 3})) << "the filter waits for its switch";
    list.setFiltered(true);
    // Only rows 8 and 5 hold exactly "no sound"; 6 ("No sound") and 3 ("no sound ") stay out.
    EXPECT_EQ(ids(list), (QList<qint64>{8, 5}));
    list.setFiltered(false);
    EXPECT_EQ(list.count(), 6);

    // A quote inside the value is written doubled.
    list.append(row(9, "P11", "NEW", "doctor's"));
    // The field name is accepted in mixed case, and the doubled quote matches the single quote in
    // "doctor's".
    list.setFilter(QStringLiteral("SoundStatus='doctor''s'"));
    list.setFiltered(true);
    EXPECT_EQ(ids(list), (QList<qint64>{9}));
}

struct StatusCase
{
    const char* item;
    QList<qint64> ids;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << '"' << c.item << '"';
}

class StatusFilterItems : public ::testing::TestWithParam<StatusCase>
{
};

// Each item re-filters the loaded rows; "New" compares with "NEW", so a reset report's "New"
// stays out, and "All" shows everything loaded.
TEST_P(StatusFilterItems, FilterTheLoadedRows)
{
    WorklistList list;
    fillWith(list);
    list.setFilter(QStringLiteral("soundstatus='no sound'"));
    list.setFiltered(true);
    // The list starts filtered to rows 8 and 5 with row 5 current, so each item must replace that
    // filter rather than narrow it: "Dictated" shows 7 and 4, neither of which was visible.
    list.setCurrent(1);
    ASSERT_TRUE(applyStatusFilter(list, QString::fromLatin1(GetParam().item)));
    EXPECT_EQ(ids(list), GetParam().ids);
    // The current row moves to the first row even when the old one stays visible: after "No
    // sound", row 5 is still at index 1, yet index 0 becomes current.
    EXPECT_EQ(list.current(), GetParam().ids.isEmpty() ? -1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Items, StatusFilterItems,
                         ::testing::Values(StatusCase{"Dictated", {7, 4}}, StatusCase{"No sound", {8, 5}},
                                           StatusCase{"New", {8, 7, 3}}, StatusCase{"Final", {6, 4}},
                                           StatusCase{"All", {8, 7, 6, 5, 4, 3}}));

TEST(WorklistList, StatusFilterIgnoresTextsThatAreNoItem)
{
    WorklistList list;
    fillWith(list);
    // Matching is exact, so "new" in lower case is no item; each refused text returns false and
    // leaves the list unfiltered.
    for (const char* text : {"Select", "new", ""})
        EXPECT_FALSE(applyStatusFilter(list, QString::fromLatin1(text))) << text;
    EXPECT_FALSE(list.filtered());
    QStringList items;
    for (const auto& i : statusFilterItems())
        items << i.item;
    EXPECT_EQ(items, (QStringList{"Dictated", "No sound", "New", "Final", "All"}));
}

// The viewer walks the list in its own order; the current row keeps its patient while a filter
// change leaves it visible, and stays put at either end.
TEST(WorklistList, CurrentRowWalksTheListOrder)
{
    WorklistList list;
    QList<int> announced;
    QObject::connect(&list, &WorklistList::currentChanged, [&](int i) { announced.append(i); });
    fillWith(list);
    // `prior()` at index 0 returns false and the current row does not move; `next()` likewise
    // stops at the last row.
    EXPECT_EQ(list.current(), 0);
    EXPECT_FALSE(list.prior());
    EXPECT_EQ(list.current(), 0);
    ASSERT_TRUE(list.next());
    EXPECT_EQ(list.currentRow()->id, 7);
    announced.clear();

    list.setFilter(QStringLiteral("status='NEW'"));
    list.setFiltered(true); // 8, 7, 3: row 7 stays current
    EXPECT_EQ(list.currentRow()->id, 7);
    EXPECT_EQ(list.current(), 1);
    // The filter emits `currentChanged` even though row 7 is at index 1 both before and after it.
    EXPECT_FALSE(announced.isEmpty());
    ASSERT_TRUE(list.next());
    EXPECT_EQ(list.currentRow()->id, 3);
    EXPECT_FALSE(list.next());
    EXPECT_EQ(list.currentRow()->id, 3);

    // While the filter is already switched on, `setFilter` applies at once. Final rows are 6 and
    // 4, so index 0 (row 6) takes over.
    list.setFilter(QStringLiteral("status='Final'")); // row 3 hidden: the first row takes over
    EXPECT_EQ(list.currentRow()->id, 6);

    // An empty list has current -1 and no current row, and `next()` fails.
    list.clearRows();
    EXPECT_EQ(list.current(), -1);
    EXPECT_EQ(list.currentRow(), nullptr);
    EXPECT_FALSE(list.next());
}

TEST(WorklistList, NewStudiesAreGreenAndCellsCentredButNames)
{
    WorklistList list;
    fillWith(list);
    const QColor green(192, 220, 192);
    for (int r = 0; r < list.count(); ++r) {
        const QString status = list.at(r).status;
        const QVariant bg = list.data(list.index(r, WorklistList::Status), Qt::BackgroundRole);
        // The comparison is case-insensitive, so row 5's "New" is green too; other statuses have
        // no background.
        if (status.toUpper() == QLatin1String("NEW")) {
            EXPECT_EQ(bg.value<QBrush>().color(), green) << status.toStdString();
        } else {
            EXPECT_FALSE(bg.isValid()) << status.toStdString();
        }
    }
    // Only patient names are left-aligned, every header is centred, and no cell is editable.
    for (int c = 0; c < WorklistList::ColumnCount; ++c) {
        const int align = list.data(list.index(0, c), Qt::TextAlignmentRole).toInt();
        EXPECT_EQ(align & Qt::AlignHorizontal_Mask,
                  c == WorklistList::PatientName ? Qt::AlignLeft : Qt::AlignHCenter)
            << c;
        EXPECT_EQ(list.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }
    EXPECT_FALSE(list.flags(list.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

// Only the two status columns sort on a header click, ties keep the list's order, and the list's
// own order (which the viewer walks) does not change.
TEST(WorklistGridModel, HeaderSortsOnlyVoiceAndTranscription)
{
    WorklistList list;
    fillWith(list);
    WorklistGridModel grid(list);
    auto gridIds = [&] {
        QList<qint64> out;
        for (int r = 0; r < grid.rowCount(); ++r)
            out.append(grid.data(grid.index(r, WorklistList::Id)).toLongLong());
        return out;
    };
    EXPECT_EQ(gridIds(), (QList<qint64>{8, 7, 6, 5, 4, 3}));
    for (int c = 0; c < WorklistList::ColumnCount; ++c) {
        const bool sortable = c == WorklistList::SoundStatus || c == WorklistList::TranscriptionStatus;
        // A click on any other column returns false and leaves the sort column as it was.
        const int before = grid.sortColumn();
        EXPECT_EQ(grid.headerClicked(c), sortable) << c;
        if (!sortable) {
            EXPECT_EQ(grid.sortColumn(), before) << c;
        }
    }
    // The loop already clicked the sortable columns, so the sort is reset before the first click
    // is checked.
    grid.resetSort();
    ASSERT_TRUE(grid.headerClicked(WorklistList::SoundStatus));
    EXPECT_EQ(grid.sortOrder(), Qt::AscendingOrder);
    // Ascending by exact text: "Dictated" (7, 4), "No sound" (6), "no sound" (8, 5), "no sound "
    // (3). Capitals sort before lower case, and tied rows keep the list's order.
    EXPECT_EQ(gridIds(), (QList<qint64>{7, 4, 6, 8, 5, 3}));
    ASSERT_TRUE(grid.headerClicked(WorklistList::SoundStatus));
    EXPECT_EQ(grid.sortOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(grid.userSorted());
    EXPECT_EQ(ids(list), (QList<qint64>{8, 7, 6, 5, 4, 3}));
    // Descending reverses the groups but not the ties: 8 still precedes 5, and 7 precedes 4.
    EXPECT_EQ(gridIds(), (QList<qint64>{3, 8, 5, 6, 7, 4}));
    // `listRow` and `gridRow` map between the two orders: grid row 0 is row 3, at list index 5.
    EXPECT_EQ(grid.listRow(0), 5); // the grid's top row ("no sound ") is the list's last
    EXPECT_EQ(grid.gridRow(5), 0);
    grid.resetSort();
    EXPECT_FALSE(grid.userSorted());
    EXPECT_EQ(gridIds(), (QList<qint64>{8, 7, 6, 5, 4, 3}));
}

} // namespace
