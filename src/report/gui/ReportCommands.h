#pragma once

#include "reading/core/ReadingSession.h"
#include "reading/core/SheetCommands.h"
#include "report/core/SheetLayout.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class QWidget;

namespace talma::report {

// The report sheet's commands as the viewer and the editor run them: the reading session builds
// and sends the sheet of its own study; these ask the user what a command needs and word every
// outcome through the dialog seam.
class ReportCommands : public reading::SheetCommands
{
public:
    explicit ReportCommands(reading::ReadingSession& session, QWidget* parentWindow = nullptr);
    ~ReportCommands() override;

    reading::ReadingOutcome build(bool withImages) override;
    const SheetDocument& document() const;

    reading::ReadingOutcome showReport() override;
    // The preview built without waiting on the user (tests look at it through lastPreview()).
    reading::ReadingOutcome previewReport(bool exec);
    reading::ReadingOutcome saveReport() override;
    reading::ReadingOutcome fax() override;
    reading::ReadingOutcome mail() override;
    reading::ReadingOutcome printPicture() override;
    // The editor's "fax it" after a save: the sheet of the study saved, without image pages, to
    // the fax number of its row.
    reading::ReadingOutcome faxEditorsReport();

    QWidget* lastPreview() const { return m_preview; }

private:
    // Builds the sheet with a busy cursor and shows the build's problems; goes on past them.
    reading::ReadingOutcome buildSheet(reading::ReadingSession::SheetOf of, bool withImages);
    // Builds the sheet without image pages, writes "report.pdf" and queues it for `number`.
    reading::ReadingOutcome queueFax(reading::ReadingSession::SheetOf of, const QString& number);

    reading::ReadingSession& m_session;
    QWidget* m_parent;
    QPointer<QWidget> m_preview; // goes with its parent window when that goes first
};

} // namespace talma::report
