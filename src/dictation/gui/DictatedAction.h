#pragma once

#include "data/Context.h"

#include <functional>

namespace talma::dictation {

// "Dictated" on the viewer's current study: the update, "Status changed", then the study list read
// again with the same study current, then `refreshed` (the viewer's "Sound by" line).
void markStudyDictated(Context& ctx, const std::function<void()>& refreshed);

} // namespace talma::dictation
