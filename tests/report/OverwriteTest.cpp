#include "EditorBench.h"

#include "report/core/ReportSession.h"
#include "report/gui/QuickReport.h"

using namespace talma;
using namespace talma::test;
using Kind = ui::Dialogs::Kind;

namespace {

const QString kTheirStamp = QStringLiteral("Date: 1/2/2025 - Time: 3:04:05 PM");
const QString kChanged =
    QStringLiteral("The report of this study was changed on another workstation (stored %1).")
        .arg(kTheirStamp);

// Two workstations on one study: this one drives the viewer and the editor, the other one a
// report session on its own connection, as a second reading room does.
class Overwrite : public EditorBench
{
protected:
    void SetUp() override
    {
        EditorBench::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        stack().addStudy(
            QStringLiteral("PO"), QStringLiteral("1"), QStringLiteral("CHEST"), 2,
            QStringLiteral("resultat = '<p>old result</p>', impression = '<p>old impression</p>', "
                           "status = 'New'"));
        other = std::make_unique<Harness>(stack().settings);
        ASSERT_TRUE(other->connected);
        other->session.id = QStringLiteral("23");
        other->session.privilege = QStringLiteral("Radiologist");
        theirs = std::make_unique<report::ReportSession>(other->dm, other->session);
        showPatient(QStringLiteral("PO"));
    }
    // The other workstation opens the study's report (as it is stored now) and saves its text.
    report::WriteOutcome otherSaves(const QString& text, const QString& stamp = kTheirStamp)
    {
        report::EditorStudy study = reading->editorStudy();
        study.reportingRadiologistId = other->session.id;
        if (!theirs->holds() || !theirs->held().sameStudy(study)) {
            EXPECT_TRUE(theirs->load(study).ok());
        }
        return theirs->save({QStringLiteral("<p>%1 R</p>").arg(text), QStringLiteral("<p>%1 I</p>").arg(text),
                             text + QStringLiteral(" R"), text + QStringLiteral(" I")},
                            stamp);
    }
    static QString report()
    {
        return stored(QStringLiteral("concat_ws(',', status, resultat)"), QStringLiteral("PO"));
    }

    std::unique_ptr<Harness> other;
    std::unique_ptr<report::ReportSession> theirs;
};

// The user is told, with the stored time stamp; Return keeps their text unsaved in the boxes; they
// may read the stored report, then save over it. The other workstation is then asked in its turn.
TEST_F(Overwrite, SaveMeetingAnotherWorkstationsSaveAsksAndKeepsByDefault)
{
    openEditor();
    typeReport(QStringLiteral(" mine"), QStringLiteral(" mine"));
    ASSERT_TRUE(otherSaves(QStringLiteral("theirs")).ok());

    dialogs.clear();
    editor->Button1Click();
    ASSERT_EQ(dialogs.texts(Kind::Confirm).size(), 1);
    EXPECT_TRUE(dialogs.texts(Kind::Confirm)[0].startsWith(kChanged));
    EXPECT_TRUE(dialogs.texts(Kind::Warning).isEmpty()); // no "saved"
    EXPECT_EQ(report(), QStringLiteral("Final,<p>theirs R</p>|Final,<p>theirs R</p>"));
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("old result mine"));
    EXPECT_TRUE(editor->hasUnsavedReport());

    dialogs.clear();
    dialogs.nextChoice(2); // show the stored report
    dialogs.nextChoice(0); // save over it
    editor->Button1Click();
    EXPECT_EQ(
        dialogs.texts(Kind::Information),
        QStringList{QStringLiteral("The report stored on the server (status Final):\n\nResults:\ntheirs "
                                   "R\n\nImpression:\ntheirs I")});
    EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{QStringLiteral("Result and impression saved")});
    EXPECT_TRUE(report().startsWith(QStringLiteral("Final,")));
    EXPECT_TRUE(report().contains(QStringLiteral("mine")));
    EXPECT_FALSE(report().contains(QStringLiteral("theirs")));

    // Saving again from this editor replaces its own report without a question...
    dialogs.clear();
    editor->Button1Click();
    EXPECT_TRUE(dialogs.texts(Kind::Confirm).size() == 1); // only the fax question
    // ...while the other workstation, which read the report before, is now refused.
    const report::WriteOutcome late = otherSaves(QStringLiteral("late"));
    EXPECT_EQ(late.status, report::WriteStatus::ChangedElsewhere);
    EXPECT_FALSE(late.storedTimeStamp.isEmpty());
    EXPECT_NE(late.storedTimeStamp, kTheirStamp);
    EXPECT_FALSE(report().contains(QStringLiteral("late")));
}

// A report changed on only one row of the study counts as changed.
TEST_F(Overwrite, AChangeOnOneRowOfTheStudyIsMet)
{
    openEditor();
    typeReport(QStringLiteral(" mine"), QStringLiteral(" mine"));
    stack().db.exec(QStringLiteral("update worklist set ReportTimeStamp = 'Date: x' where patientid = 'PO' "
                                   "order by id desc limit 1;"));
    dialogs.clear();
    editor->Button1Click();
    ASSERT_EQ(dialogs.texts(Kind::Confirm).size(), 1);
    EXPECT_TRUE(dialogs.texts(Kind::Confirm)[0].contains(QStringLiteral("(stored Date: x)")));
    EXPECT_EQ(report(), QStringLiteral("New,<p>old result</p>|New,<p>old result</p>"));
}

TEST_F(Overwrite, ResetMeetingAnotherWorkstationsSaveAsks)
{
    openEditor();
    ASSERT_TRUE(otherSaves(QStringLiteral("theirs")).ok());

    dialogs.clear();
    dialogs.nextConfirm(true);
    editor->Button5Click();
    ASSERT_EQ(dialogs.texts(Kind::Confirm).size(), 2);
    EXPECT_TRUE(dialogs.texts(Kind::Confirm)[1].startsWith(kChanged));
    EXPECT_TRUE(dialogs.texts(Kind::Message).isEmpty());
    EXPECT_EQ(report(), QStringLiteral("Final,<p>theirs R</p>|Final,<p>theirs R</p>"));
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("old result"));

    dialogs.clear();
    dialogs.nextConfirm(true);
    dialogs.nextChoice(0);
    editor->Button5Click();
    EXPECT_EQ(dialogs.texts(Kind::Message), QStringList{QStringLiteral("this case has been set to NEW")});
    EXPECT_EQ(report(), QStringLiteral("New,|New,"));
}

// "Set negative result" replaces only the report the viewer showed.
TEST_F(Overwrite, NegativeResultMeetingAnotherWorkstationsSaveAsks)
{
    stack().db.exec(QStringLiteral(
        "insert into speedmacro values (1, '<p>No acute finding.</p>', '<p>Normal study.</p>');"));
    ASSERT_TRUE(otherSaves(QStringLiteral("theirs")).ok());

    dialogs.clear();
    report::fileNegativeResult(*reading);
    ASSERT_EQ(dialogs.texts(Kind::Confirm).size(), 1);
    EXPECT_TRUE(dialogs.texts(Kind::Confirm)[0].startsWith(kChanged));
    EXPECT_TRUE(dialogs.texts(Kind::Warning).isEmpty());
    EXPECT_EQ(report(), QStringLiteral("Final,<p>theirs R</p>|Final,<p>theirs R</p>"));

    dialogs.clear();
    dialogs.nextChoice(0);
    report::fileNegativeResult(*reading);
    EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{QStringLiteral("Result and impression saved")});
    EXPECT_EQ(report(), QStringLiteral("Final,<p>Normal study.</p>|Final,<p>Normal study.</p>"));
}

} // namespace
