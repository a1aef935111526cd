#include "EditorBench.h"

#include "viewer/core/StudyLoader.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
    EXPECT_EQ(faxRows(QStringLiteral("patientid")), QStringList{QStringLiteral("PA")});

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
    auto* list = editor->findChild<QComboBox*>(QStringLiteral("DBLookupComboBox1"));
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(list->findText(QStringLiteral("Normal")));
    emit list->activated(list->currentIndex());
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

// One click or arrow key in the study grid moves its cursor without loading anything. Every action
// then either acts on the study whose images and header are on screen or says why it does not;
// none picks the moved row, and the study written, faxed and played is always the one the editor's
// header names.
TEST_F(StudyBinding, EveryActionActsOnTheStudyOnScreenNotOnAMovedGridRow)
{
    const QString moved =
        QStringLiteral("The selected study is not the study on screen. Press Display to show "
                       "it first; nothing was done.");
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    const auto back = qScopeGuard([previous] { QDir::setCurrent(previous); });
    stack().db.exec(
        QStringLiteral("insert into docinfo (docname, title, fax) values ('Dr One', 'Clinic One', "
                       "'111'), ('Dr Two', 'Clinic Two', '222');"));
    QSignalSpy negative(viewer.get(), &viewer::TForm1::negativeResultRequested);
    QSignalSpy dictated(viewer.get(), &viewer::TForm1::dictatedRequested);
    QSignalSpy editing(viewer.get(), &viewer::TForm1::editReportRequested);
    // The first study of each case is on screen after the load, the second one is a row below it.
    const struct
    {
        const char* what;
        const char* patient;
        const char* dos1;
        const char* dates1;
        const char* exam1;
        const char* dos2;
        const char* dates2;
        const char* exam2;
    } cases[] = {
        {"two studies of one patient on one day", "PC", "12/04/2024", "2024-12-04", "ABDOMEN SUPINE",
         "12/04/2024", "2024-12-04", "CHEST PA"},
        {"one exam on two days", "PD", "12/05/2024", "2024-12-05", "CHEST PA", "12/04/2024", "2024-12-04",
         "CHEST PA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString patient = QString::fromLatin1(c.patient);
        const QString exam1 = QString::fromLatin1(c.exam1);
        stack().addStudy(patient, QString::fromLatin1(c.dos1), exam1, 1,
                         QStringLiteral("dates = '%1', status = 'NEW', doctorname = 'Dr One', "
                                        "resultat = '<p>first</p>', impression = '<p>first</p>'")
                             .arg(QLatin1String(c.dates1)));
        stack().addStudy(patient, QString::fromLatin1(c.dos2), QString::fromLatin1(c.exam2), 1,
                         QStringLiteral("dates = '%1', status = 'Final', doctorname = 'Dr Two', "
                                        "resultat = '<p>second</p>', impression = '<p>second</p>'")
                             .arg(QLatin1String(c.dates2)));
        for (const char* dos : {c.dos1, c.dos2})
            stack().db.exec(
                QStringLiteral("insert into voices (patientid, dos, exam, impressionvoice) values "
                               "(%1, %2, %3, %4);")
                    .arg(sqlText(patient), sqlText(QString::fromLatin1(dos)),
                         sqlText(QString::fromLatin1(dos == c.dos1 ? c.exam1 : c.exam2)),
                         sqlText(QStringLiteral("voice of ") + QString::fromLatin1(dos))));
        showPatient(patient);
        ASSERT_EQ(viewer->examBoxText(), exam1);
        ASSERT_EQ(stack().studies().text(QStringLiteral("dos")), QString::fromLatin1(c.dos1));
        const QString before = stored(QStringLiteral("concat_ws(',', status, resultat)"), patient);

        stack().studies().moveTo(1); // one click on the other row, no Display
        dialogs.clear();
        editing.clear();
        viewer->BTImpressionClick();
        viewer->FaxBTClick();
        viewer->ShowReportBTClick();
        viewer->SaveReportBTClick();
        viewer->BitBtn4Click();
        viewer->SetNegativeClick();
        viewer->BitBtn5Click();
        EXPECT_EQ(dialogs.texts(Kind::Warning), QStringList(7, moved));
        EXPECT_TRUE(editing.isEmpty());
        EXPECT_TRUE(negative.isEmpty());
        EXPECT_TRUE(dictated.isEmpty());
        EXPECT_EQ(stored(QStringLiteral("concat_ws(',', status, resultat)"), patient), before);

        // The editor, already open, comes to the front: it holds the study on screen.
        dialogs.clear();
        editor->FormActivate();
        EXPECT_EQ(header(), QStringLiteral("NAME^") + patient + QStringLiteral(" / ") + exam1);
        EXPECT_EQ(editor->resultBox()->plainText(), QStringLiteral("first"));
        typeReport(QStringLiteral(" typed"), QStringLiteral(" typed"));
        stack().db.exec(QStringLiteral("delete from faxoutbox"));
        dialogs.nextConfirm(true); // fax it
        editor->Button1Click();
        const QStringList rows =
            stored(QStringLiteral("concat_ws(',', status, resultat)"), patient).split('|');
        ASSERT_EQ(rows.size(), 2);
        EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Final,")) &&
                    rows[0].contains(QStringLiteral("first typed")))
            << rows[0].toStdString();
        EXPECT_EQ(rows[1], QStringLiteral("Final,<p>second</p>"));
        EXPECT_EQ(faxRows(), QStringList{patient + QLatin1Char('|') + QString::fromLatin1(c.dos1) +
                                         QLatin1Char('|') + exam1 + QStringLiteral("|111")});

        editor->DictationBTClick();
        QFile played(QStringLiteral("impression.wav"));
        ASSERT_TRUE(played.open(QIODevice::ReadOnly));
        EXPECT_EQ(played.readAll(), QByteArray("voice of ") + c.dos1);
        played.close();
        editor->closeMediaPlayer();

        // Displayed, the other row is the study on screen, and the actions go ahead on it.
        viewer->BTDisplayClick();
        dialogs.clear();
        viewer->SetNegativeClick();
        viewer->BitBtn5Click();
        EXPECT_TRUE(dialogs.shown().isEmpty());
        EXPECT_EQ(negative.size(), 1);
        EXPECT_EQ(dictated.size(), 1);
        ASSERT_TRUE(reading->loaded());
        EXPECT_EQ(reading->loaded()->key.dos, QString::fromLatin1(c.dos2));
        EXPECT_EQ(reading->loaded()->doctorFax, QStringLiteral("222"));
        negative.clear();
        dictated.clear();
    }
}

