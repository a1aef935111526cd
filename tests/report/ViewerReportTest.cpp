#include "ReportFixture.h"

#include "report/gui/ReportCommands.h"
#include "ui/Dialogs.h"
#include "viewer/gui/TForm1.h"
#include "worklist/core/WorklistList.h"

#include <QApplication>
#include <QDir>
#include <QPrintPreviewWidget>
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
        window = std::make_unique<viewer::TForm1>(*ctx, list);
        commands = std::make_unique<report::ReportCommands>(*ctx, window.get());
        window->setSheetCommands(commands.get());
        dm->WorklistQuery.bindText(QStringLiteral(":1"), QStringLiteral("VW1"));
        ASSERT_TRUE(dm->WorklistQuery.open()) << dm->WorklistQuery.lastError().toStdString();
        ASSERT_EQ(dm->WorklistQuery.recordCount(), 2);
    }
    void TearDown() override
    {
        commands.reset();
        window.reset();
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

    worklist::WorklistList list;
    std::unique_ptr<viewer::TForm1> window;
    std::unique_ptr<report::ReportCommands> commands;
    QStringList newer;
    QString older;
};

TEST_F(ViewerReportTest, SaveReportTakesTheImagesOfTheStudyRowNotOfTheLoadedStudy)
{
    ui::ScriptedDialogs dialogs;
    const struct
    {
        int row;
        int pages;
        int imageWidth;
        const char* text;
    } cases[] = {{0, 3, 30, "Clear."}, {1, 2, 70, "Older study text."}};
    for (const auto& c : cases) {
        // The grid moves without a load: the sheet still pairs the row's texts with its own images.
        dm->WorklistQuery.moveTo(c.row);
        const QString pdf = QDir(workDir()).filePath(QStringLiteral("saved%1.pdf").arg(c.row));
        dialogs.nextText(pdf);
        window->SaveReportBTClick();
        EXPECT_FALSE(reading.WithImages);
        ASSERT_EQ(pdfPageSizes(pdf).size(), c.pages) << "row " << c.row;
        for (const PdfImage& image : pdfImages(pdf)) {
            if (image.page > 1) {
                EXPECT_EQ(image.width, c.imageWidth) << "row " << c.row;
            }
        }
        EXPECT_TRUE(pdfText(pdf, 1, 1).contains(QLatin1String(c.text))) << "row " << c.row;
    }
    EXPECT_EQ(dialogs.texts(ui::Dialogs::Kind::SaveFile).size(), 2) << "the save dialog is skipped";
}

TEST_F(ViewerReportTest, ReportShowsOnlyTheReportPageAlsoAfterACancelledMail)
{
    ui::ScriptedDialogs dialogs;
    window->BitBtn4Click(); // cancelled at the address
    EXPECT_EQ(dialogs.lastText(), QStringLiteral("User cancelled the dialog"));
    EXPECT_FALSE(reading.WithImages);
    EXPECT_EQ(previewPages(), 1);
    EXPECT_EQ(window->frxReport1GetValue(QStringLiteral("IMPRESSION1")), QStringLiteral("Normal."));
}

} // namespace
} // namespace talma::test
