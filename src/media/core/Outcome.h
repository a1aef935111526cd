#pragma once

#include "data/Outcome.h"

namespace talma::media {

// What a step of the CD export or the comparison came to: the program's one outcome shape.
using talma::Outcome;

} // namespace talma::media