// Emptied for another patient (navigation, the worklist's next pick), the viewer keeps nothing of
// the study it showed: no fax number, no patient, no study to act on.
TEST_F(StudyBinding, AnEmptiedViewerKeepsNothingOfThePreviousStudy)
{
    stack().db.exec(
        QStringLiteral("insert into docinfo (docname, title, fax) values ('Dr A', 'Clinic A', '333');"
                       "update worklist set doctorname = 'Dr A' where patientid = 'PA';"));
    showPatient(QStringLiteral("PA"));
    ASSERT_EQ(reading->loaded().value_or(LoadedStudy{}).doctorFax, QStringLiteral("333"));
    viewer->EraseAll();
    stack().openStudies(QStringLiteral("PB"));
    EXPECT_FALSE(reading->loaded());
    EXPECT_TRUE(reading->CurrentPatientId.isEmpty());
    dialogs.clear();
    viewer->FaxBTClick();
    EXPECT_EQ(dialogs.texts(Kind::Warning),
              QStringList{QStringLiteral("No study is displayed. Select a study and press Display first.")});
}

// A read that failed leaves the boxes empty: Save and Reset wait for a read that succeeds, so text
// typed over them cannot replace a stored report nobody saw.
TEST_F(StudyBinding, AFailedReadLeavesSaveAndResetDisabled)
{
    auto* save = editor->findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* reset = editor->findChild<QPushButton*>(QStringLiteral("Button5"));
    ASSERT_TRUE(save && reset);
    EXPECT_TRUE(save->isEnabled() && reset->isEnabled());

    stack().db.exec(QStringLiteral("alter table worklist rename column examreason to examreason_gone;"));
    auto restore = qScopeGuard([] {
        stack().db.exec(QStringLiteral("alter table worklist rename column examreason_gone to examreason;"));
    });
    editor->FormActivate();
    restore.dismiss();
    stack().db.exec(QStringLiteral("alter table worklist rename column examreason_gone to examreason;"));
    ASSERT_EQ(dialogs.texts(Kind::Error).size(), 1);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(reset->isEnabled());
    // Nothing can be typed over the report nobody has seen.
    editor->resultBox()->setFocus();
    QTest::keyClicks(editor->resultBox(), QStringLiteral("over it"));
    EXPECT_TRUE(editor->resultBox()->toPlainText().isEmpty());
    EXPECT_TRUE(editor->impressionBox()->isReadOnly());
    typeReport(QStringLiteral("over it"), QStringLiteral("over it"));
    editor->Button1Click();
    dialogs.nextConfirm(true);
    editor->Button5Click();
    EXPECT_EQ(reports(), before);

    // The next activation reads again (the text put in above by the program itself taken out
    // first); the study may then be saved and typed in.
    editor->Loaddata({}, {});
    editor->resultBox()->document()->setModified(false);
    editor->impressionBox()->document()->setModified(false);
    editor->FormActivate();
    EXPECT_TRUE(save->isEnabled() && reset->isEnabled());
    EXPECT_FALSE(editor->resultBox()->isReadOnly());
}

