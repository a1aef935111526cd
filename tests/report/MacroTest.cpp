/*
 * Tests the report editor's macro list, applying a macro with "OK" and undoing it, saving the
 * typed report as a macro, and filing the stored normal report. The Macros fixture writes macros
 * straight into the macro table and reads back the titles the list box holds. Each test seeds a
 * study, shows it in the viewer, and opens the editor. It then checks the boxes' text, the texts
 * of the dialogs that were raised, and the stored worklist columns.
 */
#include "EditorBench.h"

#include "report/gui/QuickReport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

using namespace talma;
using namespace talma::test;
using Kind = ui::Dialogs::Kind;

namespace {

class Macros : public EditorBench
{
protected:
    // A macro's result and impression are its title wrapped in a paragraph; "Normal knee" gives
    // "<p>Normal knee result</p>", which the box shows as "Normal knee result". A group of 0 adds
    // no groups_and_macros row.
    void addMacro(int id, const QString& title, int owner, int group = 0)
    {
        stack().db.exec(QStringLiteral("insert into macro (macroid, title, result, impression, userid) "
                                       "values (%1, %2, %3, %4, %5);")
                            .arg(id)
                            .arg(sqlText(title), sqlText(QStringLiteral("<p>%1 result</p>").arg(title)),
                                 sqlText(QStringLiteral("<p>%1 impression</p>").arg(title)))
                            .arg(owner));
        if (group)
            stack().db.exec(
                QStringLiteral("insert into groups_and_macros values (%1, %2);").arg(group).arg(id));
    }
    QStringList listed() const
    {
        QStringList titles;
        auto* box = editor->findChild<QComboBox*>(QStringLiteral("DBLookupComboBox1"));
        for (int i = 0; i < box->count(); ++i)
            titles << box->itemText(i);
        // The titles are sorted, so the tests do not depend on the order the box lists them in.
        titles.sort();
        return titles;
    }
};

TEST_F(Macros, ListHoldsTheStudysGroupAndTheOwnersMacrosOnce)
{
    // SetUp logs in user 17. Macro 1 matches both group 3 and owner 17 but must be listed once.
    // Macro 4 has another group and another owner, so it must never appear.
    addMacro(1, QStringLiteral("Group and own"), 17, 3);
    addMacro(2, QStringLiteral("Group only"), 99, 3);
    addMacro(3, QStringLiteral("Own only"), 17);
    addMacro(4, QStringLiteral("Other group"), 99, 4);
    const struct
    {
        const char* fullpath;
        QStringList titles;
    } cases[] = {
        {"3", {QStringLiteral("Group and own"), QStringLiteral("Group only"), QStringLiteral("Own only")}},
        {"", {QStringLiteral("Group and own"), QStringLiteral("Own only")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fullpath);
        // The worklist is emptied before each case, so the patient has only this case's study and
        // its fullpath.
        stack().db.exec(QStringLiteral("delete from worklist;"));
        stack().addStudy(QStringLiteral("PM"), QStringLiteral("1"), QStringLiteral("CHEST"), 1,
                         QStringLiteral("fullpath = %1").arg(sqlText(QString::fromLatin1(c.fullpath))));
        showPatient(QStringLiteral("PM"));
        openEditor();
        EXPECT_EQ(listed(), c.titles);
    }
}

// "OK" replaces the boxes only with a macro the user picked, as an edit Ctrl+Z takes back; with
// nothing picked, or an empty list, what was typed stays.
TEST_F(Macros, OkAppliesOnlyAPickedMacroAndCtrlZBringsTheTypedTextBack)
{
    addMacro(1, QStringLiteral("Normal chest"), 17);
    addMacro(2, QStringLiteral("Normal knee"), 17);
    // The boxes start from the stored text, so typing appends to it: "stored" plus " typed R".
    stack().addStudy(QStringLiteral("PM"), QStringLiteral("1"), QStringLiteral("CHEST"), 1,
                     QStringLiteral("resultat = '<p>stored</p>', impression = '<p>stored</p>'"));
    showPatient(QStringLiteral("PM"));
    openEditor();
    editor->show();
    typeReport(QStringLiteral(" typed R"), QStringLiteral(" typed I"));
    auto* list = editor->findChild<QComboBox*>(QStringLiteral("DBLookupComboBox1"));
    ASSERT_EQ(list->count(), 2);
    // An index of -1 means no macro is picked yet.
    ASSERT_EQ(list->currentIndex(), -1);

    editor->Button6Click(); // nothing picked
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("stored typed R"));
    EXPECT_EQ(editor->impressionBox()->plainText(), QStringLiteral("stored typed I"));

    list->setCurrentIndex(list->findText(QStringLiteral("Normal knee")));
    // Setting the index from code does not raise activated in Qt, so the signal is emitted by
    // hand, as a user's pick would raise it.
    emit list->activated(list->currentIndex());
    editor->Button6Click();
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("Normal knee result"));
    EXPECT_EQ(editor->impressionBox()->plainText(), QStringLiteral("Normal knee impression"));
    EXPECT_TRUE(editor->hasUnsavedReport());
    // A single Ctrl+Z in each box restores the text from before "OK", which shows the macro went
    // in as one undoable edit.
    for (ui::RichTextBox* box : {editor->resultBox(), editor->impressionBox()}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    }
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("stored typed R"));
    EXPECT_EQ(editor->impressionBox()->plainText(), QStringLiteral("stored typed I"));

    stack().db.exec(QStringLiteral("delete from macro;"));
    // After the table is emptied, the list reopens with no entries, and "OK" must leave the typed
    // text alone.
    viewer->BTImpressionClick(); // reopens the now empty list
    editor->Button6Click();
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("stored typed R"));
    EXPECT_EQ(editor->impressionBox()->plainText(), QStringLiteral("stored typed I"));
}

