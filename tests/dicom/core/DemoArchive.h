#pragma once

#include "dicom/core/DicomPicture.h"
#include "dicom/core/DicomWeb.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace talma::test {

// The stack's DICOM archive as the viewer's settings reach it.
dicom::ArchiveAccount archiveAccount();

// The file names of the DICOM demo study's image rows in the worklist, in row order (the demo's
// cases: 12-bit radiograph, MONOCHROME1, signed CT, VOI LUT, JPEG-lossless); empty with `error`
// set when the database cannot be read.
QStringList dicomDemoRows(QString* error);

// Runs the archive's start script with `action` (start, stop); false when it fails.
bool archiveService(const QString& action);

} // namespace talma::test
