#pragma once

#include "reading/core/ReadingOutcome.h"
#include "reading/core/ReadingSession.h"

namespace talma::report {

// Words what "Set negative result" (the stored normal report filed as the final report of the
// study on screen) came to.
void sayNegativeResult(const reading::ReadingOutcome& filed);

// "Set negative result" on the session's study: when another workstation stored a report since
// the viewer showed it, asks whether to write over it (Return leaves it), then words the outcome.
void fileNegativeResult(reading::ReadingSession& session);

} // namespace talma::report
