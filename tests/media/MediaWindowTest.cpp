/*
 * Drives the CD export, its download window and the comparison window through the viewer of an
 * opened patient. The fixture builds one chain per test: reading session, viewer, link, then the
 * download form, export run and comparison form that use the link. Tests add worklist rows and web
 * pictures, open the patient and answer scripted dialogs. They then check folders, status texts,
 * progress, cursor, captions and titles. A subclass points the picture fetchers at a DICOM web
 * archive and checks the pictures stored in the CD's database against its own windowing of the
 * decoded instances.
 */
#include "DemoArchive.h"
#include "MediaFixture.h"

#include "common/ModelCheck.h"
#include "common/Pictures.h"
#include "common/widgets/Heard.h"

#include "app/ViewerForMedia.h"
#include "data/ImageFetcher.h"
#include "data/LocalDatabase.h"
#include "data/LocalQuery.h"
#include "dicom/core/DicomWebSource.h"
#include "media/gui/CdExportRun.h"
#include "media/gui/ImageCellStrip.h"
#include "media/gui/TCompareForm.h"
#include "media/gui/TDownloadForm.h"
#include "media/gui/TFrameVue1.h"
#include "reading/core/ReadingSession.h"
#include "ui/DataLabel.h"
#include "ui/Dialogs.h"
#include "ui/RichTextBox.h"
#include "viewer/gui/ImageView.h"
#include "viewer/gui/TForm1.h"
#include "viewer/gui/ThumbnailStrip.h"
#include "worklist/core/WorklistList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace talma::media {
namespace {

using test::MediaStack;
using test::WebFiles;

// Per-test windows over the shared media stack; each object is made from the ones created before
// it.
class MediaWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skips the test when the stack is down. The reset gives every test an empty worklist and
        // closed slots.
        TALMA_REQUIRE_STACK(stack());
        stack().reset();
        stack().session.id = QStringLiteral("17");
        stack().session.privilege = QStringLiteral("Radiologist");
        // Order matters: the viewer takes the session, the link takes the viewer, and the download
        // form, run and comparison all take the link.
        reading = std::make_unique<reading::ReadingSession>(stack().ctx);
        stack().useStudyList(&reading->studies());
        reading->setWorklist(&list);
        reading->ReportingRadiologistID = stack().session.id;
        viewer = std::make_unique<viewer::TForm1>(stack().ctx, *reading);
        link = std::make_unique<app::ViewerForMedia>(*viewer);
        download = std::make_unique<TDownloadForm>(stack().ctx);
        download->setViewer(link.get());
        run = std::make_unique<CdExportRun>(stack().ctx, *link, *download);
        // The CD folder is built in this temporary folder, so each test starts with no TALMACD
        // folder.
        run->setDesktop(desktop.path());
        run->setRemoval(Removal::Delete);
        compare = std::make_unique<TCompareForm>(stack().ctx);
        compare->setViewer(link.get());
    }
    void TearDown() override
    {
        // The study list is detached first. The objects are then destroyed in reverse order of
        // creation, so none outlives what it refers to. The final reset is guarded because SetUp
        // may have skipped on a down stack.
        stack().useStudyList(nullptr);
        compare.reset();
        run.reset();
        download.reset();
        link.reset();
        viewer.reset();
        if (MediaStack::get().ready())
            stack().reset();
    }
    static MediaStack& stack() { return MediaStack::get(); }

    // A study of the patient; its rows' result text names it. Returns its J names, newest first.
    QStringList addStudy(const QString& patientId, const QString& dos, const QString& exam, int images)
    {
        // Ids come from lastId, so they stay unique across every study of a test. For example,
        // three images added after two earlier ones get ids 3, 4 and 5, and the names come back as
        // 5.jpg, 4.jpg, 3.jpg.
        QStringList names;
        for (int i = 0; i < images; ++i) {
            const int id = ++lastId;
            const QString file = files.name(QStringLiteral("%1.dcm").arg(id));
            stack().addImageRow(
                id, file, patientId, dos, exam,
                QStringLiteral("resultat = %1, impression = %2")
                    .arg(test::sqlText(QStringLiteral("<p>result of ") + exam + QStringLiteral("</p>")),
                         test::sqlText(QStringLiteral("<p>impression of ") + exam + QStringLiteral("</p>"))));
            // Each stored picture gets a different level, 20 plus its id.
            files.putImage(file, 20 + id);
            names.prepend(files.name(QStringLiteral("%1.jpg").arg(id)));
        }
        return names;
    }

    void openPatient(const QString& patientId)
    {
        stack().openStudies(patientId);
        // Shown first, then the display button is clicked as a user would, with the studies of the
        // patient opened on the stack.
        viewer->show();
        viewer->BTDisplayClick();
    }

    // Selects study-grid rows in the order given.
    void selectRows(const QList<int>& rows)
    {
        QItemSelectionModel* sel = viewer->studyGrid()->selectionModel();
        // Earlier selection is cleared. Rows are added in the caller's order, so tests can check
        // that the comparison follows grid order rather than selection order.
        sel->clearSelection();
        for (int row : rows)
            sel->select(viewer->studyGrid()->model()->index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Shows the comparison and waits for it to end.
    void runComparison()
    {
        bool done = false;
        // Connected before the comparison starts, so a comparison that ends at once still sets
        // done. A visible form is rerun through its button; a hidden one is shown.
        const auto c = QObject::connect(compare.get(), &TCompareForm::compared, [&] { done = true; });
        if (compare->isVisible())
            compare->BT1Click();
        else
            compare->show();
        EXPECT_TRUE(test::waitFor([&] { return done; }));
        // The slot captures the local done by reference and must not fire after this function
        // returns.
        QObject::disconnect(c);
        // The strips come with the first comparison: checked as filled, then through every later one.
        if (compare->frame() && !stripsWatched) {
            // Watched only from the first comparison that has a frame; the flag keeps each strip
            // from being watched twice.
            models.watch(compare->frame()->ImageEnMView1->model(), "first comparison strip");
            models.watch(compare->frame()->ImageEnMView2->model(), "second comparison strip");
            stripsWatched = true;
        }
    }

    // Captions of every cell of a strip in cell order, for comparing with the names addStudy
    // returned.
    static QStringList captions(const ImageCellStrip* strip)
    {
        QStringList out;
        for (int i = 0; i < strip->count(); ++i)
            out.append(strip->caption(i));
        return out;
    }

    QTemporaryDir desktop;
    WebFiles files{QStringLiteral("win")};
    worklist::WorklistList list;
    std::unique_ptr<reading::ReadingSession> reading;
    std::unique_ptr<viewer::TForm1> viewer;
    std::unique_ptr<app::ViewerForMedia> link;
    std::unique_ptr<TDownloadForm> download;
    std::unique_ptr<CdExportRun> run;
    std::unique_ptr<TCompareForm> compare;
    // Checks the comparison strips' models once they are watched.
    talma::test::ModelCheck models;
    bool stripsWatched = false;
    // Last image id given out; addStudy increments it before use.
    int lastId = 0;
};

TEST_F(MediaWindows, AnsweringNoLeavesTheFoldersEmptyAndTheCursorNormal)
{
    // Without nextConfirm the question is answered no.
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 1);
    openPatient(QStringLiteral("P1"));
    ui::ScriptedDialogs dialogs;
    run->run();

    // Exactly one confirmation is asked, with the run's own question text.
    EXPECT_EQ(dialogs.texts(ui::Dialogs::Kind::Confirm), QStringList{CdExportRun::questionText()});
    const QString cd = desktop.filePath(QStringLiteral("TALMACD"));
    // Declining still leaves both subfolders created, but nothing is copied into them and the
    // viewer program is not placed.
    for (const char* sub : {"images", "Reports"}) {
        EXPECT_TRUE(QFileInfo(cd + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;
        EXPECT_TRUE(QDir(cd + QLatin1Char('/') + QLatin1String(sub)).isEmpty()) << sub;
    }
    EXPECT_FALSE(QFileInfo::exists(cd + QStringLiteral("/Pellview.exe")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(download->isVisible());
}

TEST_F(MediaWindows, TheExportEndsWithTheCompletionTextAndCloseGoesBackToTheFirstStudy)
{
    // Two studies with 2 and 3 images: the progress bar is expected to count all 5.
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CHEST 2/3 VIEWS"), 2);
    addStudy(QStringLiteral("P1"), QStringLiteral("03/04/2009"), QStringLiteral("KNEE"), 3);
    openPatient(QStringLiteral("P1"));
    // Read before the run, while the study list is on its first record.
    const QString firstExam = stack().studies().text(QStringLiteral("exam"));
    ui::ScriptedDialogs dialogs;
    dialogs.nextConfirm(true);
    run->run();

    EXPECT_TRUE(dialogs.texts(ui::Dialogs::Kind::Error).isEmpty()) << dialogs.lastText().toStdString();
    EXPECT_TRUE(download->isVisible());
    EXPECT_EQ(download->statuslabel->text(), TDownloadForm::completedText());
    EXPECT_FALSE(download->CloseButton1->isHidden());
    // The maximum counts the images of all studies, and the value reaching it means every one was
    // handled.
    EXPECT_EQ(download->ProgressBar1->maximum(), 5);
    EXPECT_EQ(download->ProgressBar1->value(), 5);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const QString cd = desktop.filePath(QStringLiteral("TALMACD"));
    // One report file per study; the images folder is not left behind after the export.
    EXPECT_EQ(QDir(cd + QStringLiteral("/Reports")).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(cd + QStringLiteral("/images")));

    // The export ended on the last study; Close brings the first one back.
    download->CloseButton1Click();
    EXPECT_FALSE(download->isVisible());
    // Closing also closes the local database and moves the study list back to record 0.
    EXPECT_FALSE(stack().dm.ABSDatabase1.isOpen());
    EXPECT_EQ(stack().studies().recNo(), 0);
    EXPECT_EQ(stack().dm.ImagesListQ.text(QStringLiteral("exam")), firstExam);
}

TEST_F(MediaWindows, AFailedImageIsNamedInTheStatus)
{
    const QStringList names =
        addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 3);
    openPatient(QStringLiteral("P1"));
    // The second picture of three is made to fail, so the status should name it and count one
    // failure of three.
    ASSERT_TRUE(test::setWebFault(QStringLiteral("/xray/dicom/") + names[1], QStringLiteral("404")));
    ui::ScriptedDialogs dialogs;
    dialogs.nextConfirm(true);
    run->run();

    const QString status = download->statuslabel->text();
    EXPECT_NE(status, TDownloadForm::completedText());
    EXPECT_TRUE(status.contains(names[1])) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("1 of 3"))) << status.toStdString();
    // Even with a failure, the Close button is offered.
    EXPECT_FALSE(download->CloseButton1->isHidden());
}

TEST_F(MediaWindows, AFailedFixedFileStopsTheExportWithAClearMessage)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 1);
    openPatient(QStringLiteral("P1"));
    // A server error on the fixed file autorun.exe should end the run before the download window
    // stays open.
    ASSERT_TRUE(test::setWebFault(QStringLiteral("/xray/autorun.exe"), QStringLiteral("500")));
    ui::ScriptedDialogs dialogs;
    dialogs.nextConfirm(true);
    run->run();

    const QStringList errors = dialogs.texts(ui::Dialogs::Kind::Error);
    // One error dialog naming the file, no partial copy on the desktop, and the cursor restored.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("autorun.exe"))) << errors[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(desktop.filePath(QStringLiteral("TALMACD/autorun.exe"))));
    EXPECT_FALSE(download->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MediaWindows, APatientWithoutStudiesGetsNoRowsOfThePatientShownBefore)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 2);
    openPatient(QStringLiteral("P1"));
    // The next patient's study list is empty: nothing is loaded, the viewer still knows P1.
    stack().openStudies(QStringLiteral("P2"));
    ui::ScriptedDialogs dialogs;
    dialogs.nextConfirm(true);
    run->run();

    // With an empty study list the export still completes.
    EXPECT_EQ(download->statuslabel->text(), TDownloadForm::completedText());
    LocalQuery& q = stack().dm.DBQuery;
    q.close();
    q.clear();
    // Counts both tables in one query: neither the worklist nor the images of the CD database hold
    // rows of the patient opened earlier.
    q.addLine(
        QStringLiteral("select (select count(*) from worklist) as w, (select count(*) from images) as i"));
    ASSERT_TRUE(q.open()) << q.lastError().toStdString();
    EXPECT_EQ(q.integer(QStringLiteral("w")), 0);
    EXPECT_EQ(q.integer(QStringLiteral("i")), 0);
}

