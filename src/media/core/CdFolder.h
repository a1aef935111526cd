#pragma once

#include "media/core/Outcome.h"

#include <QString>

namespace talma::media {

// The user's desktop folder, created when it is missing. Empty, with *error, when there is none
// to be had.
QString desktopFolder(QString* error = nullptr);

// The patient CD folder inside a desktop folder.
QString cdFolderIn(const QString& desktop);

enum class Removal {
    ToTrash, // the desktop's trash where it has one, deleted otherwise
    Delete,
};

// Removes a folder with everything in it. A folder that is not there counts as removed; one that
// is still there afterwards is a failure, whatever the way of removal said.
Outcome removeTree(const QString& path, Removal how);

// Removes the folder when present and creates it anew and empty. A folder that cannot be removed
// or created is a failure: its old content must never pass for fresh content.
Outcome recreateFolder(const QString& path, Removal how);

// Creates one folder level when missing.
Outcome ensureFolder(const QString& path);
// The same, a folder created here being for its owner only; one already there is left as it is.
Outcome ensurePrivateFolder(const QString& path);

} // namespace talma::media
