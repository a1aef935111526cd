#pragma once

#include "reading/core/ReadingOutcome.h"

namespace talma::dictation {

// Words what "Dictated" on the study on screen came to: "Status changed" once the study is marked
// and the viewer's study list and "Sound by" line were read again.
void sayDictated(const reading::ReadingOutcome& marked);

} // namespace talma::dictation