// While a CD is built the viewer offers no way to another patient or study (nor do their keys,
// which click the buttons); afterwards it does again.
TEST_F(MediaWindows, TheViewerStaysOnItsPatientWhileACdIsBuilt)
{
    const QStringList names =
        addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 2);
    openPatient(QStringLiteral("P1"));
    // The slow first picture keeps the download phase long enough for the 5 ms poll to observe it.
    ASSERT_TRUE(test::setWebFault(QStringLiteral("/xray/dicom/") + names[0], QStringLiteral("slow"), 400));
    const QStringList moving{QStringLiteral("NextPatientBT"), QStringLiteral("PrevBT"),
                             QStringLiteral("Button1"), QStringLiteral("BTDisplay"),
                             QStringLiteral("wwDBGrid1")};
    // Returns the names of the moving controls that are enabled, in list order. A control that
    // cannot be found fails the test and counts as not enabled.
    const auto enabled = [&] {
        QStringList out;
        for (const QString& name : moving) {
            const QWidget* control = viewer->findChild<QWidget*>(name);
            EXPECT_NE(control, nullptr) << name.toStdString();
            if (control && control->isEnabled())
                out.append(name);
        }
        return out;
    };
    // All moving controls must be enabled before the run, so empty lists later show they were
    // disabled.
    ASSERT_EQ(enabled(), moving);
    QStringList enabledInReports, enabledInDownload;
    bool sawReports = false, sawDownload = false;
    QTimer poll;
    poll.setInterval(5);
    // run() keeps handling events while it works, so this timer fires during it. Each phase is
    // sampled once: first while pictures download, then after downloading while the run still goes
    // on with its reports.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!download->isVisible())
            return;
        if (download->downloading() && !sawDownload) {
            sawDownload = true;
            enabledInDownload = enabled();
            // Clicks the previous-patient button mid-download; the bound patient checked after the
            // run shows the click had no effect.
            viewer->findChild<QPushButton*>(QStringLiteral("PrevBT"))->click();
        } else if (!download->downloading() && run->running() && !sawReports) {
            sawReports = true;
            enabledInReports = enabled();
        }
    });
    ui::ScriptedDialogs dialogs;
    dialogs.nextConfirm(true);
    poll.start();
    run->run();
    poll.stop();
    test::resetWebFaults();

    EXPECT_TRUE(sawReports);
    EXPECT_TRUE(sawDownload);
    EXPECT_EQ(enabledInReports, QStringList());
    EXPECT_EQ(enabledInDownload, QStringList());
    EXPECT_EQ(download->statuslabel->text(), TDownloadForm::completedText());
    // The study list's first bound value is still P1, so neither the click nor the run moved to
    // another patient.
    EXPECT_EQ(stack().studies().boundValue(QStringLiteral(":1")).toString(), QStringLiteral("P1"));
    // After the run all moving controls are enabled again.
    EXPECT_EQ(enabled(), moving);
}

