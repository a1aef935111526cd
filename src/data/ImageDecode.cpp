#include "data/ImageDecode.h"

#include "data/ImageFetcher.h"

#include <QBuffer>
#include <QImageReader>

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace talma {

namespace {

// No radiograph comes near this; the same bound as the fetcher's.
constexpr qint64 kMaxPixels = 50'000'000;

// The decoder reports a fatal error by jumping back here. Only trivially destructible state
// lives in the functions that set the jump point, so nothing is skipped on the way back.
struct JpegError
{
    jpeg_error_mgr mgr; // first: the decoder hands back a pointer to it
    std::jmp_buf jump;
};

[[noreturn]] void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings about damaged data are not errors: what can be decoded is shown, as elsewhere.
void quiet(j_common_ptr, int) {}

struct Decoder
{
    jpeg_decompress_struct info;
    JpegError error;
};

bool create(Decoder& d)
{
    d.info.err = jpeg_std_error(&d.error.mgr);
    d.error.mgr.error_exit = jumpBack;
    d.error.mgr.emit_message = quiet;
    if (setjmp(d.error.jump))
        return false;
    jpeg_create_decompress(&d.info);
    return true;
}

// Reads the header and picks the smallest DCT scaling n/8 whose output still covers the fit.
bool prepare(Decoder& d, const unsigned char* data, unsigned long size, QSize box, QSize* fit, bool* gray)
{
    if (setjmp(d.error.jump))
        return false;
    jpeg_mem_src(&d.info, data, size);
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK)
        return false;
    const qint64 w = d.info.image_width, h = d.info.image_height;
    if (w <= 0 || h <= 0 || w * h > kMaxPixels)
        return false;
    if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK)
        return false;
    *gray = d.info.jpeg_color_space == JCS_GRAYSCALE;
    // The byte order of a 32-bit RGB picture's pixels in memory.
    const J_COLOR_SPACE rgb32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    d.info.out_color_space = *gray ? JCS_GRAYSCALE : rgb32;
    *fit = QSize(int(w), int(h));
    if (w > box.width() || h > box.height())
        *fit = fit->scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    d.info.scale_denom = 8;
    for (unsigned n = 1; n <= 8; ++n) {
        if ((w * n + 7) / 8 >= fit->width() && (h * n + 7) / 8 >= fit->height()) {
            d.info.scale_num = n;
            break;
        }
    }
    jpeg_calc_output_dimensions(&d.info);
    return true;
}

bool readInto(Decoder& d, unsigned char* bits, qsizetype bytesPerLine)
{
    if (setjmp(d.error.jump))
        return false;
    jpeg_start_decompress(&d.info);
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = bits + qsizetype(d.info.output_scanline) * bytesPerLine;
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

// Pictures the direct path does not take (four-colour JPEGs, or anything else the platform
// reads): decoded whole, then scaled.
QImage decodeWithReader(const QByteArray& body, QSize box)
{
    QBuffer device;
    QImageReader reader;
    if (!ImageFetcher::openJpeg(device, reader, body))
        return {};
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

} // namespace

QImage decodeJpegToFit(const QByteArray& body, QSize box)
{
    if (body.isEmpty() || !box.isValid() || box.isEmpty())
        return {};
    Decoder d{};
    if (!create(d))
        return {};
    QSize fit;
    bool gray = false;
    QImage out;
    bool direct = false;
    if (prepare(d, reinterpret_cast<const unsigned char*>(body.constData()),
                static_cast<unsigned long>(body.size()), box, &fit, &gray)) {
        direct = true;
        out = QImage(int(d.info.output_width), int(d.info.output_height),
                     gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        if (out.isNull() || !readInto(d, out.bits(), out.bytesPerLine()))
            out = QImage();
    }
    jpeg_destroy_decompress(&d.info);
    if (!direct)
        return decodeWithReader(body, box);
    // The DCT scaling lands up to twice the fit; the last step is a small smooth one.
    if (!out.isNull() && out.size() != fit)
        out = out.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out;
}

} // namespace talma
