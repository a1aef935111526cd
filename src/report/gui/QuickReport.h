#pragma once

#include "data/Context.h"

namespace talma::report {

class StudySource;

// "Set negative result": files the stored normal report as the final report of the viewer's
// current study, without asking.
void setNegativeFromViewer(Context& ctx, StudySource& source);

} // namespace talma::report
