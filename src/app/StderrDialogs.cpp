/*
 * Prints each dialog as one flushed line on standard error, in the local 8-bit encoding.
 */
#include "app/StderrDialogs.h"

#include <cstdio>

namespace talma::app {

void StderrDialogs::write(const char* kind, const QString& text)
{
    std::fprintf(stderr, "dialog %s: %s\n", kind, text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace talma::app
