// Three demo patients walked through the whole program as a new user would try it, each step
// painted: a click in the study grid while a study loads, a turned image, "Next Patient >>" and
// "Undo", and a CD built while "Next Patient >>" is pressed and another patient is picked in the
// worklist. Nothing of one patient or study may turn up under another's header, number or CD.
#include "AppTestSupport.h"

#include "app/Shell.h"
#include "app/TLoginForm.h"
#include "data/LocalQuery.h"
#include "media/gui/CdExportRun.h"
#include "media/gui/TDownloadForm.h"
#include "reading/core/ReadingSession.h"
#include "ui/DataLabel.h"
#include "ui/Dialogs.h"
#include "viewer/core/ImageFeed.h"
#include "viewer/core/StudyLoader.h"
#include "viewer/gui/ImageView.h"
#include "viewer/gui/TForm1.h"
#include "viewer/gui/ThumbnailStrip.h"
#include "worklist/gui/TSelectPatientForm.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace talma;
using namespace talma::test;
using Kind = talma::ui::Dialogs::Kind;

namespace {

// Three patients of the demo database (its seed is fixed): the first walked, the one "Next
// Patient >>" reaches from it, and one more the worklist lists before them.
const QString kFirst = QStringLiteral("P1004");
const QString kNext = QStringLiteral("P1005");
const QString kOther = QStringLiteral("P1009");

// Copies the demo database's rows of the patients into the test's database, under new ids; the
// rows copied last are the newest, listed first by the worklist.
void copyDemoPatients(ScratchDatabase& db, const QStringList& patients)
{
    const QString columns = db.query(QStringLiteral(
        "select group_concat(concat('`', column_name, '`') order by ordinal_position) from "
        "information_schema.columns where table_schema = 'worklist' and table_name = 'worklist' and "
        "column_name <> 'id'"));
    ASSERT_FALSE(columns.isEmpty()) << "no demo database";
    for (const QString& p : patients)
        db.exec(
            QStringLiteral("insert into worklist (%1) select %1 from worklist.worklist where patientid = %2 "
                           "order by id;")
                .arg(columns, sqlText(p)));
}

int rowOf(worklist::TSelectPatientForm& worklist, const QString& patientId)
{
    for (int i = 0; i < worklist.list().count(); ++i)
        if (worklist.list().at(i).patientid == patientId)
            return i;
    return -1;
}

QPushButton* button(const viewer::TForm1& viewer, const char* name)
{
    return viewer.findChild<QPushButton*>(QLatin1String(name));
}

bool painted(QWidget* window)
{
    return !window->grab().isNull();
}

TEST(NewUserWalk, NothingOfOnePatientOrStudyTurnsUpUnderAnother)
{
    ScratchDatabase& db = accountsDatabase();
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    const QStringList patients{kOther, kNext, kFirst};
    const auto removeRows = qScopeGuard([&] {
        db.exec(QStringLiteral("delete from worklist where patientid in ('P1004', 'P1005', 'P1009');"));
        resetWebFaults();
    });
    copyDemoPatients(db, patients);
    ASSERT_EQ(db.query(QStringLiteral("select count(distinct patientid) from worklist where patientid in "
                                      "('P1004', 'P1005', 'P1009')")),
              QStringLiteral("3"));
    // The first patient's studies are not numbered yet: the walk's loads number them.
    db.exec(QStringLiteral("update worklist set uniquenumber = '' where patientid = 'P1004';"));

    ui::ScriptedDialogs dialogs;
    // The sheets' scratch files and the signature file go to a work folder of the test's own,
    // never to the user's.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    Settings settings = db.settings();
    settings.workDir = work.path();
    app::Shell shell(settings);
    ASSERT_TRUE(shell.create()) << shell.startError().toStdString();
    QTemporaryDir desktop;
    ASSERT_TRUE(desktop.isValid());
    shell.cdExport()->setDesktop(desktop.path());
    shell.cdExport()->setRemoval(media::Removal::Delete);
    reading::ReadingSession& session = shell.reading();

    // A Transcriptionist, who sees every patient of the worklist.
    shell.showLogin();
    shell.login()->Login->setText(QStringLiteral("tra"));
    shell.login()->Password->setText(QStringLiteral("tra-pw"));
    shell.login()->BTLoginClick();
    worklist::TSelectPatientForm& worklist = *shell.worklist();
    ASSERT_TRUE(worklist.isVisible());
    // "OK" with the search boxes empty: every patient, whatever the dictation state.
    worklist.SerachBTClick();
    const int first = rowOf(worklist, kFirst);
    ASSERT_GE(first, 0);
    ASSERT_LT(first + 1, worklist.list().count());
    ASSERT_EQ(worklist.list().at(first + 1).patientid, kNext) << "the demo patients are not listed in turn";
    EXPECT_TRUE(painted(&worklist));

    // --- A click in the study grid while the study loads: the study loaded gets the number.
    viewer::TForm1& viewer = *shell.viewer();
    const QString newestStudyLastCell = QStringLiteral("/xray/dicom/_P1004_05232025_1.jpg");
    ASSERT_TRUE(setWebFault(newestStudyLastCell, QStringLiteral("slow"), 800));
    bool clicked = false;
    const auto clickOtherRow =
        QObject::connect(&viewer.loader().feed(), &viewer::ImageFeed::progress, [&](int appended, int total) {
            if (clicked || appended == 0 || appended == total)
                return;
            clicked = true;
            QTableView* grid = viewer.studyGrid();
            const QRect row = grid->visualRect(grid->model()->index(2, 0));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row.center());
        });
    worklist.list().setCurrent(first);
    worklist.cxGrid1DBTableView1CellDblClick();
    QObject::disconnect(clickOtherRow);
    ASSERT_TRUE(viewer.isVisible());
    ASSERT_TRUE(clicked) << "no click landed during the load";
    ASSERT_TRUE(session.loaded());
    EXPECT_EQ(session.loaded()->key.dos, QStringLiteral("05/23/2025"));
    EXPECT_EQ(session.studies().text(QStringLiteral("dos")), QStringLiteral("12/22/2024"))
        << "the click moved the row";
    const QString drawn = db.query(
        QStringLiteral("select group_concat(distinct uniquenumber) from worklist where patientid = 'P1004' "
                       "and dos = '05/23/2025'"));
    EXPECT_FALSE(drawn.isEmpty()) << "the study loaded got no number";
    EXPECT_EQ(db.query(QStringLiteral("select group_concat(distinct uniquenumber) from worklist where "
                                      "patientid = 'P1004' and dos = '12/22/2024'")),
              QString())
        << "the clicked row took the number";
    EXPECT_EQ(viewer.findChild<QWidget*>(QStringLiteral("StudyIDText"))->property("text").toString(), drawn);
    EXPECT_TRUE(painted(&viewer));
    resetWebFaults();

