#include "EditorBench.h"

using namespace talma;
using namespace talma::test;
using Kind = ui::Dialogs::Kind;

namespace {

// Sessions in which the viewer moves to another patient while the editor is open.
class StudyBinding : public EditorBench
{
protected:
    void SetUp() override
    {
        EditorBench::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        stack().addStudy(QStringLiteral("PA"), QStringLiteral("08/08/2024"), QStringLiteral("PELVIS"), 2,
                         QStringLiteral("resultat = '<p>A result</p>', impression = '<p>A impression</p>'"));
        stack().addStudy(QStringLiteral("PB"), QStringLiteral("09/09/2024"), QStringLiteral("SKULL"), 1,
                         QStringLiteral("resultat = '<p>B result</p>', impression = '<p>B impression</p>'"));
        showPatient(QStringLiteral("PA"));
        openEditor();
        before = reports();
    }

    // Every report column of both patients.
    QString reports() const
    {
        const QString columns = QStringLiteral("concat_ws(',', status, resultat, impression, radiologistID)");
        return stored(columns, QStringLiteral("PA")) + QStringLiteral(" # ") +
               stored(columns, QStringLiteral("PB"));
    }
    QString discardQuestion() const
    {
        return QStringLiteral("The report for NAME^PA, PELVIS has not been saved.\n"
                              "Discard it and open the report of the study now shown in the viewer?");
    }
    void saveWithoutFax()
    {
        dialogs.nextConfirm(false);
        editor->Button1Click();
    }

    QString before;
};

TEST_F(StudyBinding, AnUntouchedEditorFollowsTheViewer)
{
    showPatient(QStringLiteral("PB"));
    editor->FormActivate();
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(header(), QStringLiteral("NAME^PB / SKULL"));
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("B result"));

    editor->Loaddata({}, {});
    typeReport(QStringLiteral("B new"), QStringLiteral("B imp"));
    saveWithoutFax();
    EXPECT_EQ(stored(QStringLiteral("resultat"), QStringLiteral("PA")),
              QStringLiteral("<p>A result</p>|<p>A result</p>"));
    EXPECT_TRUE(stored(QStringLiteral("resultat"), QStringLiteral("PB")).contains(QStringLiteral("B new")));
}

TEST_F(StudyBinding, UnsavedTextOfTheSameStudyIsNotReloaded)
{
    typeReport(QStringLiteral(" typed"), QString());
    // Another window of the program and back, with the viewer still on the same study.
    editor->FormActivate();
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("A result typed"));
}

// No keeps the text, the header and the study it belongs to: Save, Reset and the fax then act on
// that study, never on the one the viewer shows.
TEST_F(StudyBinding, KeptTextIsSavedOnItsOwnStudy)
{
    typeReport(QStringLiteral(" typed"), QString());
    showPatient(QStringLiteral("PB"));
    dialogs.nextConfirm(false);
    editor->FormActivate();
    EXPECT_EQ(dialogs.texts(Kind::Confirm), QStringList{discardQuestion()});
    EXPECT_EQ(header(), QStringLiteral("NAME^PA / PELVIS"));
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("A result typed"));
    // Coming back again asks no second time while the viewer stays on that study.
    dialogs.clear();
    editor->FormActivate();
    EXPECT_TRUE(dialogs.shown().isEmpty());

    dialogs.nextConfirm(true); // fax it
    editor->Button1Click();
    EXPECT_TRUE(stored(QStringLiteral("resultat"), QStringLiteral("PA")).contains(QStringLiteral("typed")));
    EXPECT_EQ(stored(QStringLiteral("status"), QStringLiteral("PB")), QStringLiteral("NEW"));
    EXPECT_EQ(stored(QStringLiteral("resultat"), QStringLiteral("PB")), QStringLiteral("<p>B result</p>"));
    ASSERT_EQ(fax.queued.size(), 1);
    EXPECT_EQ(fax.queued.first().patientId, QStringLiteral("PA"));

    dialogs.clear();
    dialogs.nextConfirm(true);
    editor->Button5Click();
    EXPECT_EQ(stored(QStringLiteral("status"), QStringLiteral("PA")), QStringLiteral("New|New"));
    EXPECT_EQ(stored(QStringLiteral("status"), QStringLiteral("PB")), QStringLiteral("NEW"));
}

TEST_F(StudyBinding, DiscardingLoadsTheViewersStudy)
{
    typeReport(QStringLiteral(" typed"), QString());
    showPatient(QStringLiteral("PB"));
    dialogs.nextConfirm(true);
    editor->FormActivate();
    EXPECT_EQ(header(), QStringLiteral("NAME^PB / SKULL"));
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("B result"));
    EXPECT_FALSE(editor->hasUnsavedReport());
    EXPECT_EQ(reports(), before);
}

// A macro applied and not saved is unsaved text like any other.
TEST_F(StudyBinding, AnAppliedMacroIsUnsavedText)
{
    stack().db.exec(
        QStringLiteral("insert into macro (macroid, title, result, impression, userid) "
                       "values (1, 'Normal', '<p>macro result</p>', '<p>macro impression</p>', 17);"));
    openEditor();
    editor->Button6Click();
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("macro result"));
    showPatient(QStringLiteral("PB"));
    dialogs.nextConfirm(false);
    editor->FormActivate();
    EXPECT_EQ(dialogs.texts(Kind::Confirm), QStringList{discardQuestion()});
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("macro result"));
    EXPECT_EQ(reports(), before);
}

// After a spell check the corrected text, the header and the study stay, even when the viewer
// moved meanwhile.
TEST_F(StudyBinding, ASpellCheckKeepsTheStudyItStartedOn)
{
    typeReport(QStringLiteral(" corected"), QString());
    editor->Button3Click();
    showPatient(QStringLiteral("PB"));
    editor->FormActivate();
    EXPECT_TRUE(dialogs.texts(Kind::Confirm).isEmpty());
    EXPECT_EQ(header(), QStringLiteral("NAME^PA / PELVIS"));
    saveWithoutFax();
    EXPECT_TRUE(
        stored(QStringLiteral("resultat"), QStringLiteral("PA")).contains(QStringLiteral("corected")));
    EXPECT_EQ(stored(QStringLiteral("resultat"), QStringLiteral("PB")), QStringLiteral("<p>B result</p>"));
}

} // namespace
