// Stored report text is whatever a client wrote into the database: both forms of the conversion
// must take any bytes, and the text form must keep every character it does not remove.

#include "data/HtmlToPlainText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray plain = talma::HtmlToPlainText(bytes);
    if (plain.size() > bytes.size())
        __builtin_trap(); // tags and entities only ever shrink the text
    talma::HtmlToPlainText(QString::fromUtf8(bytes));
    return 0;
}
