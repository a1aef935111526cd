// The report sheet of a study on the DICOM archive: its image pages carry the picture on screen as
// the screen shows it (the window the user chose) and every other picture in its header's window.

#include "DemoArchive.h"
#include "ReportFixture.h"

#include "data/ImageFetcher.h"
#include "dicom/core/DicomWebSource.h"
#include "dicom/core/ViewWindow.h"
#include "reading/core/ReadingSession.h"
#include "report/gui/ReportCommands.h"
#include "ui/Dialogs.h"
#include "viewer/gui/ImageView.h"
#include "viewer/gui/TForm1.h"
#include "worklist/core/WorklistList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <memory>

namespace talma::test {
namespace {

// The decoded instance of a demo row, fetched apart from the program.
dicom::Picture instanceOf(const QString& row)
{
    dicom::DicomWebClient client(archiveAccount());
    dicom::InstanceRef ref;
    QByteArray bytes;
    if (!client.findInstance(dicom::instanceUidOf(row, QStringLiteral("stem")), &ref).ok() ||
        !client.fetchInstance(ref, &bytes).ok())
        return {};
    return dicom::decode(bytes).picture;
}

class ArchiveSheet : public ReportFixture
{
protected:
    void SetUp() override
    {
        ReportFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString error;
        rows = dicomDemoRows(&error);
        ASSERT_EQ(rows.size(), 6) << error.toStdString();
        ImageFetcher::setPictureSource(
            std::make_shared<dicom::DicomWebSource>(archiveAccount(), QStringLiteral("stem")));
    }
    void TearDown() override
    {
        commands.reset();
        window.reset();
        reading.reset();
        ImageFetcher::setPictureSource(nullptr);
        ReportFixture::TearDown();
    }

    QStringList rows;
    worklist::WorklistList list;
    std::unique_ptr<reading::ReadingSession> reading;
    std::unique_ptr<viewer::TForm1> window;
    std::unique_ptr<report::ReportCommands> commands;
};

// The demo's CT slice on screen in the lung window, the radiograph beside it: the saved sheet's
// image pages, as the PDF holds them, against the test's own windowing of the decoded instances.
TEST_F(ArchiveSheet, ImagePagesCarryThePictureOnScreenInItsWindowAndTheOthersInTheirHeaders)
{
    ui::ScriptedDialogs dialogs;
    writeSignatures({{7, flatPicture(80, 30, 0)}});
    // The first name is the newest row: the CT slice is the picture the viewer shows.
    addStudy(QStringLiteral("D9001"), QStringLiteral("7"), {rows[2], rows[0]});
    reading = std::make_unique<reading::ReadingSession>(*ctx);
    reading->setWorklist(&list);
    window = std::make_unique<viewer::TForm1>(*ctx, *reading);
    commands = std::make_unique<report::ReportCommands>(*reading, window.get());
    window->setSheetCommands(commands.get());
    reading->studies().bindText(QStringLiteral(":1"), QStringLiteral("D9001"));
    ASSERT_TRUE(reading->studies().open()) << reading->studies().lastError().toStdString();
    window->show();
    window->BTDisplayClick();
    viewer::ImageView* view = window->imageView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFullPicture(); }, 20000));
    ASSERT_EQ(view->fullPicture()->modality, QStringLiteral("CT"));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_2);
    const dicom::Window lung{-600, 1500};
    ASSERT_EQ(view->shownWindow(), lung) << "the lung preset on key 2";

    const QString pdf = QDir(workDir()).filePath(QStringLiteral("sheet.pdf"));
    dialogs.nextText(pdf);
    window->SaveReportBTClick();
    ASSERT_TRUE(QFile::exists(pdf)) << dialogs.lastText().toStdString();

    // Every image of the image pages (the first page's signature aside), in page order.
    const QString out = QDir(workDir()).filePath(QStringLiteral("img"));
    QProcess pdfimages;
    pdfimages.start(QStringLiteral("pdfimages"),
                    {QStringLiteral("-png"), QStringLiteral("-f"), QStringLiteral("2"), pdf, out});
    ASSERT_TRUE(pdfimages.waitForFinished(60000) && pdfimages.exitCode() == 0);
    QList<QImage> pages;
    for (const QString& f : QDir(workDir()).entryList({QStringLiteral("img-*.png")}, QDir::Files, QDir::Name))
        pages.append(QImage(QDir(workDir()).filePath(f)));
    ASSERT_EQ(pages.size(), 2);

    const dicom::Picture ct = instanceOf(rows[2]);
    const dicom::Picture radiograph = instanceOf(rows[0]);
    ASSERT_FALSE(ct.isNull());
    ASSERT_FALSE(radiograph.isNull());
    const auto onPage = [&pages](const QSize& size) {
        for (const QImage& p : pages)
            if (p.size() == size)
                return p;
        return QImage();
    };
    const QImage ctPage = onPage(QSize(ct.width, ct.height));
    ASSERT_FALSE(ctPage.isNull()) << "the CT slice at its own size";
    // Up to the sheet's JPEG: a few grey levels; another window is tens apart.
    EXPECT_LT(meanGreyDiff(ctPage, dicom::renderWindow(ct, 0, lung)), 4.0) << "the window on screen";
    EXPECT_GT(meanGreyDiff(ctPage, dicom::renderDefault(ct, 0)), 20.0) << "not the header's";

    const QImage header = dicom::renderDefault(radiograph, 0);
    QImage filmPage = onPage(header.size());
    ASSERT_FALSE(filmPage.isNull()) << "the radiograph at its own size";
    EXPECT_LT(meanGreyDiff(filmPage, header), 4.0) << "a picture not on screen: its header's window";
}

} // namespace
} // namespace talma::test
