#pragma once

// Radiograph-like grayscale pictures for the demo studies. Only a few dozen distinct
// pictures are drawn; every image name of the worklist is a hard link to one of them.

#include "DemoData.h"

#include <QByteArray>
#include <QImage>

namespace talma::demogen {

constexpr int kImageWidth = 2000;
constexpr int kImageHeight = 2500;
constexpr int kThumbWidth = 120;

// A full-size picture of the body part; variant and seed vary size, pose and noise.
QImage renderRadiograph(BodyPart part, int variant, std::uint64_t seed);

QImage thumbnailOf(const QImage& full);

// A handwritten-looking signature on white, as JPEG bytes.
QByteArray signatureJpeg(const QString& name, std::uint64_t seed);

} // namespace talma::demogen
