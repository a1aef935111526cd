#pragma once

#include <QString>

namespace talma::images {

// The JPEG name J of a worklist row's file name: every ".dcm" becomes ".jpg", letter case kept,
// so a capital ".DCM" stays as it is.
inline QString jpegName(const QString& filename)
{
    QString j = filename;
    return j.replace(QLatin1String(".dcm"), QLatin1String(".jpg"));
}

// The image record is found by the stored name, the reverse turn.
inline QString storedName(const QString& jpeg)
{
    QString f = jpeg;
    return f.replace(QLatin1String(".jpg"), QLatin1String(".dcm"));
}

inline QString fullImagePath(const QString& jpeg) { return QStringLiteral("dicom/") + jpeg; }
inline QString thumbnailPath(const QString& jpeg) { return QStringLiteral("dicom/_") + jpeg; }

// The caption under a thumbnail cell: "_" + J with every ".jpg" turned into ".xyz".
inline QString thumbnailCaption(const QString& jpeg)
{
    QString c = QStringLiteral("_") + jpeg;
    return c.replace(QLatin1String(".jpg"), QLatin1String(".xyz"));
}

// Back from a caption to J: ".xyz" to ".jpg", then only the one leading underscore goes.
inline QString jpegFromCaption(const QString& caption)
{
    QString j = caption;
    j.replace(QLatin1String(".xyz"), QLatin1String(".jpg"));
    if (j.startsWith(QLatin1Char('_')))
        j.remove(0, 1);
    return j;
}

} // namespace talma::images