// A list that cannot open is reported once, not again on every return to the window (closing the
// box is such a return).
TEST_F(Macros, AListThatCannotOpenIsReportedOnce)
{
    // A fullpath of 'abc' cannot be read as an integer, so the macro list fails to open.
    stack().addStudy(QStringLiteral("PM"), QStringLiteral("1"), QStringLiteral("CHEST"), 1,
                     QStringLiteral("fullpath = 'abc'"));
    showPatient(QStringLiteral("PM"));
    // The window is activated twice, but only one error may appear.
    editor->FormActivate();
    editor->FormActivate();
    EXPECT_EQ(dialogs.texts(Kind::Error), QStringList{QStringLiteral("'abc' is not a valid integer value")});
    EXPECT_FALSE(stack().dm.Macroquery.isOpen());
}

// A transcriptionist's macro belongs to the study's radiologist, who then finds it listed.
TEST_F(Macros, SaveAsMacroFilesUnderTheStudysRadiologistAndClosesTheEditor)
{
    // A transcriptionist with id 5 saves the macro for a study whose radiologist is 17.
    login(QStringLiteral("5"), QStringLiteral("Transcriptionist"));
    stack().addStudy(QStringLiteral("PM"), QStringLiteral("1"), QStringLiteral("CHEST"), 1,
                     QStringLiteral("radiologistID = 17, fullpath = '3'"));
    showPatient(QStringLiteral("PM"));
    openEditor();
    editor->show();
    typeReport(QStringLiteral("macro R"), QStringLiteral("macro I"));
    editor->findChild<QLineEdit*>(QStringLiteral("macroedit"))->setText(QStringLiteral("Mine"));
    editor->SaveMacroBTClick();

    EXPECT_EQ(dialogs.texts(Kind::Information),
              QStringList{QStringLiteral("Macro saved - This form will be closed to refresh data")});
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(stack().db.query(QStringLiteral("select concat_ws(',', title, userid) from macro")),
              QStringLiteral("Mine,17"));
    // No group link is written, even though the study's fullpath is '3'.
    EXPECT_EQ(stack().db.query(QStringLiteral("select count(*) from groups_and_macros")),
              QStringLiteral("0"));
    // "Mine" is listed although the user logged in is 5, because the macro is filed under 17.
    EXPECT_EQ(listed(), QStringList{QStringLiteral("Mine")});
    // The study's status is left at NEW, so saving a macro does not file the report.
    EXPECT_EQ(stored(QStringLiteral("status"), QStringLiteral("PM")), QStringLiteral("NEW"));
}

