/*
 * Turns an image name into a path under a folder, refusing any name that could leave it.
 */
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
    // A trailing "/" or a "//" gives an empty segment and is refused too.
    for (const QString& segment : name.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
    }
    return folder + QLatin1Char('/') + name;
}

} // namespace talma::media
