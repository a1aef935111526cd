#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace talma {

// How the image fetcher turns fetched bytes into pictures (on its own thread). A null picture
// means the bytes were not a picture it takes.

// A full-size JPEG as it is. Decodes into `reuse` when that has the picture's size and format
// and nobody else holds it, and leaves the result shared in `reuse` for the next call.
QImage decodeJpeg(const QByteArray& body, QImage& reuse);
// A thumbnail in whatever format the bytes turn out to be, scaled down into `box`.
QImage decodeThumbnail(const QByteArray& body, QSize box);
// A JPEG larger than `box` decoded straight at the size that fits it, aspect kept, so the decoder
// skips the detail that would be thrown away; a smaller one as it is. Safe on any thread.
QImage decodeJpegToFit(const QByteArray& body, QSize box);

} // namespace talma
