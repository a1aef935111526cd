/*
 * Tests the multi-report printing window with a RecordingPrinter in place of the sheet engine, so
 * the tests can see which studies were built and printed without a real printer. Window builds a
 * BillContext with BillDb::Seven, creates the form on it and hands the form a RecordingPrinter
 * that points back at the form. When the form calls build(), the printer records the study and
 * also captures the form's progress label and Print button state in the middle of the batch.
 * Window::print sets both dates and clicks Print. The tests cover captions, the range and its
 * order, progress, error reporting per study and how the shared study query is left afterwards.
 */
#include "BillFixture.h"

#include "data/Clock.h"

#include "data/Query.h"
#include "report/gui/TMultiPrintForm.h"
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace talma;
using namespace talma::report;
using talma::test::BillDb;
using Kind = ui::Dialogs::Kind;

namespace {

using MultiPrintForm = test::BillTest;

// Stands in for the sheet engine: records which study each sheet was built for and what the
// window showed meanwhile, and fails on request.
class RecordingPrinter : public StudySheetPrinter
{
public:
    // One entry per build() call; progress and enabled are copies of the form's state taken while
    // the batch runs, or empty and false when window is unset.
    struct Built
    {
        QString patientId;
        QString dates;
        QString radiologistId;
        QString progress;
        bool enabled;
    };

    bool hasPrinter() const override { return printerThere; }
    // Reads the current row of the query it is handed and stores its id in current, because
    // print() takes no argument and acts on the last study built. The return value is that id's
    // entry in messages, which is an empty list when the id has none.
    QStringList build(const Query& studies) override
    {
        const QString id = studies.text(QStringLiteral("patientid"));
        built.append({id, studies.text(QStringLiteral("dates")),
                      studies.text(QStringLiteral("radiologistID")),
                      window ? window->ProgressLabel->text() : QString(),
                      window ? window->Button1->isEnabled() : false});
        current = id;
        return messages.value(id);
    }
    // A study whose id is in refuse fails with "job refused" and never reaches printed, so printed
    // only lists jobs that succeeded.
    SheetJobResult print() override
    {
        if (refuse.contains(current))
            return {false, QStringLiteral("job refused")};
        printed.append(current);
        return {true, {}};
    }

    TMultiPrintForm* window = nullptr;
    bool printerThere = true;
    QHash<QString, QStringList> messages;
    QStringList refuse;
    QList<Built> built;
    QStringList printed;
    QString current;
};

struct Window
{
    // env must be declared before form, since form is built from env.ctx and members are built in
    // declaration order. The raw printer pointer is kept before the move; after setSheetPrinter
    // the form owns the printer.
    Window() : env(BillDb::Seven), form(env.ctx)
    {
        auto p = std::make_unique<RecordingPrinter>();
        printer = p.get();
        printer->window = &form;
        form.setSheetPrinter(std::move(p));
    }
    void print(const QDate& from, const QDate& to)
    {
        form.DateFrom->setDate(from);
        form.DateTO->setDate(to);
        form.Button1Click();
    }
    QStringList builtIds() const
    {
        QStringList ids;
        for (const auto& b : printer->built)
            ids << b.patientId;
        return ids;
    }

