#include "EditorBench.h"

#include "ReportFixture.h"
#include "common/widgets/Heard.h"
#include "data/Clock.h"
#include "data/HtmlToPlainText.h"
#include "report/core/ReportHtml.h"
#include "report/core/ReportSession.h"
#include "report/gui/ReportCommands.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace talma;
using namespace talma::test;
using Kind = ui::Dialogs::Kind;

namespace {

class ReportEditor : public EditorBench
{
protected:
    void SetUp() override
    {
        EditorBench::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        stack().addStudy(
            QStringLiteral("PA"), QStringLiteral("08/08/2024"), QStringLiteral("PELVIS"), 2,
            QStringLiteral("resultat = '<p>old result</p>', impression = '<p>old impression</p>', "
                           "status = 'New'"));
        showPatient(QStringLiteral("PA"));
        openEditor();
    }
};

TEST_F(ReportEditor, OpensOnTheViewersStudyWithItsStoredTexts)
{
    EXPECT_EQ(header(), QStringLiteral("NAME^PA / PELVIS"));
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("old result"));
    EXPECT_EQ(editor->impressionBox()->plainText(), QStringLiteral("old impression"));
    EXPECT_FALSE(editor->hasUnsavedReport());
    // Returning to the viewer must not reload its study list.
    reading->ReloadOnActivate = true;
    editor->FormActivate();
    EXPECT_FALSE(reading->ReloadOnActivate);
}

// The viewer's exam box can be typed into; what it shows then names no study for the report.
TEST_F(ReportEditor, TextTypedIntoTheViewersExamBoxDoesNotRedirectTheReport)
{
    stack().addStudy(QStringLiteral("PA"), QStringLiteral("08/08/2024"), QStringLiteral("HIP"), 1,
                     QStringLiteral("dates = '2020-01-01'"));
    showPatient(QStringLiteral("PA"));
    viewer->findChild<QPlainTextEdit*>(QStringLiteral("RzDBMemoStudy"))->setPlainText(QStringLiteral("HIP"));
    openEditor();
    EXPECT_EQ(header(), QStringLiteral("NAME^PA / PELVIS"));
    typeReport(QStringLiteral(" more"), QStringLiteral(" more"));
    editor->Button1Click();
    EXPECT_EQ(stack().db.query(
                  QStringLiteral("select group_concat(concat(exam, '=', status) order by id) from worklist")),
              QStringLiteral("PELVIS=Final,PELVIS=Final,HIP=NEW"));
}

TEST_F(ReportEditor, SaveRefusesAnEmptyBoxAndFocusesIt)
{
    const struct
    {
        const char* result;
        const char* impression;
        const char* message;
        const char* focused;
    } cases[] = {
        {"", "", "The Results field are required to save study", "ResultText1"},
        {"", "text", "The Results field are required to save study", "ResultText1"},
        {"text", "", "The impression field are required to save study.", "ImpressionText"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        editor->Loaddata({}, {});
        typeReport(QString::fromLatin1(c.result), QString::fromLatin1(c.impression));
        dialogs.clear();
        editor->Button1Click();
        EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{QString::fromLatin1(c.message)});
        EXPECT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(editor->focusWidget()->objectName(), QString::fromLatin1(c.focused));
        EXPECT_EQ(stored(QStringLiteral("status"), QStringLiteral("PA")), QStringLiteral("New|New"));
    }
}