TEST_F(MediaWindows, ComparisonShowsTheFirstTwoSelectedStudiesInGridOrder)
{
    // The study list runs newest first: KNEE (row 0), HAND (row 1), CT (row 2).
    const QStringList ct =
        addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 1);
    // Each study's dates column is set so the grid sorts them as the comment above lists.
    stack().db.exec(QStringLiteral("update worklist set dates = '2008-01-02' where exam = 'CT';"));
    const QStringList hand =
        addStudy(QStringLiteral("P1"), QStringLiteral("03/04/2009"), QStringLiteral("HAND"), 2);
    stack().db.exec(QStringLiteral("update worklist set dates = '2009-03-04' where exam = 'HAND';"));
    const QStringList knee =
        addStudy(QStringLiteral("P1"), QStringLiteral("05/06/2010"), QStringLiteral("KNEE"), 3);
    stack().db.exec(QStringLiteral("update worklist set dates = '2010-05-06' where exam = 'KNEE';"));
    // One KNEE picture fails, so its cell in the left strip is expected to stay empty.
    ASSERT_TRUE(test::setWebFault(QStringLiteral("/xray/dicom/") + knee[1], QStringLiteral("404")));
    openPatient(QStringLiteral("P1"));
    // Viewer state taken before comparing, to check that closing the comparison restores it.
    const QString viewerResult = viewer->resultBox()->plainText();
    const int viewerCells = stack().dm.ImagesListQ.recordCount();
    const QString viewerExam = stack().dm.ImagesListQ.text(QStringLiteral("exam"));

    // Selected out of grid order. The comparison is expected to take rows 0 and 1 (KNEE, HAND) and
    // to ignore the third selected row.
    selectRows({2, 0, 1});
    runComparison();
    TFrameVue1* frame = compare->frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(compare->ResultText1->plainText(), QStringLiteral("result of KNEE"));
    EXPECT_EQ(compare->ImpressionText2->plainText(), QStringLiteral("impression of HAND"));
    EXPECT_EQ(compare->ResultText1->resizing(), 180);
    // The left strip shows KNEE and the right strip shows HAND, each in the order addStudy
    // returned.
    EXPECT_EQ(captions(frame->ImageEnMView1), knee);
    EXPECT_EQ(captions(frame->ImageEnMView2), hand);
    // A picture that did not come keeps its cell and caption.
    EXPECT_TRUE(frame->ImageEnMView1->hasPicture(0));
    EXPECT_FALSE(frame->ImageEnMView1->hasPicture(1));
    // Each cell has the same size the comparison images are fitted to in ComparisonTest.
    EXPECT_EQ(frame->ImageEnMView1->cellSize(), QSize(496, 624));
    EXPECT_EQ(frame->ExamTitle1->text(), QStringLiteral("05/06/2010  KNEE  "));
    EXPECT_EQ(frame->ExamTitle2->text(), QStringLiteral("03/04/2009   HAND  "));
    // The group at the bottom of the frame is expected hidden after a comparison.
    EXPECT_TRUE(frame->DownGroup->isHidden());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // One study selected: the right side keeps the study of the comparison before.
    selectRows({2});
    runComparison();
    EXPECT_EQ(captions(frame->ImageEnMView1), ct);
    EXPECT_EQ(captions(frame->ImageEnMView2), hand);
    // The right side's result text also stays with HAND.
    EXPECT_EQ(compare->Resulttext2->plainText(), QStringLiteral("result of HAND"));

    // Closing returns the viewer's result text, image list record count, exam and thumbnail count
    // to what they were before the comparison.
    compare->CloseMeClick();
    EXPECT_FALSE(compare->isVisible());
    EXPECT_EQ(viewer->resultBox()->plainText(), viewerResult);
    EXPECT_EQ(stack().dm.ImagesListQ.recordCount(), viewerCells);
    EXPECT_EQ(stack().dm.ImagesListQ.text(QStringLiteral("exam")), viewerExam);
    EXPECT_EQ(viewer->thumbnailStrip()->count(), viewerCells);
}

