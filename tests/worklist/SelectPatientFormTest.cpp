/*
 * Drives the patient-selection worklist window through its widgets, the way a user would. Each
 * test builds a Window over one fixture account. It then clicks, types or calls the form's
 * handlers and checks the grid, the list behind it, the please-wait window, the dialogs captured
 * by ScriptedDialogs and the signals the form emits. Window wires a session, settings, web client,
 * please-wait form and Context into a TSelectPatientForm, and registers both layers of the grid's
 * model with ModelCheck. Tests that show the form give it a fixed size and hide it before the
 * Window goes out of scope.
 */
#include "WorklistFixture.h"

#include "common/BrowserCatcher.h"
#include "common/ModelCheck.h"
#include "common/widgets/Heard.h"
#include "data/WebClient.h"
#include "ui/Dialogs.h"
#include "ui/TPleaseWaitForm.h"
#include "worklist/core/WorklistGridModel.h"
#include "worklist/gui/TSelectPatientForm.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <functional>

using namespace talma;
using namespace talma::worklist;
using talma::test::WorklistDb;
using Kind = ui::Dialogs::Kind;

namespace {

using SelectPatientForm = test::WorklistTest<>;

// A worklist window as the application builds it, for one account of the fixture.
struct Window
{
    // The privilege "-" keeps the account's own privilege. Any other value, including an empty
    // string, replaces session.privilege, but only after the form is constructed.
    explicit Window(WorklistDb::Account account, const QString& privilege = QStringLiteral("-"))
        : session(WorklistDb::session(account)), settings(WorklistDb::get().settings),
          web(settings.webBase()), ctx{settings, WorklistDb::get().dm, web, session}, form(ctx, wait)
    {
        models.watch(&form.gridModel(), "worklist grid");
        // gridModel() sits over a source model, so both layers are registered, each under its own
        // label.
        models.watch(form.gridModel().sourceModel(), "worklist");
        if (privilege != QLatin1String("-"))
            session.privilege = privilege;
    }

    // Looks a child up by its object name, spelled exactly as the form sets it. Returns null when
    // no child of type T carries that name.
    template <typename T = QWidget> T* control(const char* name)
    {
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    QTableView* grid() { return control<QTableView>("cxGrid1"); }
    // Ids in the grid's order.
    QList<qint64> gridIds()
    {
        QList<qint64> out;
        auto* m = grid()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out.append(m->data(m->index(r, WorklistList::Id)).toLongLong());
        return out;
    }
    qint64 gridCurrentId()
    {
        // Any current cell is mapped to its row's Id column. Returns -1 when the grid has no
        // current index.
        const QModelIndex i = grid()->currentIndex();
        return i.isValid() ? grid()->model()->data(i.siblingAtColumn(WorklistList::Id)).toLongLong() : -1;
    }

    // Members are initialized in this declaration order. ctx needs settings, web and session
    // before it, and form needs ctx and wait, so reordering these fields would hand them unbuilt
    // objects.
    Session session;
    Settings settings;
    WebClient web;
    ui::TPleaseWaitForm wait;
    Context ctx;
    TSelectPatientForm form;
    // Declared last, so it is built after form.gridModel() exists and destroyed before the form.
    talma::test::ModelCheck models;
};

TEST_F(SelectPatientForm, ControlsCarryTheirNamesCaptionsAndSpokenNames)
{
    Window w(WorklistDb::Radiologist);
    EXPECT_EQ(w.form.windowTitle(), QStringLiteral("Select a patient"));
    EXPECT_TRUE(w.form.windowState().testFlag(Qt::WindowMaximized));

    // Object names and texts are compared verbatim, so each must match the form character for
    // character.
    const struct
    {
        const char* name;
        const char* text; // caption of a button or label; the label of an edit or box
    } controls[] = {
        {"SerachBT", "OK"},
        {"RsetBT", "Reset"},
        {"GetDataBT", "Refresh And Display All"},
        {"DailyReportBT", "Daily Report"},
        {"DoneReportDoneBT", "Report For Cases Done"},
        {"BTMultiPrint", "Print multi report"},
        {"patientid", "Patient ID"},
        {"Patientname", "Patient Name"},
        {"refdoctor", "Referrring Doctor"},
        {"dos", "Date of service"},
        {"StatusCB", "Filter data"},
        {"Label6", "Double click on a row to select a patient"},
    };
    // Every control must exist and speak its text as its accessible name. Buttons and labels must
    // also show that text.
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* widget = w.control(c.name);
        ASSERT_NE(widget, nullptr);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(widget->accessibleName(), text);
        if (auto* b = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(b->text(), text);
        }
        if (auto* l = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(l->text(), text);
        }
        if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget)) {
            // The visible label says the same and leads to the box.
            bool labelled = false;
            // The box passes if any label both names it as buddy and shows the same text.
            for (QLabel* l : w.form.findChildren<QLabel*>())
                labelled = labelled || (l->buddy() == widget && l->text() == text);
            EXPECT_TRUE(labelled);
        }
    }

    // Letters A to M on one row, N to Z on the row below.
    w.form.resize(1400, 900);
    // Showing the window lets the layout place the buttons, so the y positions read below are
    // real.
    w.form.show();
    int firstRowY = -1, secondRowY = -1;
    for (int i = 0; i < 26; ++i) {
        const QString lower(QChar(u'a' + i));
        auto* b = w.form.findChild<QPushButton*>(lower);
        ASSERT_NE(b, nullptr) << i;
        EXPECT_EQ(b->text(), lower.toUpper());
        EXPECT_EQ(b->accessibleName(), lower.toUpper());
        // Buttons a to m (i below 13) share the first row's y and n to z share the second's. The
        // first button of each row sets the y the others must match.
        int& rowY = i < 13 ? firstRowY : secondRowY;
        if (rowY < 0)
            rowY = b->y();
        EXPECT_EQ(b->y(), rowY) << i;
    }
    EXPECT_LT(firstRowY, secondRowY);

    auto* status = w.control<QComboBox>("StatusCB");
    // The status box starts with nothing chosen and shows only its placeholder.
    EXPECT_EQ(status->currentIndex(), -1);
    EXPECT_EQ(status->placeholderText(), QStringLiteral("Select"));
    w.form.hide();
}