// A radiologist files under their own id; a transcriptionist under the study's radiologist, and
// marks the study transcribed. Every image row of the study gets the report.
TEST_F(ReportEditor, SaveFilesTheReportUnderTheRightRadiologist)
{
    const struct
    {
        const char* privilege;
        const char* transcription;
        QDateTime when; // the clock at the save
        const char* stamp;
    } cases[] = {
        {"Radiologist", "", QDateTime(QDate(2024, 4, 15), QTime(23, 59, 59)),
         "Date: 4/15/2024 - Time: 11:59:59 PM"},
        // Midnight: the date turns and the hour reads 12, not 0.
        {"Transcriptionist", "Transcripted", QDateTime(QDate(2024, 4, 16), QTime(0, 0, 0)),
         "Date: 4/16/2024 - Time: 12:00:00 AM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.privilege);
        PinnedClock clock(c.when);
        stack().db.exec(QStringLiteral("update worklist set radiologistID = 17, transcriptionstatus = '';"));
        login(QStringLiteral("5"), QString::fromLatin1(c.privilege));
        reading->ReportingRadiologistID = stack().session.id;
        showPatient(QStringLiteral("PA"));
        openEditor();
        editor->Loaddata({}, {});
        typeReport(QStringLiteral("Normal bones."), QStringLiteral("No fracture."));
        dialogs.clear();
        editor->Button1Click();

        EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{QStringLiteral("Result and impression saved")});
        EXPECT_EQ(dialogs.texts(Kind::Confirm),
                  QStringList{QStringLiteral("Do you want the result be faxed to the  Physician?")});
        const bool transcriptionist = QString::fromLatin1(c.privilege) == QLatin1String("Transcriptionist");
        const QString radiologist = transcriptionist ? QStringLiteral("17") : QStringLiteral("5");
        EXPECT_EQ(stored(QStringLiteral("radiologistID"), QStringLiteral("PA")),
                  radiologist + QLatin1Char('|') + radiologist);
        EXPECT_EQ(stored(QStringLiteral("status"), QStringLiteral("PA")), QStringLiteral("Final|Final"));
        EXPECT_EQ(stored(QStringLiteral("transcriptionstatus"), QStringLiteral("PA")),
                  QString::fromLatin1(c.transcription) + QLatin1Char('|') +
                      QString::fromLatin1(c.transcription));
        EXPECT_EQ(stack().db.query(QStringLiteral("select distinct ReportTimeStamp from worklist")),
                  QString::fromLatin1(c.stamp));
        EXPECT_FALSE(editor->hasUnsavedReport());
        EXPECT_TRUE(faxRows().isEmpty());
    }
}

// What the box writes is what it reads back, and the printed sheet's plain text carries it.
TEST_F(ReportEditor, StoredHtmlReadsBackUnchanged)
{
    editor->Loaddata({}, {});
    const QString typed = QStringLiteral("Fémur  intact; 5 < 6 & \"ok\"");
    typeReport(typed, QStringLiteral("Ça va ✓"));
    editor->Button1Click();
    const QString result = stack().db.query(
        QStringLiteral("select distinct replace(to_base64(resultat), char(10), '') from worklist"));
    const QString stored = QString::fromUtf8(QByteArray::fromBase64(result.toLatin1()));
    ASSERT_FALSE(stored.isEmpty());

    showPatient(QStringLiteral("PA"));
    openEditor();
    EXPECT_EQ(editor->resultBox()->plainText(), typed);
    EXPECT_EQ(editor->impressionBox()->plainText(), QStringLiteral("Ça va ✓"));
    EXPECT_EQ(report::reportHtml(editor->resultBox()->html()), stored);
    EXPECT_EQ(HtmlToPlainText(stored).simplified(), typed.simplified());
}

// Matched rows count, not changed ones: saving the same text again still succeeds. A study that
// is gone from the worklist is an error, never "saved".
TEST_F(ReportEditor, SaveAndResetReportAStudyThatIsGone)
{
    editor->Loaddata({}, {});
    typeReport(QStringLiteral("R"), QStringLiteral("I"));
    editor->Button1Click();
    dialogs.clear();
    editor->Button1Click();
    EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{QStringLiteral("Result and impression saved")});

    stack().db.exec(QStringLiteral("delete from worklist where patientid = 'PA';"));
    dialogs.clear();
    editor->Button1Click();
    EXPECT_TRUE(dialogs.texts(Kind::Warning).isEmpty());
    EXPECT_EQ(
        dialogs.texts(Kind::Error),
        QStringList{QStringLiteral("The report was not saved: this study is no longer in the worklist.")});

    dialogs.clear();
    dialogs.nextConfirm(true);
    editor->Button5Click();
    EXPECT_TRUE(dialogs.texts(Kind::Message).isEmpty());
    EXPECT_EQ(dialogs.texts(Kind::Error),
              QStringList{QStringLiteral("Nothing was changed: this study is no longer in the worklist.")});
}

