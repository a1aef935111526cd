#include "media/core/ImagePaths.h"

#include <QStringList>

namespace talma::media {

std::optional<QString> imageFilePath(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return std::nullopt;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    for (const QString& segment : name.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
    }
    return folder + QLatin1Char('/') + name;
}

QByteArray fullImageUrl(const QUrl& base, const QString& jpeg)
{
    QByteArray url = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded();
    if (!url.endsWith('/'))
        url += '/';
    url += "dicom/";
    const QStringList segments = jpeg.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            url += '/';
        url += QUrl::toPercentEncoding(segments[i]);
    }
    return url;
}

} // namespace talma::media
