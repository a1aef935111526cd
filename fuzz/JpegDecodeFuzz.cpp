// Picture bytes come from the network: the fetcher's decoding of a full-size picture and of a
// thumbnail, and the comparison's decoding straight at a cell's size, must survive any bytes, and
// reuse of the previous picture's memory must stay sound.

#include "data/ImageDecode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static QImage reuse;
    const QImage full = talma::decodeJpeg(body, reuse);
    if (!full.isNull() && (full.width() <= 0 || full.height() <= 0))
        __builtin_trap();
    talma::decodeThumbnail(body, QSize(120, 120));
    const QImage fit = talma::decodeJpegToFit(body, QSize(496, 624));
    if (!fit.isNull() && (fit.width() > 496 || fit.height() > 624))
        __builtin_trap();
    return 0;
}