TEST_F(ReportEditor, FaxAnswerQueuesTheSavedStudyOnlyOnYes)
{
    stack().db.exec(QStringLiteral(
        "insert into faxoutbox (patientid, dos, exam, status) values ('PZ', 'x', 'y', 'SENT');"));
    const QString before =
        stack().db.query(QStringLiteral("select count(*), group_concat(status) from faxoutbox"));
    stack().db.exec(QStringLiteral("insert into docinfo (docname, fax) values ('Dr Who', '555-0100');"));
    showPatient(QStringLiteral("PA"));
    openEditor();
    typeReport(QStringLiteral(" new"), QStringLiteral(" new"));

    dialogs.nextConfirm(false);
    editor->Button1Click();
    EXPECT_EQ(stack().db.query(QStringLiteral("select count(*), group_concat(status) from faxoutbox")),
              before);

    dialogs.clear();
    dialogs.nextConfirm(true);
    editor->Button1Click();
    const QStringList rows =
        faxRows(QStringLiteral("patientid, dos, exam, PATIENTNAME, doctorname, faxnumber, status"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1], QStringLiteral("PA|08/08/2024|PELVIS|NAME^PA|Dr Who|555-0100|NEW"));
    EXPECT_EQ(dialogs.texts(Kind::Message), QStringList{QStringLiteral("The fax has been put in queue")});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A failed queueing is shown as such, after the report itself was saved, and never as queued.
    const QStringList queued = faxRows();
    stack().db.exec(QStringLiteral("rename table faxoutbox to faxoutbox_away;"));
    auto restore =
        qScopeGuard([] { stack().db.exec(QStringLiteral("rename table faxoutbox_away to faxoutbox;")); });
    dialogs.clear();
    dialogs.nextConfirm(true);
    editor->Button1Click();
    restore.dismiss();
    stack().db.exec(QStringLiteral("rename table faxoutbox_away to faxoutbox;"));
    EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{QStringLiteral("Result and impression saved")});
    // The sheet's own complaints (no signature here) come first; the queue's refusal last.
    const QStringList errors = dialogs.texts(Kind::Error);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.last().startsWith(QStringLiteral("The fax was not queued: ")))
        << errors.join('|').toStdString();
    EXPECT_TRUE(dialogs.texts(Kind::Message).isEmpty());
    EXPECT_EQ(faxRows(), queued);
}

// The study list cuts the exam to 255 characters: the report goes to the rows of the full exam,
// the fax queue row takes the listed one.
TEST_F(ReportEditor, ALongExamIsSavedByItsFullTextAndQueuedByTheListedOne)
{
    const QString exam = QStringLiteral("CT ") + QString(300, QLatin1Char('x'));
    stack().addStudy(QStringLiteral("PL"), QStringLiteral("1"), exam, 2);
    showPatient(QStringLiteral("PL"));
    ASSERT_TRUE(reading->loaded());
    ASSERT_EQ(reading->loaded()->key.exam, exam) << "the load keeps the full exam";
    openEditor();
    typeReport(QStringLiteral("long"), QStringLiteral("exam"));
    dialogs.nextConfirm(true);
    editor->Button1Click();
    EXPECT_EQ(stored(QStringLiteral("status"), QStringLiteral("PL")), QStringLiteral("Final|Final"));
    EXPECT_EQ(faxRows(QStringLiteral("exam")), QStringList{exam.left(255)});
}

// Through the report sheet: the study keeps one queue row, rewritten with the new sheet each time.
TEST_F(ReportEditor, FaxingTwiceLeavesOneQueueRowWithTheLatestSheet)
{
    stack().db.exec(QStringLiteral("insert into docinfo (docname, fax) values ('Dr Who', '555-0100');"));
    showPatient(QStringLiteral("PA"));
    report::TEditExamForm& faxing = *editor;
    faxing.FormActivate();

    for (const QString& word : {QStringLiteral("Firstsheet"), QStringLiteral("Secondsheet")}) {
        SCOPED_TRACE(word.toStdString());
        faxing.Loaddata({}, {});
        QTextCursor(faxing.resultBox()->document()).insertText(word);
        QTextCursor(faxing.impressionBox()->document()).insertText(QStringLiteral("Impression"));
        dialogs.clear();
        dialogs.nextConfirm(true);
        faxing.Button1Click();
        EXPECT_EQ(dialogs.texts(Kind::Message), QStringList{QStringLiteral("The fax has been put in queue")});
        const QString pdf = QDir(sheetFolder.path()).filePath(QStringLiteral("report.pdf"));
        EXPECT_TRUE(pdfText(pdf).contains(word));
        QFile file(pdf);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString md5 =
            QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
        EXPECT_EQ(
            stack().db.query(QStringLiteral("select concat_ws(',', count(*), max(status), max(faxnumber), "
                                            "max(patientid), max(exam), max(md5(myfile))) from faxoutbox")),
            QStringLiteral("1,NEW,555-0100,PA,PELVIS,") + md5);
    }
}