// One role under test: the privilege set on the session, the login, and whether the transcription
// column should be shown.
struct RoleCase
{
    const char* privilege;
    const char* login;
    bool transcriptionColumn;
};

// Names a case in gtest output, for example: typist as "transcriptionist".
void PrintTo(const RoleCase& c, std::ostream* os)
{
    *os << c.login << " as \"" << c.privilege << '"';
}

class SelectPatientFormRoles : public test::WorklistTest<::testing::TestWithParam<RoleCase>>
{
};

// Only an exact "Transcriptionist" sees the transcription column; every user keeps both
// report buttons, which are visible from the start.
TEST_P(SelectPatientFormRoles, ColumnsAndButtonsByRole)
{
    // Both the privilege and the login are overwritten on the session before FormActivate, which
    // is called before anything is checked.
    Window w(WorklistDb::Radiologist, QString::fromLatin1(GetParam().privilege));
    w.session.login = QString::fromLatin1(GetParam().login);
    w.form.FormActivate();
    QTableView* grid = w.grid();
    EXPECT_EQ(!grid->isColumnHidden(WorklistList::TranscriptionStatus), GetParam().transcriptionColumn);
    EXPECT_TRUE(grid->isColumnHidden(WorklistList::Id));
    EXPECT_TRUE(grid->isColumnHidden(WorklistList::Exam2));
    EXPECT_TRUE(w.control("DoneReportDoneBT")->isVisibleTo(&w.form));
    EXPECT_TRUE(w.control("BTMultiPrint")->isVisibleTo(&w.form));

    // Left to right with the captions and widths of the grid.
    const struct
    {
        int column;
        const char* caption;
        int width;
    } columns[] = {{WorklistList::PatientName, "Patient Name", 200},
                   {WorklistList::PatientId, "Patient ID", 115},
                   {WorklistList::Dos, "Date of Service", 113},
                   {WorklistList::DoctorName, "Doctor name", 161},
                   {WorklistList::Status, "Status", 70},
                   {WorklistList::Id, "ID", 86},
                   {WorklistList::Exam2, "", 327},
                   {WorklistList::SoundStatus, "Voice", 95},
                   {WorklistList::TranscriptionStatus, "Transcription Status", 126}};
    QHeaderView* header = grid->horizontalHeader();
    for (int visual = 0; visual < int(std::size(columns)); ++visual) {
        const auto& c = columns[visual];
        EXPECT_EQ(header->logicalIndex(visual), c.column) << visual;
        EXPECT_EQ(grid->model()->headerData(c.column, Qt::Horizontal).toString(),
                  QString::fromLatin1(c.caption));
        if (!grid->isColumnHidden(c.column)) {
            EXPECT_EQ(grid->columnWidth(c.column), c.width) << c.caption;
        }
    }
    // The grid allows no in-place editing.
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// The privilege is matched with its case: the lower-case "transcriptionist" and the empty
// privileges all hide the column.
INSTANTIATE_TEST_SUITE_P(Roles, SelectPatientFormRoles,
                         ::testing::Values(RoleCase{"Radiologist", "radiologist", false},
                                           RoleCase{"Transcriptionist", "transcriptionist", true},
                                           RoleCase{"transcriptionist", "typist", false},
                                           RoleCase{"", "QIVU", false}, RoleCase{"", "guest", false}));

// The whole round from the window: refresh, grid order and focus, header sort, letters, search
// by Enter, status filter, reset, and the next fill putting the grid back.
TEST_F(SelectPatientForm, FillsSortsAndFiltersFromTheWindow)
{
    Window w(WorklistDb::Transcriptionist);
    ui::ScriptedDialogs dialogs;
    w.form.resize(1400, 900);
    w.form.show();

    w.form.GetDataBTClick();
    // A completed fill leaves the please-wait window hidden. The grid shows the "no sound" rows,
    // newest id first, with the top row current.
    EXPECT_FALSE(w.wait.isVisible());
    EXPECT_EQ(w.gridIds(), (QList<qint64>{8, 6, 5}));
    EXPECT_EQ(w.gridCurrentId(), 8);
    EXPECT_EQ(w.form.list().currentRow()->id, 8);

    // The viewer moves the list; the grid follows. The grid moves the list as well.
    w.form.list().next();
    EXPECT_EQ(w.gridCurrentId(), 6);
    w.grid()->setCurrentIndex(w.grid()->model()->index(2, WorklistList::PatientName));
    EXPECT_EQ(w.form.list().currentRow()->id, 5);

    // "Voice" sorts and puts the focus on the top row; "Patient Name" does not sort.
    w.form.StatusCBChange(); // nothing chosen yet: no change
    auto* status = w.control<QComboBox>("StatusCB");
    status->setCurrentIndex(status->findText(QStringLiteral("All")));
    // setCurrentIndex does not emit activated, which Qt emits only on user interaction, so the
    // test emits it itself to reach the form's handler. "All" drops the "no sound" filter and
    // shows all five rows.
    emit status->activated(status->currentIndex());
    EXPECT_EQ(w.gridIds(), (QList<qint64>{8, 7, 6, 5, 4}));
    w.form.cxGrid1HeaderClick(WorklistList::PatientName);
    EXPECT_EQ(w.gridIds(), (QList<qint64>{8, 7, 6, 5, 4}));
    // A real click five pixels inside the Voice section. The two Dictated rows, 7 and 4, move
    // ahead of the no-sound rows 8, 6 and 5, which keep their order. Row 7 becomes current in both
    // the grid and the list.
    QTest::mouseClick(
        w.grid()->horizontalHeader()->viewport(), Qt::LeftButton, {},
        QPoint(w.grid()->horizontalHeader()->sectionViewportPosition(WorklistList::SoundStatus) + 5, 5));
    EXPECT_EQ(w.gridIds(), (QList<qint64>{7, 4, 8, 6, 5}));
    EXPECT_EQ(w.gridCurrentId(), 7);
    EXPECT_EQ(w.form.list().currentRow()->id, 7);
    // The sort stays through a status filter change; the list keeps its own order.
    status->setCurrentIndex(status->findText(QStringLiteral("New")));
    emit status->activated(status->currentIndex());
    // Under "New" the grid keeps the Voice sort (7 before 8), while the list itself still holds 8,
    // 7, 6.
    EXPECT_EQ(w.gridIds(), (QList<qint64>{7, 8, 6}));
    EXPECT_EQ(test::visibleIds(w.form.list()), (QList<qint64>{8, 7, 6}));

    // A letter: the next fill clears the header sort; the box keeps showing its last choice.
    QTest::mouseClick(w.control<QPushButton>("a"), Qt::LeftButton);
    EXPECT_EQ(w.form.list().filter(), QStringLiteral("soundstatus='no sound'"));
    EXPECT_EQ(w.gridIds(), (QList<qint64>{8}));
    EXPECT_FALSE(w.form.gridModel().userSorted());
    EXPECT_EQ(status->currentText(), QStringLiteral("New"));

    // Enter in a search box searches; "Reset" empties the boxes and leaves the list.
    auto* name = w.control<QLineEdit>("Patientname");
    name->setText(QStringLiteral("ert"));
    QTest::keyClick(name, Qt::Key_Return);
    // The statement lines show that the name box became a LIKE condition. Only row 4 matches
    // "ert".
    EXPECT_TRUE(w.ctx.dm.PatientListQuery.lines().contains(QStringLiteral("AND patientname like :2 ")));
    EXPECT_EQ(w.gridIds(), (QList<qint64>{4}));
    w.control<QLineEdit>("dos")->setText(QStringLiteral("x"));
    // Reset clears all four boxes, including the date box set just above, but starts no fill, so
    // the grid still shows row 4.
    QTest::mouseClick(w.control<QPushButton>("RsetBT"), Qt::LeftButton);
    for (const char* box : {"patientid", "Patientname", "refdoctor", "dos"})
        EXPECT_TRUE(w.control<QLineEdit>(box)->text().isEmpty()) << box;
    EXPECT_EQ(w.gridIds(), (QList<qint64>{4}));
    // OK with every box empty searches with no condition and brings back all five rows.
    QTest::mouseClick(w.control<QPushButton>("SerachBT"), Qt::LeftButton);
    EXPECT_EQ(w.gridIds(), (QList<qint64>{8, 7, 6, 5, 4}));
    EXPECT_TRUE(dialogs.shown().isEmpty());
    w.form.hide();
}

// A double click on a row, or Enter on it, hands its patient over; the list has the keyboard when
// the window comes up, so the arrows pick the row.
TEST_F(SelectPatientForm, DoubleClickOrEnterHandsTheRowsPatientOver)
{
    const struct
    {
        const char* way;
        std::function<void(Window&)> open;
    } ways[] = {
        {"double click",
         [](Window& w) {
             // Row 1 of the search result (8, 7, 5, 4) is id 7, whose patient is P1.
             const QModelIndex cell = w.grid()->model()->index(1, WorklistList::DoctorName);
             const QPoint at = w.grid()->visualRect(cell).center();
             // QTest::mouseDClick sends only the double-click event, so a press and release come
             // first, as with a real double click.
             QTest::mouseClick(w.grid()->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(w.grid()->viewport(), Qt::LeftButton, {}, at);
         }},
        {"Enter",
         [](Window& w) {
             // The grid must hold the focus as soon as the window is active. Down then moves from
             // row 0 to row 1 before Enter.
             ASSERT_EQ(QApplication::focusWidget(), w.grid());
             QTest::keyClick(w.grid(), Qt::Key_Down);
             QTest::keyClick(w.grid(), Qt::Key_Return);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        Window w(WorklistDb::Radiologist);
        ui::ScriptedDialogs dialogs;
        w.form.resize(1400, 900);
        w.form.show();
        // Waiting for activation lets focus and key events reach the window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.form));
        w.form.SerachBTClick(); // 8 P5, 7 P1, 5 P3, 4 PAT-7
        // The spy starts after the search so it counts only the hand-over caused by way.open.
        QSignalSpy handedOver(&w.form, &TSelectPatientForm::patientHandedOver);

        way.open(w);

        // The patient goes to the viewer's reading session, which opens the study list; the
        // worklist opens no statement of the viewer's.
        ASSERT_EQ(handedOver.count(), 1);
        // The first argument of the single emission is the patient id.
        EXPECT_EQ(handedOver.at(0).at(0).toString(), QStringLiteral("P1"));
        EXPECT_EQ(w.form.list().currentRow()->patientid, QStringLiteral("P1"));
        EXPECT_TRUE(dialogs.shown().isEmpty());
        w.form.hide();
    }
}

// What a screen reader gets from the filled worklist window, and from its note.
TEST_F(SelectPatientForm, TheWindowIsHeardAsItIsShown)
{
    // Checked both for a filled list and for the empty list that shows a note.
    for (const WorklistDb::Account account : {WorklistDb::Radiologist, WorklistDb::EmptyList}) {
        Window w(account);
        ui::ScriptedDialogs dialogs;
        w.form.resize(1400, 900);
        w.form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.form));
        w.form.GetDataBTClick();
        // grab() paints the window into a pixmap once before it is checked.
        w.form.grab();
        EXPECT_TRUE(test::heardWell(&w.form));
        w.form.hide();
    }
}

// A failing statement keeps the list and leaves the please-wait window up until a fill
// completes; a refused doctor list closes it, since a retry cannot help.
TEST_F(SelectPatientForm, PleaseWaitWindowAfterFailedAndRefusedFills)
{
    Window w(WorklistDb::Radiologist);
    ui::ScriptedDialogs dialogs;
    w.form.GetDataBTClick();
    // The Radiologist's baseline: rows 8 and 5 under the "no sound" filter.
    ASSERT_EQ(test::visibleIds(w.form.list()), (QList<qint64>{8, 5}));
    {
        // Fills fail while this object is alive, and work again once it leaves the scope.
        test::WorklistTableAway away;
        w.form.GetDataBTClick();
        EXPECT_TRUE(w.wait.isVisible());
        // A failed fill reports one error, keeps the previous rows and leaves the please-wait
        // window showing.
        EXPECT_EQ(dialogs.texts(Kind::Error).size(), 1);
        EXPECT_EQ(test::visibleIds(w.form.list()), (QList<qint64>{8, 5}));
        // A letter button fails the same way and still leaves the window up.
        w.control<QPushButton>("b")->click();
        EXPECT_TRUE(w.wait.isVisible());
        EXPECT_EQ(test::visibleIds(w.form.list()), (QList<qint64>{8, 5}));
    }
    // The first fill that completes hides the please-wait window. The letter c keeps only row 5.
    w.form.LetterBTClick(QStringLiteral("c"));
    EXPECT_FALSE(w.wait.isVisible());
    EXPECT_EQ(test::visibleIds(w.form.list()), (QList<qint64>{5}));

    Window broken(WorklistDb::Malformed);
    broken.form.GetDataBTClick();
    // A refused doctor list never leaves the please-wait window up, and the last dialog carries
    // the refusal message.
    EXPECT_FALSE(broken.wait.isVisible());
    EXPECT_EQ(dialogs.lastText(), WorklistFill::unreadableDoctorListMessage());

    Window lonely(WorklistDb::EmptyList);
    auto* note = lonely.control<QLabel>("NoteLabel");
    lonely.form.GetDataBTClick();
    EXPECT_TRUE(note->isVisibleTo(&lonely.form));
    EXPECT_EQ(note->text(), WorklistFill::emptyDoctorListNote());
    // The note's accessible name must equal its text, which is the text a screen reader announces.
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(note);
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->text(QAccessible::Name), WorklistFill::emptyDoctorListNote())
        << "a screen reader hears the note";
    // The empty account shows no rows at all.
    EXPECT_EQ(lonely.grid()->model()->rowCount(), 0);
}

TEST_F(SelectPatientForm, ClosingAsksTheCloseQuestion)
{
    Window w(WorklistDb::Radiologist);
    ui::ScriptedDialogs dialogs;
    QSignalSpy confirmed(&w.form, &TSelectPatientForm::closeConfirmed);
    w.form.show();
    // The scripted answer applies to the next confirm question only. A "no" keeps the window open
    // and sends no signal.
    dialogs.nextConfirm(false);
    w.form.close();
    EXPECT_TRUE(w.form.isVisible());
    EXPECT_EQ(confirmed.count(), 0);
    dialogs.nextConfirm(true);
    w.form.close();
    EXPECT_EQ(confirmed.count(), 1);
    EXPECT_EQ(dialogs.texts(Kind::Confirm),
              QStringList(2, QStringLiteral("Do you want to close the program ?")));
    w.form.hide();
}

TEST_F(SelectPatientForm, DailyReportOpensTheAccountsPageEncoded)
{
    // Catches URLs meant for the browser. One catcher serves both cases, so its list is cleared in
    // each pass.
    test::BrowserCatcher catcher;
    const struct
    {
        const char* id;
        const char* url;
    } cases[] = {
        {"17", "http://127.0.0.1:8088/xray/dailyreport.cfm?docname=17"},
        {"1&x=2 #", "http://127.0.0.1:8088/xray/dailyreport.cfm?docname=1%26x%3D2%20%23"},
    };
    for (const auto& c : cases) {
        Window w(WorklistDb::Radiologist);
        // A fixed base makes the whole URL predictable.
        w.web.setBase(QUrl(QStringLiteral("http://127.0.0.1:8088/xray/")));
        w.session.id = QString::fromLatin1(c.id);
        catcher.urls.clear();
        w.control<QPushButton>("DailyReportBT")->click();
        ASSERT_EQ(catcher.urls.size(), 1);
        EXPECT_EQ(catcher.urls[0].toString(QUrl::FullyEncoded), QString::fromLatin1(c.url));
    }
}

TEST_F(SelectPatientForm, ReportButtonsAskForTheirWindows)
{
    // Both buttons only emit their request signal, once per click, even for the Guest account.
    Window w(WorklistDb::Guest);
    QSignalSpy done(&w.form, &TSelectPatientForm::doneStudiesRequested);
    QSignalSpy multi(&w.form, &TSelectPatientForm::multiPrintRequested);
    w.control<QPushButton>("DoneReportDoneBT")->click();
    w.control<QPushButton>("BTMultiPrint")->click();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(multi.count(), 1);
}

} // namespace
