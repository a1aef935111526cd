#pragma once

#include "reading/core/ReadingOutcome.h"

namespace talma::reading {

// The report sheet's commands for the reading session's study on screen, as the report windows
// carry them out: each asks the user what it needs, runs the session's operations and words their
// outcomes, then returns the outcome it worded. Windows of other subsystems (the viewer) reach
// them through this, handed over by the application. That no study is on screen, or that the grid
// row moved, is the caller's to word: it asks the session's studyInHand() first.
class SheetCommands
{
public:
    virtual ~SheetCommands() = default;

    // Builds the sheet as the session's current document; the build's problems in one box.
    virtual ReadingOutcome build(bool withImages) = 0;
    // "Report": the report page in the modal preview.
    virtual ReadingOutcome showReport() = 0;
    // "Save Report": the sheet with image pages to a PDF file the user names.
    virtual ReadingOutcome saveReport() = 0;
    // "Fax": the number confirmed or typed, then the sheet without image pages into the queue.
    virtual ReadingOutcome fax() = 0;
    // "Send Mail": the sheet with image pages, uploaded and handed to the mail gateway.
    virtual ReadingOutcome mail() = 0;
    // "Print": the session's picture on screen alone on the default printer. The printer's
    // problems are worded here; that no picture, or one of another study, is on screen is the
    // caller's to word.
    virtual ReadingOutcome printPicture() = 0;
};

} // namespace talma::reading
