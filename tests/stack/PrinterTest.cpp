// The stack's printer as the program sees it: the default destination is the private queue, and
// what Qt prints there comes back as the job's PDF, whole.

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

namespace talma::test {
namespace {

// Returns the program's standard output. It returns an empty string if the program does not finish
// within 30 s or exits non-zero, which makes the callers' contains() checks fail.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(PrinterTest, AOnePagePdfPrintedToTheDefaultPrinterIsKeptWhole)
{
    const QPrinterInfo target = QPrinterInfo::defaultPrinter();
    ASSERT_EQ(target.printerName(), QStringLiteral("talma-pdf"))
        << "the default printer is not the stack's queue; is CUPS_SERVER set (./run)?";
    // Counting the jobs before printing lets the poll below recognise the new one.
    const qsizetype before = printedJobs().size();

    QPrinter printer(target, QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(QStringLiteral("printer-test"));
    {
        // When the painter ends at the close of this block, the page is finished and the job is
        // submitted.
        QPainter painter(&printer);
        ASSERT_TRUE(painter.isActive());
        painter.setFont(QFont(QStringLiteral("Liberation Sans"), 14));
        painter.drawText(QPointF(200, 400), QStringLiteral("Kept by the stack printer 7431"));
    }

    QStringList jobs;
    // Polls every 100 ms for up to 20 s until the job count grows.
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(100)) {
        jobs = printedJobs();
        if (jobs.size() > before)
            break;
    }
    ASSERT_GT(jobs.size(), before) << "no job arrived in " << printedDir().toStdString();
    // The last listed job is taken to be the one just printed.
    const QString pdf = jobs.last();

    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    // The newline after the count makes a count such as 10 fail as well.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
    // With "-" as the output file, pdftotext writes the text to standard output, where run() reads
    // it.
    EXPECT_TRUE(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")})
                    .contains(QStringLiteral("Kept by the stack printer 7431")));
}

} // namespace
} // namespace talma::test
