#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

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

// A name fit to be asked for below "dicom/": one that cannot climb out of the folder (a ".."
// segment), start at the server's root (a leading "/") or mean a folder on one server and part
// of a name on another (a backslash). Subfolders ("a/b.jpg") are fine.
inline bool isServableName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    const QStringList segments = name.split(QLatin1Char('/'));
    return !segments.contains(QLatin1String(".."));
}

// A relative file path in the encoded form of a URL path: every character of a segment that a
// path does not take as such ("?", "#", "%", blanks, anything beyond ASCII ...) is
// percent-encoded, while "/" stays the separator between segments.
inline QByteArray encodedFilePath(const QString& path)
{
    QByteArray out;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out += '/';
        out += QUrl::toPercentEncoding(segments[i]);
    }
    return out;
}

inline QString fullImagePath(const QString& jpeg)
{
    return QStringLiteral("dicom/") + jpeg;
}
inline QString thumbnailPath(const QString& jpeg)
{
    return QStringLiteral("dicom/_") + jpeg;
}

// The one way to the address of a study's picture: the full-size image J, or its "_" thumbnail,
// below "dicom/" under the web server's base. Nothing for a name that isServableName refuses;
// every other name is percent-encoded segment by segment, so "?", "#", "%", blanks and letters
// beyond ASCII stay part of the name.
inline std::optional<QByteArray> pictureUrl(const QUrl& base, const QString& jpeg, bool thumbnail = false)
{
    if (!isServableName(jpeg))
        return std::nullopt;
    QByteArray url = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded();
    if (!url.endsWith('/'))
        url += '/';
    return url + encodedFilePath(thumbnail ? thumbnailPath(jpeg) : fullImagePath(jpeg));
}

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
