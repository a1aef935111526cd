#include "ReportFixture.h"
#include "common/MailInbox.h"

#include "reading/core/ReadingSession.h"
#include "report/core/ReportSession.h"
#include "report/gui/ReportCommands.h"
#include "report/gui/SheetPreviewDialog.h"
#include "report/gui/SheetPrinter.h"
#include "ui/Dialogs.h"
#include "viewer/core/ScreenPicture.h"
#include "viewer/gui/TForm1.h"
#include "worklist/core/WorklistList.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QPrintPreviewWidget>
#include <QThread>
#include <QTimer>

namespace talma::test {
namespace {

// The viewer's report commands act on the study of the current study-list row.
class ViewerReportTest : public ReportFixture
{
protected:
    void SetUp() override
    {
        ReportFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        writeSignatures({{7, flatPicture(80, 30, 0)}});
        // Two studies of one patient: the newer with two narrow images, the older with one wide one.
        newer = {name(QStringLiteral("new1.dcm")), name(QStringLiteral("new2.dcm"))};
        older = name(QStringLiteral("old1.dcm"));
        for (const QString& n : newer)
            putPicture(n, flatPicture(30, 60, 50));
        putPicture(older, flatPicture(70, 35, 200));
        addStudy(QStringLiteral("VW1"), QStringLiteral("7"), newer);
        db().exec(QStringLiteral("update worklist set dates='2024-04-15'"));
        addStudy(QStringLiteral("VW1"), QStringLiteral("7"), {older}, QStringLiteral("Older study text."));
        db().exec(QStringLiteral("update worklist set dates='2023-01-02', dos='01/02/2023', exam='KNEE' "
                                 "where filename=%1")
                      .arg(sqlText(older)));
        reading = std::make_unique<reading::ReadingSession>(*ctx);
        reading->setWorklist(&list);
        window = std::make_unique<viewer::TForm1>(*ctx, *reading);
        commands = std::make_unique<report::ReportCommands>(*reading, window.get());
        window->setSheetCommands(commands.get());
        reading->studies().bindText(QStringLiteral(":1"), QStringLiteral("VW1"));
        ASSERT_TRUE(reading->studies().open()) << reading->studies().lastError().toStdString();
        ASSERT_EQ(reading->studies().recordCount(), 2);
        // The newer study is on screen, as after the worklist's hand-over.
        window->BTDisplayClick();
    }
    void TearDown() override
    {
        commands.reset();
        window.reset();
        reading.reset();
        ReportFixture::TearDown();
    }
    // "Report", with the modal preview answered: the number of pages it showed.
    int previewPages()
    {
        int pages = -1;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto* preview = modal->findChild<QPrintPreviewWidget*>())
                pages = preview->pageCount();
            modal->close();
        });
        window->ShowReportBTClick();
        return pages;
    }

    // The jobs the stack's printer kept since `before` were counted, once at least one is there.
    static QStringList jobsSince(qsizetype before)
    {
        QStringList jobs;
        for (QDeadlineTimer deadline(20000); jobs.size() <= before && !deadline.hasExpired();
             QThread::msleep(100))
            jobs = printedJobs();
        return jobs.mid(before);
    }

    worklist::WorklistList list;
    std::unique_ptr<reading::ReadingSession> reading;
    std::unique_ptr<viewer::TForm1> window;
    std::unique_ptr<report::ReportCommands> commands;
    QStringList newer;
    QString older;
};

// The sheet pairs the texts and the images of the study on screen. A grid row moved without a
// load is not on screen: the sheet is refused until it is displayed.
TEST_F(ViewerReportTest, SaveReportTakesTheStudyOnScreenAndRefusesAMovedRow)
{
    ui::ScriptedDialogs dialogs;
    const struct
    {
        int row;
        int pages;
        int imageWidth;
        const char* text;
    } cases[] = {{1, 2, 70, "Older study text."}, {0, 3, 30, "Clear."}};
    for (const auto& c : cases) {
        const QString pdf = QDir(workDir()).filePath(QStringLiteral("saved%1.pdf").arg(c.row));
        reading->studies().moveTo(c.row);
        dialogs.clear();
        window->SaveReportBTClick();
        EXPECT_EQ(
            dialogs.texts(ui::Dialogs::Kind::Warning),
            QStringList{QStringLiteral("The selected study is not the study on screen. Press Display to "
                                       "show it first; nothing was done.")})
            << "row " << c.row;
        EXPECT_TRUE(dialogs.texts(ui::Dialogs::Kind::SaveFile).isEmpty()) << "row " << c.row;

        window->BTDisplayClick();
        dialogs.nextText(pdf);
        window->SaveReportBTClick();
        EXPECT_FALSE(reading->WithImages);
        ASSERT_EQ(pdfPageSizes(pdf).size(), c.pages) << "row " << c.row;
        for (const PdfImage& image : pdfImages(pdf)) {
            if (image.page > 1) {
                EXPECT_EQ(image.width, c.imageWidth) << "row " << c.row;
            }
        }
        EXPECT_TRUE(pdfText(pdf, 1, 1).contains(QLatin1String(c.text))) << "row " << c.row;
    }
}

