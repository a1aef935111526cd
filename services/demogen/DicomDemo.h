#pragma once

// The demo study the stack's DICOM archive holds: six grey-scale instances that show what a
// viewer of originals has to get right (a 12-bit radiograph with its window, a MONOCHROME1 one,
// a CT slice with signed pixels and a rescale, one shown through a VOI LUT, one stored
// JPEG-lossless, and a small multi-frame CT whose frames the wheel walks). Each image row's file name is
// "<SOP Instance UID>.dcm"; the web folder's JPEG of the row is rendered from the same pixels with the
// header's window or LUT.

#include "DemoData.h"

#include <QByteArray>
#include <QString>

namespace talma::demogen {

inline constexpr int kDicomCases = 6;
enum class DicomCase { Radiograph12Bit, Monochrome1, CtSigned, VoiLut, JpegLossless, MultiFrame };

// UIDs under the demo's own root (a "2.25" UUID-derived root, fixed so every run agrees).
QString dicomStudyUid();
QString dicomSeriesUid(DicomCase c);
QString dicomInstanceUid(DicomCase c);

// The DICOM file of one case, as a Part 10 file; empty on failure with `error` set.
QByteArray dicomDemoFile(DicomCase c, const Study& study, std::uint64_t seed, QString* error);

} // namespace talma::demogen