// The image record is looked up by file name, which two studies may share. The header shows the
// row of the study on screen, and never another patient's name over this patient's images.
TEST_F(StudyBinding, TheHeaderNamesOnlyTheStudyOnScreen)
{
    const QString shared = reading->ImageRowFile; // the image on screen
    stack().addImageRow(-5, shared, QStringLiteral("PX"), QStringLiteral("01/01/2020"),
                        QStringLiteral("HEAD"),
                        QStringLiteral("patientname = 'NAME^PX', resultat = '<p>X result</p>'"));
    stack().addImageRow(-6, QStringLiteral("px_only.dcm"), QStringLiteral("PX"), QStringLiteral("01/01/2020"),
                        QStringLiteral("HEAD"),
                        QStringLiteral("patientname = 'NAME^PX', resultat = '<p>X result</p>'"));
    showPatient(QStringLiteral("PA"));
    auto* patient = viewer->findChild<QLineEdit*>(QStringLiteral("RzDBEdit2"));
    auto* mismatch = viewer->findChild<QLabel*>(QStringLiteral("RecordMismatch"));
    ASSERT_TRUE(patient && mismatch);
    EXPECT_EQ(patient->text(), QStringLiteral("NAME^PA"));
    EXPECT_TRUE(mismatch->isHidden());
    EXPECT_EQ(viewer->resultBox()->plainText(), QStringLiteral("A result"));

    // A record that only another study has: neither it nor its report is shown, and the bar says so.
    QString error;
    ASSERT_TRUE(viewer->loader().openImageRecord(QStringLiteral("px_only.jpg"), &error))
        << error.toStdString();
    viewer->show();
    viewer->grab();
    EXPECT_TRUE(patient->text().isEmpty());
    EXPECT_TRUE(mismatch->isVisible());
    EXPECT_EQ(
        mismatch->text(),
        QStringLiteral("The record found for this image belongs to another study, so it is not shown."));
    EXPECT_TRUE(viewer->resultBox()->plainText().isEmpty());
    viewer->hide();
}

} // namespace
