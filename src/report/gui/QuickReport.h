#pragma once

#include "reading/core/ReadingOutcome.h"

namespace talma::report {

// Words what "Set negative result" (the stored normal report filed as the final report of the
// study on screen, without asking) came to.
void sayNegativeResult(const reading::ReadingOutcome& filed);

} // namespace talma::report
