/*
 * Checks that the editor's fax follows the study whose report was saved, not the one the viewer
 * shows later, using the EditorBench stack, reading session and viewer. A fax table that cannot
 * take the row gives a failure at the Queue step with the database's text, and a saved study whose
 * worklist rows are gone is refused before anything is queued.
 */
#include "EditorBench.h"

#include "reading/core/ReadingOutcome.h"

#include <QScopeGuard>

namespace talma::test {
namespace {

using reading::ReadingOutcome;
using reading::ReadingSession;
using reading::Refusal;

// An empty subclass, so these tests run under their own suite name.
class SessionSending : public EditorBench
{
};

// The editor's fax after its save goes for the study the editor saved, even with the viewer on
// another study by then; a queue that refuses, or a sheet without its report, queues nothing and
// says so, never done.
TEST_F(SessionSending, TheEditorsFaxGoesForTheStudyItSaved)
{
    stack().addStudy(QStringLiteral("PS"), QStringLiteral("06/01/2024"), QStringLiteral("CHEST"), 1,
                     QStringLiteral("doctorname = 'Dr A', dates = '2024-06-01'"));
    stack().addStudy(QStringLiteral("PS"), QStringLiteral("05/01/2024"), QStringLiteral("HAND"), 1,
                     QStringLiteral("doctorname = 'Dr B', dates = '2024-05-01'"));
    // Each study's doctor has a distinct fax, so the queued number shows whose sheet was built.
    stack().db.exec(QStringLiteral("insert into docinfo (docname, title, fax) values ('Dr A', 'A', '111'), "
                                   "('Dr B', 'B', '222');"));
    showPatient(QStringLiteral("PS"));
    ASSERT_TRUE(reading->loaded());
    ASSERT_EQ(reading->loaded()->key.listedExam, QStringLiteral("CHEST"));
    ASSERT_TRUE(reading->openReport().ok());
    const report::ReportTexts texts{QStringLiteral("<p>R</p>"), QStringLiteral("<p>I</p>"),
                                    QStringLiteral("R"), QStringLiteral("I")};
    ASSERT_TRUE(reading->saveReport(texts, QStringLiteral("stamp")).ok());
    reading->studies().moveTo(1);
    // The viewer now shows HAND, as the next check asserts, while the report was saved for CHEST.
    viewer->BTDisplayClick();
    ASSERT_TRUE(reading->loaded());
    ASSERT_EQ(reading->loaded()->key.listedExam, QStringLiteral("HAND"));

    // Steps in the order the editor sends them: a refusal from the build or a failed PDF write is
    // returned before any fax is queued.
    auto faxEditors = [&] {
        const ReadingOutcome built = reading->buildSheet(ReadingSession::SheetOf::EditorsReport, false);
        if (built.kind == ReadingOutcome::Kind::Refused)
            return built;
        if (const ReadingOutcome written = reading->writeReportPdf(); !written.ok())
            return written;
        return reading->faxReportPdf(reading->sheetDoctorFax());
    };
    const ReadingOutcome faxed = faxEditors();
    EXPECT_TRUE(faxed.ok()) << faxed.error.toStdString();
    // One queued row, for CHEST with its doctor's fax 111, not 222 of the study on screen.
    EXPECT_EQ(faxRows(), QStringList{QStringLiteral("PS|06/01/2024|CHEST|111")});

    // With the table renamed the queue insert fails; the scope guard puts the name back when the
    // block ends, so the later steps find the table again.
    stack().db.exec(QStringLiteral("delete from faxoutbox; rename table faxoutbox to faxoutbox_away;"));
    {
        const auto restore =
            qScopeGuard([] { stack().db.exec(QStringLiteral("rename table faxoutbox_away to faxoutbox;")); });
        const ReadingOutcome refused = faxEditors();
        EXPECT_EQ(refused.kind, ReadingOutcome::Kind::Failed);
        EXPECT_EQ(refused.step, reading::FailedStep::Queue);
        EXPECT_FALSE(refused.error.isEmpty()) << "the database's own text";
    }
    // Removes the saved study's rows, so the build is refused and the fax table stays empty.
    stack().db.exec(QStringLiteral("delete from worklist where exam = 'CHEST';"));
    const ReadingOutcome gone = faxEditors();
    EXPECT_EQ(gone.kind, ReadingOutcome::Kind::Refused);
    EXPECT_EQ(gone.refusal, Refusal::SheetRowGone);
    EXPECT_TRUE(faxRows().isEmpty());
}

} // namespace
} // namespace talma::test