// A side without a selected row keeps its date of service and exam, but it is always a study of
// the patient open now: never the patient the side was chosen for before moving on.
TEST_F(MediaWindows, TheKeptSideIsAStudyOfThePatientOpenNow)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("05/06/2010"), QStringLiteral("KNEE"), 1);
    addStudy(QStringLiteral("P1"), QStringLiteral("03/04/2009"), QStringLiteral("HAND"), 2);
    // The dates make KNEE row 0 and HAND row 1. With both rows selected, the right side is HAND
    // with its 2 pictures.
    stack().db.exec(
        QStringLiteral("update worklist set dates = '2009-03-04' where patientid = 'P1' and exam = 'HAND';"));
    stack().db.exec(
        QStringLiteral("update worklist set dates = '2010-05-06' where patientid = 'P1' and exam = 'KNEE';"));
    openPatient(QStringLiteral("P1"));
    selectRows({0, 1});
    runComparison();
    ASSERT_NE(compare->frame(), nullptr);
    ASSERT_EQ(compare->frame()->ImageEnMView2->count(), 2);

    // The next patient has a study of that date and exam: the right side shows it.
    const QStringList otherHand =
        addStudy(QStringLiteral("P2"), QStringLiteral("03/04/2009"), QStringLiteral("HAND"), 3);
    const QStringList otherCt =
        addStudy(QStringLiteral("P2"), QStringLiteral("01/02/2011"), QStringLiteral("CT"), 1);
    // The study list runs newest first: the CT is the first row.
    stack().db.exec(
        QStringLiteral("update worklist set dates = '2009-03-04' where patientid = 'P2' and exam = 'HAND';"));
    stack().db.exec(
        QStringLiteral("update worklist set dates = '2011-01-02' where patientid = 'P2' and exam = 'CT';"));
    openPatient(QStringLiteral("P2"));
    // Only the CT row is selected. The right side keeps the kept date and exam and must find P2's
    // HAND with 3 pictures, not P1's with 2.
    selectRows({0});
    runComparison();
    EXPECT_EQ(captions(compare->frame()->ImageEnMView1), otherCt);
    EXPECT_EQ(captions(compare->frame()->ImageEnMView2), otherHand);

    EXPECT_EQ(compare->frame()->ExamTitle2->text(), QStringLiteral("03/04/2009   HAND  "));

    // One without it: that side stays empty, and is titled with no study (not the earlier exam).
    addStudy(QStringLiteral("P3"), QStringLiteral("01/02/2012"), QStringLiteral("CT"), 1);
    // P3 has no study with the kept date and exam, so the right side has no cells and no result
    // text.
    openPatient(QStringLiteral("P3"));
    selectRows({0});
    runComparison();
    EXPECT_EQ(compare->frame()->ImageEnMView2->count(), 0);
    EXPECT_TRUE(compare->Resulttext2->plainText().isEmpty());
    // The left title follows the one selected study.
    EXPECT_EQ(compare->frame()->ExamTitle1->text(), QStringLiteral("01/02/2012  CT  "));
    EXPECT_TRUE(compare->frame()->ExamTitle2->text().isEmpty())
        << compare->frame()->ExamTitle2->text().toStdString();
}