    // --- Turn the image, "Next Patient >>", "Undo": nothing of the first patient comes back.
    const QImage firstPicture = viewer.imageView()->image();
    ASSERT_FALSE(firstPicture.isNull());
    button(viewer, "BTFlipv")->click();
    const QImage turned = viewer.imageView()->image();
    ASSERT_NE(turned, firstPicture) << "the image did not turn";
    EXPECT_TRUE(painted(&viewer));

    QPushButton* nextPatient = button(viewer, "PrevBT");
    ASSERT_EQ(nextPatient->text(), QStringLiteral("Next Patient >>"));
    nextPatient->click();
    ASSERT_EQ(session.CurrentPatientId, kNext);
    ASSERT_TRUE(session.loaded());
    const QImage nextPicture = viewer.imageView()->image();
    ASSERT_FALSE(nextPicture.isNull());
    ASSERT_NE(nextPicture, firstPicture) << "the two patients' pictures must differ for the walk to tell";
    const QString nextHeader = viewer.patientFieldText();
    EXPECT_TRUE(nextHeader.contains(QStringLiteral("Müller"))) << nextHeader.toStdString();

    button(viewer, "Button4")->click(); // "Undo"
    const QImage afterUndo = viewer.imageView()->image();
    EXPECT_NE(afterUndo, firstPicture) << "the first patient's picture came back";
    EXPECT_NE(afterUndo, turned) << "the first patient's turned picture came back";
    EXPECT_EQ(afterUndo, nextPicture);
    EXPECT_EQ(viewer.patientFieldText(), nextHeader);
    EXPECT_TRUE(painted(&viewer));