TEST_F(ReportEditor, ResetWritesTheNewStateOnlyOnYes)
{
    stack().db.exec(QStringLiteral(
        "update worklist set status = 'Final', radiologistID = 17, soundstatus = 'Dictated';"));
    // Read as it now stands: a reset replaces only the report the editor read.
    editor->FormActivate();
    const QString columns =
        QStringLiteral("concat_ws(',', status, resultat, impression, radiologistID, soundstatus)");

    dialogs.nextConfirm(false);
    editor->Button5Click();
    EXPECT_EQ(dialogs.texts(Kind::Confirm),
              QStringList{QStringLiteral("Do you really want to set this case as \"NEW\" ?")});
    EXPECT_EQ(stored(columns, QStringLiteral("PA")),
              QStringLiteral("Final,<p>old result</p>,<p>old impression</p>,17,Dictated|"
                             "Final,<p>old result</p>,<p>old impression</p>,17,Dictated"));

    dialogs.clear();
    dialogs.nextConfirm(true);
    editor->Button5Click();
    EXPECT_EQ(dialogs.texts(Kind::Message), QStringList{QStringLiteral("this case has been set to NEW")});
    EXPECT_EQ(stored(columns, QStringLiteral("PA")), QStringLiteral("New,,,0,no sound|New,,,0,no sound"));
    // The boxes are emptied by the next activation, without a question.
    editor->FormActivate();
    EXPECT_EQ(editor->resultBox()->plainText(), QString());
    EXPECT_EQ(dialogs.texts(Kind::Confirm).size(), 1) << "the reset question alone";
}

TEST_F(ReportEditor, KeepTextHoldsAcrossASpellCheckUntilABoxIsEntered)
{
    editor->Loaddata({}, {});
    typeReport(QStringLiteral("Teh result"), QStringLiteral("fine"));
    editor->Button3Click();
    EXPECT_TRUE(editor->KeepText);
    // Coming back to the window after the correction window is no entry into the box.
    QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(editor->resultBox(), &back);
    EXPECT_TRUE(editor->KeepText);
    stack().db.exec(QStringLiteral("update worklist set resultat = '<p>changed elsewhere</p>';"));
    editor->FormActivate();
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("Teh result"));

    QFocusEvent click(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(editor->impressionBox(), &click);
    EXPECT_FALSE(editor->KeepText);
}

// Before any study is held the editor has nothing to reset or keep: the reset is refused
// without a write, and an activation that keeps the boxes leaves them and asks nothing.
TEST_F(ReportEditor, NothingHeldIsNeverReadAsAStudy)
{
    report::ReportSession fresh(stack().dm, stack().session);
    const QString before = stack().db.query(QStringLiteral("select group_concat(status) from worklist"));
    EXPECT_EQ(fresh.reset().status, report::WriteStatus::StudyNotFound);
    EXPECT_EQ(stack().db.query(QStringLiteral("select group_concat(status) from worklist")), before);

    report::TEditExamForm unheld(stack().ctx, *reading, sheet.get(), QLocale::c());
    unheld.KeepText = true;
    dialogs.clear();
    unheld.FormActivate();
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.lastText().toStdString();
}

// What a screen reader gets from the editor with its study loaded: every caption, and no two
// controls alike (two formatting bars and the dictation player sit in one window).
TEST_F(ReportEditor, TheEditorIsHeardAsItIsShown)
{
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    editor->grab();
    EXPECT_TRUE(heardWell(editor.get()));
    editor->hide();
}

// Save and Close have keys, and Ctrl+Tab leaves the Results text for the Impression text while
// Tab stays a character of the report.
TEST_F(ReportEditor, TheReportIsWrittenSavedAndLeftFromTheKeyboard)
{
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    editor->Loaddata({}, {});
    ASSERT_EQ(QApplication::focusWidget(), editor->resultBox());
    QTest::keyClicks(editor->resultBox(), QStringLiteral("Lungs clear"));
    QTest::keyClick(editor->resultBox(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), editor->resultBox()) << "Tab is typed into the report";
    QTest::keyClick(editor->resultBox(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), editor->impressionBox());
    QTest::keyClicks(editor->impressionBox(), QStringLiteral("Normal"));
    QTest::keyClick(editor->impressionBox(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), editor->resultBox());

    dialogs.clear();
    // A button's key presses it as a click would, shown pressed for a moment first.
    QTest::keyClick(editor->resultBox(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.shown().isEmpty(); }));
    EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList{QStringLiteral("Result and impression saved")});
    EXPECT_EQ(stored(QStringLiteral("status"), QStringLiteral("PA")), QStringLiteral("Final|Final"));
    EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("Lungs clear\t"));
    EXPECT_EQ(editor->impressionBox()->plainText(), QStringLiteral("Normal"));

    QTest::keyClick(editor->resultBox(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->isVisible(); }));
}

} // namespace