// The study list gives an exam cut to 255 characters; a study with a longer one still shows its
// own texts and pictures.
TEST_F(MediaWindows, AStudyWithAnExamBeyondTheListsCutIsCompared)
{
    // 6 + 300 = 306 characters, past the 255 the study list keeps.
    const QString longExam = QStringLiteral("CHEST ") + QString(300, QLatin1Char('x'));
    const QStringList chest = addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), longExam, 2);
    openPatient(QStringLiteral("P1"));
    selectRows({0});
    runComparison();
    TFrameVue1* frame = compare->frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(captions(frame->ImageEnMView1), chest);
    // The full exam text in the result shows that the study's own rows were read, not rows matched
    // on the cut exam.
    EXPECT_EQ(compare->ResultText1->plainText(), QStringLiteral("result of ") + longExam);
}

TEST_F(MediaWindows, AStudyWithoutRowsGivesEmptyBoxesAnEmptyRowAndNoTitle)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 2);
    openPatient(QStringLiteral("P1"));
    selectRows({0});
    // The first comparison has no earlier second study: that side reads an empty key.
    runComparison();
    TFrameVue1* frame = compare->frame();
    ASSERT_NE(frame, nullptr);
    // The left side has both pictures of the one selected study. The right side has no cells,
    // empty texts and no title.
    EXPECT_EQ(frame->ImageEnMView1->count(), 2);
    EXPECT_EQ(frame->ImageEnMView2->count(), 0);
    EXPECT_TRUE(compare->Resulttext2->plainText().isEmpty());
    EXPECT_TRUE(compare->ImpressionText2->plainText().isEmpty());
    EXPECT_TRUE(frame->ExamTitle2->text().isEmpty()) << frame->ExamTitle2->text().toStdString();
}