// A report saved since the study list was read names another radiologist: the sheet signs with
// the radiologist who filed it, not with the one the list remembers.
TEST_F(ViewerReportTest, TheSheetSignsWithTheRadiologistWhoSavedLast)
{
    writeSignatures({{7, flatPicture(80, 30, 0)}, {8, flatPicture(120, 30, 0)}});
    db().exec(QStringLiteral("insert into docinfo (id, docname, title) values (8, 'Dr B', 'B Imaging')"));
    ui::ScriptedDialogs dialogs;
    ASSERT_EQ(reading->studies().text(QStringLiteral("radiologistID")), QStringLiteral("7"));

    Session b;
    b.id = QStringLiteral("8");
    b.privilege = QStringLiteral("Radiologist");
    reading->ReportingRadiologistID = b.id;
    window->BTDisplayClick();
    report::ReportSession editor(*dm, b);
    ASSERT_TRUE(editor.load(reading->editorStudy()).found);
    ASSERT_TRUE(editor
                    .save({QStringLiteral("<p>B result</p>"), QStringLiteral("<p>B impression</p>"),
                           QStringLiteral("B result"), QStringLiteral("B impression")},
                          QStringLiteral("Signed 04/17/2024"))
                    .ok());

    window->preparemyreport();
    EXPECT_EQ(window->frxReport1GetValue(QStringLiteral("facility")), QStringLiteral("B Imaging"));
    EXPECT_EQ(reading->sheetData().signature.width(), 120);
    window->frxReport1BeforePrint();
    EXPECT_EQ(reading->sheetData().signature.width(), 120);
}

TEST_F(ViewerReportTest, ReportShowsOnlyTheReportPageAlsoAfterACancelledMail)
{
    ui::ScriptedDialogs dialogs;
    window->BitBtn4Click(); // cancelled at the address
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("User cancelled the dialog"));
    EXPECT_FALSE(reading->WithImages);
    EXPECT_EQ(previewPages(), 1);
    EXPECT_EQ(window->frxReport1GetValue(QStringLiteral("IMPRESSION1")), QStringLiteral("Normal."));
}

TEST_F(ViewerReportTest, SaveReportOffersReportPdfEveryTime)
{
    ui::ScriptedDialogs dialogs;
    window->SaveReportBTClick(); // cancelled at the file name: nothing is written
    EXPECT_TRUE(QDir(workDir()).entryList({QStringLiteral("*.pdf")}).isEmpty());

    window->BitBtn4Click(); // the mail's own "report.pdf" is written, then the address is cancelled
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("User cancelled the dialog"));

    const QString chosen = QDir(workDir()).filePath(QStringLiteral("chosen.pdf"));
    dialogs.nextText(chosen);
    window->SaveReportBTClick();
    EXPECT_EQ(dialogs.suggestedNames(), QStringList(2, QStringLiteral("report.pdf")));
    EXPECT_EQ(pdfPageSizes(chosen).size(), 3);
}

// An opened patient's report goes every way the viewer offers: the preview and its print, the
// saved file, the printed image, the fax queue and the mail.
// "Print" with nothing on screen prints nothing, and the viewer says why.
TEST_F(ViewerReportTest, PrintWithNoPictureOnScreenSaysSoAndPrintsNothing)
{
    ui::ScriptedDialogs dialogs;
    window->BTDisplayClick();
    ASSERT_FALSE(reading->picture().isEmpty());
    window->EraseAll();
    const qsizetype jobs = printedJobs().size();
    window->BitBtn1Click();
    EXPECT_EQ(dialogs.texts(ui::Dialogs::Kind::Warning),
              QStringList{QStringLiteral("No picture is displayed; nothing was printed.")});
    QThread::msleep(500);
    EXPECT_EQ(printedJobs().size(), jobs);
}

