#pragma once

// The files the study web server serves for the demo set: every image name as a hard
// link to one of a few rendered pictures, plus the fixed files the workstation fetches.

#include "DemoData.h"

#include <QString>

namespace talma::demogen {

struct WebFolderStats {
    int pictures = 0;  // distinct pictures rendered
    qint64 links = 0;  // image names created (full size and thumbnail)
    QString error;
};

WebFolderStats writeWebFolder(const QString &root, const DemoSet &set, std::uint64_t seed);

} // namespace talma::demogen
