#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

namespace talma::report {

// What a PDF image object needs to know of a JPEG: read from its frame header.
struct JpegInfo
{
    int width = 0;
    int height = 0;
    int components = 0;
    // Gray and colour JPEGs go into a PDF as they are; others (CMYK) are left to the painter.
    bool embeddable() const { return width > 0 && height > 0 && (components == 1 || components == 3); }
};
JpegInfo jpegInfo(const QByteArray& jpeg);

// Stand-in pictures are one pixel high and as wide as their marker, from this width on.
constexpr int kFirstStandIn = 9001;
QImage standInImage(int marker);

// Replaces every stand-in image object of a PDF written by the painter with the JPEG of its
// marker, unchanged, and rewrites the cross-reference table. The painter draws a picture by
// mapping the unit square onto its target, so the swap keeps place and size.
bool embedJpegs(QByteArray& pdf, const QHash<int, QByteArray>& jpegs, QString* error);

} // namespace talma::report