    // --- A CD of the patient on screen, with "Next Patient >>" pressed while its reports are
    // written and while its images come, and another patient picked in the worklist (the way
    // around the held buttons), answered No: the CD holds this patient alone and is complete.
    media::TDownloadForm& download = *shell.download();
    int nextPresses = 0;
    bool pickedInWorklist = false;
    const auto pressNext = [&] {
        ++nextPresses;
        QTest::mouseClick(nextPatient, Qt::LeftButton);
    };
    const auto pressDuringReports =
        QObject::connect(&viewer.loader(), &viewer::StudyLoader::imageListOpened, [&] {
            if (!shell.cdExport()->running() || nextPresses > 0)
                return;
            pressNext();
            worklist.list().setCurrent(rowOf(worklist, kOther));
            worklist.cxGrid1DBTableView1CellDblClick();
            pickedInWorklist = true;
        });
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (download.downloading() && nextPresses == 1)
            pressNext();
    });
    poll.start();
    ASSERT_TRUE(setWebFault(QStringLiteral("/xray/dicom/P1005_04022025_5.jpg"), QStringLiteral("slow"), 400));
    dialogs.clear();
    dialogs.nextConfirm(true);  // build the CD
    dialogs.nextConfirm(false); // do not stop it for the worklist's patient
    button(viewer, "Button2")->click();
    poll.stop();
    QObject::disconnect(pressDuringReports);
    resetWebFaults();

    EXPECT_TRUE(pickedInWorklist);
    EXPECT_EQ(nextPresses, 2);
    EXPECT_TRUE(dialogs.texts(Kind::Confirm).contains(media::CdExportRun::moveQuestion()))
        << dialogs.texts(Kind::Confirm).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(dialogs.texts(Kind::Error).isEmpty()) << dialogs.lastText().toStdString();
    EXPECT_EQ(download.statuslabel->text(), media::TDownloadForm::completedText());
    EXPECT_TRUE(download.PatientLabel->text().contains(kNext)) << download.PatientLabel->text().toStdString();
    LocalQuery& cdRows = shell.dataModule().DBQuery;
    cdRows.close();
    cdRows.clear();
    cdRows.addLine(QStringLiteral("select distinct patientid from worklist"));
    ASSERT_TRUE(cdRows.open()) << cdRows.lastError().toStdString();
    QStringList onCd;
    for (cdRows.first(); !cdRows.eof(); cdRows.next())
        onCd.append(cdRows.text(QStringLiteral("patientid")));
    cdRows.close();
    EXPECT_EQ(onCd, QStringList{kNext});
    const QDir reports(desktop.filePath(QStringLiteral("TALMACD/Reports")));
    EXPECT_EQ(reports.entryList(QDir::Files).size(), 4)
        << reports.entryList(QDir::Files).join(' ').toStdString();
    EXPECT_EQ(session.studyListPatient(), kNext);
    EXPECT_EQ(session.CurrentPatientId, kNext);
    EXPECT_TRUE(nextPatient->isEnabled()) << "the buttons stayed held";
    EXPECT_TRUE(painted(&download));
    EXPECT_TRUE(painted(&viewer));
    download.CloseButton1Click();

    // --- Once more, and the worklist's patient answered Yes while the images come: the CD says
    // it stopped, and the viewer goes over to that patient's study list.
    bool picked = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!download.downloading() || picked)
            return;
        picked = true;
        worklist.list().setCurrent(rowOf(worklist, kOther));
        worklist.cxGrid1DBTableView1CellDblClick();
    });
    poll.start();
    ASSERT_TRUE(setWebFault(QStringLiteral("/xray/dicom/P1005_04022025_5.jpg"), QStringLiteral("slow"), 400));
    dialogs.clear();
    dialogs.nextConfirm(true); // build the CD
    dialogs.nextConfirm(true); // stop it for the worklist's patient
    button(viewer, "Button2")->click();
    poll.stop();
    resetWebFaults();

    EXPECT_TRUE(picked);
    EXPECT_EQ(download.statuslabel->text(), media::TDownloadForm::stoppedText());
    EXPECT_NE(download.statuslabel->text(), media::TDownloadForm::completedText());
    // The viewer's next activation empties it while its reload flag is set (the hand-over set it),
    // so the other patient may be loaded or not yet; the CD's patient is gone either way.
    if (const auto& shown = session.loaded()) {
        EXPECT_EQ(shown->key.patientId, kOther);
    }
    EXPECT_FALSE(viewer.patientFieldText().contains(QStringLiteral("Müller")));
    EXPECT_EQ(session.studyListPatient(), kOther);
    EXPECT_TRUE(painted(&download));
    EXPECT_TRUE(painted(&viewer));
    download.CloseButton1Click();
}

} // namespace
