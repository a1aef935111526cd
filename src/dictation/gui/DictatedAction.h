#pragma once

#include "data/Context.h"

namespace talma::viewer {
class TForm1;
}

namespace talma::dictation {

// "Dictated" on the viewer's current study: the update, "Status changed", then the study list
// and the "Sound by" line read again, with the same study current.
void markViewerStudyDictated(Context& ctx, viewer::TForm1& viewer);

} // namespace talma::dictation