TEST_F(ViewerReportTest, AnOpenedStudysReportReachesPreviewPrinterFileFaxQueueAndInbox)
{
    ASSERT_FALSE(report::defaultPrinterName().isEmpty())
        << stackDownMessage(QStringLiteral("the printer (CUPS)"), QStringLiteral("no default destination"))
               .toStdString();
    db().exec(QStringLiteral(
        "insert into docinfo (docname, title, fax) values ('Dr Referring', 'Harbor Clinic', '15550009999')"));
    ui::ScriptedDialogs dialogs;
    window->BTDisplayClick();
    ASSERT_EQ(window->examBoxText(), QStringLiteral("CHEST 2 VIEWS"));
    ASSERT_EQ(reading->loaded().value_or(LoadedStudy{}).doctorFax, QStringLiteral("15550009999"));

    // "Report": one page in the preview; its Print sends that page to the printer.
    qsizetype jobs = printedJobs().size();
    int previewed = -1;
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<report::SheetPreviewDialog*>(QApplication::activeModalWidget());
        if (!preview)
            return;
        previewed = preview->preview()->pageCount();
        preview->printClick(false);
        preview->close();
    });
    window->ShowReportBTClick();
    EXPECT_EQ(previewed, 1);
    QStringList printed = jobsSince(jobs);
    ASSERT_EQ(printed.size(), 1) << "no sheet arrived in " << printedDir().toStdString();
    EXPECT_EQ(pdfPageSizes(printed.first()).size(), 1);
    const QString text = pdfText(printed.first());
    for (const char* expected :
         {"TALMA", "DOE^VW1", "Harbor Clinic", "Clear.", "Normal.", "Signed 04/16/2024"}) {
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << " missing from\n"
                                                            << text.toStdString();
    }
    const QList<PdfImage> signature = pdfImages(printed.first());
    ASSERT_EQ(signature.size(), 1);
    EXPECT_EQ(signature.first().width, 80);

    // "Save Report": the sheet with one page per image.
    const QString saved = QDir(workDir()).filePath(QStringLiteral("saved.pdf"));
    dialogs.nextText(saved);
    window->SaveReportBTClick();
    EXPECT_EQ(pdfPageSizes(saved).size(), 3);

    // "Print": the image on screen, alone.
    jobs = printedJobs().size();
    window->BitBtn1Click();
    printed = jobsSince(jobs);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(pdfPageSizes(printed.first()).size(), 1);
    EXPECT_EQ(pdfImages(printed.first()).size(), 1);

    // "Fax" to the referring doctor's number: one queue row with the sheet without images.
    dialogs.nextConfirm(true);
    window->FaxBTClick();
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("The fax has been put in queue"));
    const QString reportPdf = QDir(workDir()).filePath(QStringLiteral("report.pdf"));
    QFile faxed(reportPdf);
    ASSERT_TRUE(faxed.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        db().query(QStringLiteral("select concat_ws('|', patientid, exam, faxnumber, status, md5(myfile)) "
                                  "from faxoutbox")),
        QStringLiteral("VW1|CHEST 2 VIEWS|15550009999|NEW|") +
            QString::fromLatin1(QCryptographicHash::hash(faxed.readAll(), QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(pdfPageSizes(reportPdf).size(), 1);

    // "Send Mail": the sheet with its image pages in the inbox of the typed address.
    const QStringList before = inboxFiles();
    dialogs.nextText(QStringLiteral("dr.referring@clinic.example"));
    window->BitBtn4Click();
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("The email has been sent correctly"));
    const QList<ReceivedMail> mails = mailsSince(before);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.first().envelopeTo, QStringList{QStringLiteral("dr.referring@clinic.example")});
    ASSERT_EQ(mails.first().attachments.size(), 1);
    QFile mailed(reportPdf);
    ASSERT_TRUE(mailed.open(QIODevice::ReadOnly));
    EXPECT_EQ(mails.first().attachments.first(), mailed.readAll());
    EXPECT_EQ(pdfPageSizes(reportPdf).size(), 3);
    EXPECT_TRUE(dialogs.texts(ui::Dialogs::Kind::Error).isEmpty())
        << dialogs.texts(ui::Dialogs::Kind::Error).join(' ').toStdString();
}

} // namespace
} // namespace talma::test
