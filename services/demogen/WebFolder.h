#pragma once

// The files the study web server serves for the demo set: every image name as a hard
// link to one of a few rendered pictures, plus the fixed files the workstation fetches.
//
// Besides the demo set's images, "dicom/oversized-60000x60000.jpg" (and its "_" thumbnail
// name) is a JPEG of a few hundred bytes whose header declares 60000 x 60000 pixels: what
// a hostile or broken server could send to make a client allocate gigabytes.

#include "DemoData.h"

#include <QString>

namespace talma::demogen {

struct WebFolderStats
{
    int pictures = 0; // distinct pictures rendered
    qint64 links = 0; // image names created (full size and thumbnail)
    QString error;
};

inline constexpr char kOversizedJpegName[] = "oversized-60000x60000.jpg";

// A small valid JPEG with its frame header rewritten to declare width x height.
QByteArray jpegDeclaring(int width, int height);

// With `dicomDir`, the DICOM demo study's files go there too, named as its rows.
WebFolderStats writeWebFolder(const QString& root, const DemoSet& set, std::uint64_t seed,
                              const QString& dicomDir = {});

} // namespace talma::demogen