// A side that cannot be read shows no study, and no title either: neither its own nor the one of
// the comparison before.
TEST_F(MediaWindows, ASideThatCannotBeReadIsTitledWithNoStudy)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CT"), 1);
    addStudy(QStringLiteral("P1"), QStringLiteral("03/04/2009"), QStringLiteral("KNEE"), 1);
    openPatient(QStringLiteral("P1"));
    selectRows({0, 1});
    runComparison();
    TFrameVue1* frame = compare->frame();
    ASSERT_NE(frame, nullptr);
    // Both titles must be set first, so the empty titles later show they were cleared.
    ASSERT_FALSE(frame->ExamTitle1->text().isEmpty());
    ASSERT_FALSE(frame->ExamTitle2->text().isEmpty());

    // With the worklist renamed, the next comparison cannot read either side. The scope guard
    // renames it back even when an assertion ends the test early.
    stack().db.exec(QStringLiteral("rename table worklist to worklist_away;"));
    const auto back =
        qScopeGuard([] { stack().db.exec(QStringLiteral("rename table worklist_away to worklist;")); });
    ui::ScriptedDialogs dialogs;
    runComparison();
    // The read failure is reported in exactly one error dialog, and both titles are cleared.
    EXPECT_EQ(dialogs.texts(ui::Dialogs::Kind::Error).size(), 1);
    EXPECT_TRUE(frame->ExamTitle1->text().isEmpty()) << frame->ExamTitle1->text().toStdString();
    EXPECT_TRUE(frame->ExamTitle2->text().isEmpty()) << frame->ExamTitle2->text().toStdString();
}

} // namespace
} // namespace talma::media

