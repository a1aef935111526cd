// Batch printing through the report sheet engine onto the stack's printer.

#include "ReportFixture.h"

#include "report/gui/SheetPrinter.h"
#include "report/gui/TMultiPrintForm.h"
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDeadlineTimer>
#include <QThread>

namespace talma::test {
namespace {

class BatchJobTest : public ReportFixture
{
protected:
    // A final study of `radiologistId` dated `date` (yyyy-MM-dd).
    void addDatedStudy(const QString& patientId, const QString& radiologistId, const QString& date,
                       const QString& status = QStringLiteral("Final"))
    {
        addStudy(patientId, radiologistId);
        db().exec(QStringLiteral("update worklist set dates=%1, status=%2 where patientid=%3")
                      .arg(sqlText(date), sqlText(status), sqlText(patientId)));
    }

    // Prints the range and returns the jobs the printer kept meanwhile, waiting for `expected`.
    QStringList printRange(const QDate& from, const QDate& to, int expected)
    {
        const qsizetype before = printedJobs().size();
        report::TMultiPrintForm form(*ctx);
        form.DateFrom->setDate(from);
        form.DateTO->setDate(to);
        form.Button1Click();
        QStringList jobs;
        for (QDeadlineTimer deadline(expected > 0 ? 30000 : 1500); !deadline.hasExpired();
             QThread::msleep(100)) {
            jobs = printedJobs().mid(before);
            if (expected > 0 && jobs.size() >= expected)
                break;
        }
        return jobs;
    }
};

// One job per final study, newest first, each signed by its own radiologist; a study whose
// radiologist has no signature says so and is printed all the same.
TEST_F(BatchJobTest, EachFinalStudyIsOneJobSignedByItsOwnRadiologist)
{
    ASSERT_FALSE(report::defaultPrinterName().isEmpty()) << "no default printer; is CUPS_SERVER set (./run)?";
    // The signatures differ in size, so a job's picture tells whose it is.
    const QSize seven(80, 30), eight(120, 45);
    writeSignatures({{7, flatPicture(seven.width(), seven.height(), 0)},
                     {8, flatPicture(eight.width(), eight.height(), 0)}});
    addDatedStudy(QStringLiteral("B1"), QStringLiteral("7"), QStringLiteral("2024-04-15"));
    addDatedStudy(QStringLiteral("B2"), QStringLiteral("8"), QStringLiteral("2024-04-17"));
    addDatedStudy(QStringLiteral("B3"), QStringLiteral("9"), QStringLiteral("2024-04-16"));
    addDatedStudy(QStringLiteral("B4"), QStringLiteral("7"), QStringLiteral("2024-04-16"),
                  QStringLiteral("NEW"));

    ui::ScriptedDialogs dialogs;
    const QStringList jobs = printRange(QDate(2024, 4, 15), QDate(2024, 4, 17), 3);
    ASSERT_EQ(jobs.size(), 3);

    const struct
    {
        const char* patient;
        QSize signature; // empty: none
    } expected[] = {{"DOE^B2", eight}, {"DOE^B3", {}}, {"DOE^B1", seven}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].patient);
        EXPECT_EQ(pdfPageSizes(jobs[i]).size(), 1) << "the report page only";
        const QString text = pdfText(jobs[i]);
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected[i].patient))) << text.toStdString();
        QList<QSize> pictures;
        for (const PdfImage& image : pdfImages(jobs[i]))
            pictures << QSize(image.width, image.height);
        EXPECT_EQ(pictures,
                  expected[i].signature.isEmpty() ? QList<QSize>{} : QList<QSize>{expected[i].signature});
    }
    // Radiologist 9 has no signature: said once, for that study, and the batch went on.
    ASSERT_EQ(dialogs.texts(ui::Dialogs::Kind::Error).size(), 1);
    EXPECT_TRUE(dialogs.texts(ui::Dialogs::Kind::Error).first().contains(QStringLiteral("B3")))
        << dialogs.lastText().toStdString();
}

TEST_F(BatchJobTest, AnEmptyRangePrintsAndShowsNothing)
{
    addDatedStudy(QStringLiteral("E1"), QStringLiteral("7"), QStringLiteral("2024-04-15"));
    ui::ScriptedDialogs dialogs;
    EXPECT_TRUE(printRange(QDate(2023, 1, 1), QDate(2023, 1, 31), 0).isEmpty());
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.lastText().toStdString();
}

} // namespace
} // namespace talma::test
