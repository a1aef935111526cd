#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace talma::media {

// Where an image name from the database may be written inside a folder. A "/" inside the name
// makes a subfolder, as on the web server; a name that could reach outside the folder (a ".."
// segment, a leading "/", a "\", an empty or "." segment, a control character) has no place and
// gives nothing.
std::optional<QString> imageFilePath(const QString& folder, const QString& name);

} // namespace talma::media