namespace talma::media {
namespace {

// What a screen reader gets from the CD window and the comparison, as the user meets them: the
// red status is heard, announced when it changes, and the long explanation is heard too.
TEST_F(MediaWindows, TheMediaWindowsAreHeardAsTheyAreShown)
{
    addStudy(QStringLiteral("P1"), QStringLiteral("01/02/2008"), QStringLiteral("CHEST"), 2);
    addStudy(QStringLiteral("P1"), QStringLiteral("03/04/2009"), QStringLiteral("KNEE"), 1);
    openPatient(QStringLiteral("P1"));
    // Started before the run so the status label's name changes during the export are recorded.
    test::HeardChanges changes;
    ui::ScriptedDialogs dialogs;
    dialogs.nextConfirm(true);
    run->run();
    ASSERT_EQ(download->statuslabel->text(), TDownloadForm::completedText());

    // Rendered once so the window is laid out before heardWell checks it.
    download->grab();
    EXPECT_TRUE(test::heardWell(download.get()));
    // The status change must be announced, and the last announcement must carry the completion
    // text.
    const QStringList announced = changes.announced(download->statuslabel, QAccessible::NameChanged);
    ASSERT_FALSE(announced.isEmpty()) << "the status change was not announced";
    EXPECT_TRUE(announced.last().contains(TDownloadForm::completedText())) << announced.last().toStdString();
    // Closed before the comparison, as a user would.
    download->CloseButton1Click();

    selectRows({0, 1});
    runComparison();
    compare->grab();
    // The comparison window is checked the same way once a comparison with two studies has run.
    EXPECT_TRUE(test::heardWell(compare.get()));
    compare->CloseMeClick();
}

// The CD of a study on the DICOM archive: the picture on screen goes into the CD's database as the
// screen shows it (the window the user chose), every other picture in its header's window.
class MediaOnArchive : public MediaWindows
{
protected:
    void SetUp() override
    {
        // Before the windows: their picture fetchers take the source they find when made.
        ImageFetcher::setPictureSource(
            std::make_shared<dicom::DicomWebSource>(test::archiveAccount(), QStringLiteral("stem")));
        MediaWindows::SetUp();
        // Stops when the base SetUp skipped or failed, so no demo rows are read on a down stack.
        if (IsSkipped() || HasFatalFailure())
            return;
        QString error;
        rows = test::dicomDemoRows(&error);
        // The demo set is expected to have six rows; the error text explains when it does not.
        ASSERT_EQ(rows.size(), 6) << error.toStdString();
    }
    void TearDown() override
    {
        // The source is cleared before the base tears down, so a later test's fetchers are not
        // left pointing at the archive.
        ImageFetcher::setPictureSource(nullptr);
        MediaWindows::TearDown();
    }

