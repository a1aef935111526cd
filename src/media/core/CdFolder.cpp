#include "media/core/CdFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>

#include <optional>

namespace talma::media {

QString desktopFolder(QString* error)
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        desktop = QDir::home().filePath(QStringLiteral("Desktop"));
    if (!QDir().mkpath(desktop)) {
        if (error)
            *error =
                QObject::tr("The desktop folder %1 cannot be created").arg(QDir::toNativeSeparators(desktop));
        return {};
    }
    return QDir::cleanPath(desktop);
}

namespace {

// The desktop's trash is kept in the user's data folder. Qt moves a folder it cannot place in a
// trash into the process's working folder instead (files/ and info/ there), so that folder must
// exist before anything is trashed; when it cannot be made, the folder is deleted instead.
bool trashAvailable()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::isAbsolutePath(data) && QDir().mkpath(data);
}

} // namespace

QString cdFolderIn(const QString& desktop)
{
    return desktop + QStringLiteral("/TALMACD");
}

Outcome removeTree(const QString& path, Removal how)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return Outcome::success();
    // A link is removed as a link: what it points to is not ours.
    if (info.isSymLink() || !info.isDir()) {
        if (!QFile::remove(path))
            return Outcome::failure(QObject::tr("%1 cannot be removed").arg(QDir::toNativeSeparators(path)));
        return Outcome::success();
    }
    bool gone = false;
    if (how == Removal::ToTrash && trashAvailable())
        gone = QFile::moveToTrash(path);
    if (!gone)
        QDir(path).removeRecursively();
    if (QFileInfo::exists(path))
        return Outcome::failure(
            QObject::tr("The folder %1 cannot be removed").arg(QDir::toNativeSeparators(path)));
    return Outcome::success();
}

Outcome recreateFolder(const QString& path, Removal how)
{
    const Outcome removed = removeTree(path, how);
    if (!removed.ok)
        return removed;
    return ensureFolder(path);
}

namespace {

Outcome makeFolder(const QString& path, std::optional<QFile::Permissions> permissions)
{
    const QFileInfo info(path);
    if (info.isDir())
        return Outcome::success();
    const bool made = !info.exists() && (permissions ? QDir().mkdir(path, *permissions) : QDir().mkdir(path));
    if (!made)
        return Outcome::failure(
            QObject::tr("The folder %1 cannot be created").arg(QDir::toNativeSeparators(path)));
    return Outcome::success();
}

} // namespace

Outcome ensureFolder(const QString& path)
{
    return makeFolder(path, std::nullopt);
}

Outcome ensurePrivateFolder(const QString& path)
{
    return makeFolder(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace talma::media