// The insert and the list's reopening are told apart: a stored macro is reported as saved even
// when its list cannot reopen, so the user does not save it a second time.
TEST_F(Macros, AMacroStoredWhoseListCannotReopenIsReportedSaved)
{
    stack().addStudy(QStringLiteral("PM"), QStringLiteral("1"), QStringLiteral("CHEST"), 1,
                     QStringLiteral("radiologistID = 17, fullpath = 'abc'"));
    showPatient(QStringLiteral("PM"));
    openEditor();
    editor->show();
    typeReport(QStringLiteral("macro R"), QStringLiteral("macro I"));
    editor->findChild<QLineEdit*>(QStringLiteral("macroedit"))->setText(QStringLiteral("Once"));
    // Opening the editor already reported the 'abc' error, so the dialogs are cleared and only
    // what the save raises is checked.
    dialogs.clear();
    editor->SaveMacroBTClick();

    EXPECT_EQ(dialogs.texts(Kind::Information),
              QStringList{QStringLiteral("Macro saved - This form will be closed to refresh data")});
    EXPECT_EQ(dialogs.texts(Kind::Error),
              QStringList{QStringLiteral(
                  "The macro list could not be refreshed: 'abc' is not a valid integer value")});
    EXPECT_EQ(stack().db.query(QStringLiteral("select count(*) from macro where title = 'Once'")),
              QStringLiteral("1"));
}

// The normal report is filed without a question; without one stored, nothing is written.
TEST_F(Macros, SetNegativeResultFilesTheStoredNormalReport)
{
    // Two image rows are added, so a filing must write both of them, which read back joined by
    // "|".
    stack().addStudy(QStringLiteral("PM"), QStringLiteral("1"), QStringLiteral("CHEST"), 2,
                     QStringLiteral("resultat = '<p>old</p>', status = 'New'"));
    showPatient(QStringLiteral("PM"));

    // With no speedmacro row, a warning is shown and both rows keep their status and result.
    report::sayNegativeResult(reading->setNegativeResult());
    EXPECT_EQ(dialogs.texts(Kind::Warning),
              QStringList{QStringLiteral("No normal report is stored on the server. Nothing was saved.")});
    EXPECT_EQ(stored(QStringLiteral("concat_ws(',', status, resultat)"), QStringLiteral("PM")),
              QStringLiteral("New,<p>old</p>|New,<p>old</p>"));

    // By the expected columns, the second value becomes the impression and the third becomes the
    // result.
    stack().db.exec(QStringLiteral(
        "insert into speedmacro values (1, '<p>No acute finding.</p>', '<p>Normal study.</p>');"));
    dialogs.clear();
    report::sayNegativeResult(reading->setNegativeResult());
    EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{QStringLiteral("Result and impression saved")});
    EXPECT_TRUE(dialogs.texts(Kind::Confirm).isEmpty());
    // Both rows become Final and take radiologist 17, the id SetUp gives the reading session.
    EXPECT_EQ(stored(QStringLiteral("concat_ws(',', status, resultat, impression, radiologistID)"),
                     QStringLiteral("PM")),
              QStringLiteral("Final,<p>Normal study.</p>,<p>No acute finding.</p>,17|"
                             "Final,<p>Normal study.</p>,<p>No acute finding.</p>,17"));
}

} // namespace