    // The decoded instance of a demo row, fetched apart from the program.
    static dicom::Picture instanceOf(const QString& row)
    {
        dicom::DicomWebClient client(test::archiveAccount());
        dicom::InstanceRef ref;
        QByteArray bytes;
        // A failed lookup or fetch gives a default picture, which the test's null checks reject.
        if (!client.findInstance(dicom::instanceUidOf(row, QStringLiteral("stem")), &ref).ok() ||
            !client.fetchInstance(ref, &bytes).ok())
            return {};
        return dicom::decode(bytes).picture;
    }

    QStringList rows;
};

// The demo's CT slice on screen in the lung window, the radiograph beside it: the pictures the CD's
// database holds, against the test's own windowing of the decoded instances.
TEST_F(MediaOnArchive, TheCdHoldsThePictureOnScreenInItsWindowAndTheOthersInTheirHeaders)
{
    const QString texts = QStringLiteral("resultat = '<p>result</p>', impression = '<p>impression</p>'");
    stack().addImageRow(++lastId, rows[0], QStringLiteral("D9001"), QStringLiteral("08/08/2024"),
                        QStringLiteral("CHEST"), texts);
    // The newest row: the picture the viewer shows.
    stack().addImageRow(++lastId, rows[2], QStringLiteral("D9001"), QStringLiteral("08/08/2024"),
                        QStringLiteral("CHEST"), texts);
    openPatient(QStringLiteral("D9001"));
    viewer::ImageView* view = viewer->imageView();
    // Waits up to 20 seconds for the full picture from the archive before the key press.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFullPicture(); }, 20000));
    ASSERT_EQ(view->fullPicture()->modality, QStringLiteral("CT"));
    view->setFocus();
    // The view needs focus to receive the key.
    QTest::keyClick(view, Qt::Key_2);
    const dicom::Window lung{-600, 1500};
    ASSERT_EQ(view->shownWindow(), lung) << "the lung preset on key 2";

    ui::ScriptedDialogs dialogs;
    dialogs.nextConfirm(true);
    run->run();
    EXPECT_TRUE(dialogs.texts(ui::Dialogs::Kind::Error).isEmpty()) << dialogs.lastText().toStdString();
    ASSERT_EQ(download->statuslabel->text(), TDownloadForm::completedText());

    LocalQuery& q = stack().dm.DBQuery;
    q.close();
    q.clear();
    q.addLine(QStringLiteral("select imagefile, V_imagecontent from images order by id"));
    ASSERT_TRUE(q.open()) << q.lastError().toStdString();
    QMap<QString, QImage> stored;
    // Each stored picture is decoded from its JPEG blob and keyed by its image file name.
    for (q.first(); !q.eof(); q.next())
        stored.insert(q.text(QStringLiteral("imagefile")),
                      QImage::fromData(q.blob(QStringLiteral("V_imagecontent")), "JPG"));
    q.close();
    // Both rows of the study reach the CD's database.
    ASSERT_EQ(stored.size(), 2);
    // Maps a demo row to the stored name by swapping the part after its last dot for jpg. For
    // example, a.b.dcm maps to a.b.jpg.
    const auto storedOf = [&stored](const QString& row) {
        return stored.value(row.left(row.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".jpg"));
    };

    // Rows 2 and 0 are decoded apart from the program, so their windowing does not depend on the
    // code under test.
    const dicom::Picture ct = instanceOf(rows[2]);
    const dicom::Picture radiograph = instanceOf(rows[0]);
    ASSERT_FALSE(ct.isNull());
    ASSERT_FALSE(radiograph.isNull());
    const QImage ctStored = storedOf(rows[2]);
    // Up to the JPEG's loss: a few grey levels; another window is tens apart.
    EXPECT_LT(test::meanGreyDiff(ctStored, dicom::renderWindow(ct, 0, lung)), 4.0) << "the window on screen";
    // A large difference from the header's window shows the stored CT picture really used the
    // window on screen.
    EXPECT_GT(test::meanGreyDiff(ctStored, dicom::renderDefault(ct, 0)), 20.0) << "not the header's";
    // The radiograph was not on screen, so it is stored in its header's window.
    EXPECT_LT(test::meanGreyDiff(storedOf(rows[0]), dicom::renderDefault(radiograph, 0)), 4.0)
        << "a picture not on screen: its header's window";
}

} // namespace
} // namespace talma::media
