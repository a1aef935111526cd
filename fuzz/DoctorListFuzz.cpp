// An account's doctor list comes from the database as text; whatever it holds, parsing ends, and
// a list it accepts names every doctor once per literal.

#include "worklist/core/DoctorList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto names = talma::worklist::parseDoctorList(text);
    if (names && names->size() > text.count(QLatin1Char('\'')))
        __builtin_trap(); // every name needs its own quotes
    return 0;
}