    test::BillContext env;
    TMultiPrintForm form;
    RecordingPrinter* printer = nullptr;
};

// The clock is pinned to 23:59:59 on 31 Dec 2024. DateFrom is set to 2020-01-01 before show(), and
// both dates read 2024-12-31 afterwards, so showing the form resets them to the clock's day.
TEST_F(MultiPrintForm, ControlsCarryTheirNamesCaptionsAndOpenOnToday)
{
    // The last second of a year: "today" is the day the clock reads, not the next one.
    PinnedClock clock(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    Window w;
    EXPECT_EQ(w.form.windowTitle(), QStringLiteral("Multi Reports Printing"));
    EXPECT_EQ(w.form.Label1->text(), QStringLiteral("From "));
    EXPECT_EQ(w.form.Label2->text(), QStringLiteral("To"));
    EXPECT_EQ(w.form.Button1->text(), QStringLiteral("Print"));
    for (QWidget* c :
         std::initializer_list<QWidget*>{w.form.Label1, w.form.DateFrom, w.form.Label2, w.form.DateTO,
                                         w.form.Button1, w.form.ProgressLabel, w.form.ProgressBar})
        EXPECT_FALSE(c->accessibleName().isEmpty()) << c->objectName().toStdString();
    w.form.DateFrom->setDate(QDate(2020, 1, 1));
    w.form.show();
    EXPECT_EQ(w.form.DateFrom->date(), QDate(2024, 12, 31));
    EXPECT_EQ(w.form.DateTO->date(), QDate(2024, 12, 31));
    // A masked value of zero means the date fields show no hour, minute or second sections.
    EXPECT_EQ(w.form.DateFrom->displayedSections() & QDateTimeEdit::TimeSections_Mask, 0);
    w.form.hide();
}

// Which studies a range prints, in which order, and that nothing is shown for a quiet batch.
TEST_F(MultiPrintForm, PrintsTheFinalStudiesOfTheRangeNewestFirst)
{
    // The expected order is newest first across radiologists, for example M2, then M3, then M1 for
    // 1 to 10 May. A range with no studies builds and prints nothing.
    const struct
    {
        const char* name;
        QDate from, to;
        QStringList printed;
    } cases[] = {
        {"both ends included, two radiologists, no NEW study",
         QDate(2024, 5, 1),
         QDate(2024, 5, 10),
         {"M2", "M3", "M1"}},
        {"one day", QDate(2024, 5, 5), QDate(2024, 5, 5), {"M3"}},
        {"empty range", QDate(2023, 1, 1), QDate(2023, 12, 31), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh dialogs and a fresh Window, so records and shown texts from an
        // earlier case cannot leak into the next one.
        ui::ScriptedDialogs dialogs;
        Window w;
        w.print(c.from, c.to);
        EXPECT_EQ(w.builtIds(), c.printed);
        EXPECT_EQ(w.printer->printed, c.printed);
        EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.lastText().toStdString();
        EXPECT_FALSE(w.form.ProgressLabel->isVisible());
        EXPECT_TRUE(w.form.Button1->isEnabled());
    }
}

TEST_F(MultiPrintForm, ShowsHowFarTheBatchIsWhileItRuns)
{
    ui::ScriptedDialogs dialogs;
    Window w;
    w.form.show();
    w.print(QDate(2024, 5, 1), QDate(2024, 5, 10));
    // The three snapshots were taken inside build(), while the batch was still running.
    ASSERT_EQ(w.printer->built.size(), 3);
    const char* const expected[] = {"Printing report 1 of 3: Max Two", "Printing report 2 of 3: Mia Three",
                                    "Printing report 3 of 3: Mona One"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.printer->built[i].progress, QString::fromLatin1(expected[i]));
        EXPECT_FALSE(w.printer->built[i].enabled) << "a second batch could start meanwhile";
    }
    // The second study in the batch belongs to radiologist 8, which shows each build sees its own
    // row's radiologist.
    EXPECT_EQ(w.printer->built[1].radiologistId, QStringLiteral("8"));
    EXPECT_FALSE(w.form.ProgressLabel->isVisible());
    w.form.hide();
}

// A study's problems are shown for that study and the batch goes on; a refused job is reported
// and never counted as printed; no printer or a failed selection prints nothing.
TEST_F(MultiPrintForm, ProblemsAreShownPerStudyAndTheBatchGoesOn)
{
    {
        SCOPED_TRACE("build messages and a refused job");
        ui::ScriptedDialogs dialogs;
        Window w;
        // M3 gets a build message but is still printed; M2 is refused and is left out of printed.
        // The two errors come out in batch order, M2 before M3, and each form of problem has its
        // own wording.
        w.printer->messages.insert(QStringLiteral("M3"), {QStringLiteral("No signature for radiologist 8")});
        w.printer->refuse << QStringLiteral("M2");
        w.print(QDate(2024, 5, 1), QDate(2024, 5, 10));
        EXPECT_EQ(w.printer->printed, (QStringList{"M3", "M1"}));
        EXPECT_EQ(
            dialogs.texts(Kind::Error),
            (QStringList{
                QStringLiteral("The report of Max Two (M2, MR Knee) could not be printed: job refused"),
                QStringLiteral("Report of Mia Three (M3, XR Chest):\nNo signature for radiologist 8")}));
    }
    {
        SCOPED_TRACE("no default printer");
        ui::ScriptedDialogs dialogs;
        Window w;
        // Without a printer the form builds nothing and shows a single error.
        w.printer->printerThere = false;
        w.print(QDate(2024, 5, 1), QDate(2024, 5, 10));
        EXPECT_TRUE(w.printer->built.isEmpty());
        EXPECT_EQ(dialogs.texts(Kind::Error),
                  QStringList{QStringLiteral("There is no default printer. No report has been printed.")});
    }
    {
        SCOPED_TRACE("selection fails");
        ui::ScriptedDialogs dialogs;
        Window w;
        // Renaming the table makes the selection fail. The table is renamed back right after print
        // and before any assertion, so a failed check cannot leave the shared database broken.
        BillDb::get().db.exec(QStringLiteral("RENAME TABLE worklist TO worklist_away"));
        w.print(QDate(2024, 5, 1), QDate(2024, 5, 10));
        BillDb::get().db.exec(QStringLiteral("RENAME TABLE worklist_away TO worklist"));
        EXPECT_TRUE(w.printer->built.isEmpty());
        ASSERT_EQ(dialogs.texts(Kind::Error).size(), 1);
        EXPECT_TRUE(dialogs.texts(Kind::Error).first().contains(QStringLiteral("worklist")));
    }
}

// After a batch, finished or failed, the study list is the patient's again: the list the viewer
// may still show is untouched, and the next hand-over lists the chosen patient's studies.
TEST_F(MultiPrintForm, TheStudyListIsThePatientsAgainAfterwards)
{
    // One pass where the batch finishes and one where the selection fails; either way the
    // patient's query must come back intact.
    const bool fail[] = {false, true};
    for (bool failing : fail) {
        SCOPED_TRACE(failing ? "failed selection" : "finished batch");
        ui::ScriptedDialogs dialogs;
        Window w;
        Query& studies = BillDb::get().studies();
        // The patient statement's text is saved so it can be compared after the batch, which runs
        // its own selection.
        const QStringList patientStatement = studies.lines();
        studies.close();
        studies.bindText(QStringLiteral(":1"), QStringLiteral("M4"));
        ASSERT_TRUE(studies.open());
        ASSERT_EQ(studies.recordCount(), 1);

        if (failing)
            BillDb::get().db.exec(QStringLiteral("RENAME TABLE worklist TO worklist_away"));
        w.print(QDate(2024, 5, 1), QDate(2024, 5, 10));
        if (failing)
            BillDb::get().db.exec(QStringLiteral("RENAME TABLE worklist_away TO worklist"));

        // The batch leaves the statement text as it was, and after a finished batch the M4 result
        // is still open.
        EXPECT_EQ(studies.lines(), patientStatement);
        if (!failing) {
            EXPECT_TRUE(studies.isOpen());
            EXPECT_EQ(studies.recordCount(), 1);
            EXPECT_EQ(studies.text(QStringLiteral("patientid")), QStringLiteral("M4"));
        }
        // Rebinding to M1 and reopening stands in for the next hand-over, which must list only
        // that patient's studies.
        studies.close();
        studies.bindText(QStringLiteral(":1"), QStringLiteral("M1"));
        ASSERT_TRUE(studies.open()) << studies.lastError().toStdString();
        EXPECT_EQ(studies.recordCount(), 1); // two image rows, one study
        EXPECT_EQ(studies.text(QStringLiteral("patientid")), QStringLiteral("M1"));
        studies.close();
    }
}

} // namespace
