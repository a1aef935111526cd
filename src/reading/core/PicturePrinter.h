#pragma once

#include "reading/core/ReadingOutcome.h"

#include <QImage>

namespace talma::reading {

// Puts a picture alone on the default printer. Printing on a printer needs the printer library,
// which loads the widget library, so a window library carries it out for the session. Done, or
// refused for NoPrinter, or failed with the printer's own text; the caller words it.
class PicturePrinter
{
public:
    virtual ~PicturePrinter() = default;
    virtual ReadingOutcome print(const QImage& image) = 0;
};

} // namespace talma::reading
