#include "media/core/CdFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace talma::media {
namespace {

// Fills a folder with a file and a subfolder.
void fill(const QString& folder)
{
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    QFile f(folder + QStringLiteral("/sub/a.jpg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Trashing lands in a trash of this test's own (on the same disk, instead of the user's), also when
// the data folder that holds it does not exist yet; the working folder never receives a thing.
TEST(CdFolderTest, RecreatingEmptiesTheFolderByTrashOrByDeletion)
{
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    const QString oldWorkingFolder = QDir::currentPath();
    for (const bool dataFolderExists : {true, false}) {
        SCOPED_TRACE(dataFolderExists ? "data folder exists" : "no data folder yet");
        QTemporaryDir root;
        ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("cwd")));
        QDir::setCurrent(root.filePath(QStringLiteral("cwd")));
        if (dataFolderExists) {
            ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("data"))));
        }
        qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toUtf8());
        for (const Removal how : {Removal::ToTrash, Removal::Delete}) {
            const QString folder = root.filePath(QStringLiteral("TALMACD/images"));
            fill(folder);
            const Outcome o = recreateFolder(folder, how);
            EXPECT_TRUE(o.ok) << o.error.toStdString();
            EXPECT_TRUE(QFileInfo(folder).isDir());
            EXPECT_TRUE(QDir(folder).isEmpty());
        }
        // The trashed copy is where the desktop's trash keeps it; the deleted one is nowhere.
        EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("data/Trash/files/images/sub/a.jpg"))));
        EXPECT_EQ(QDir(root.filePath(QStringLiteral("data/Trash/files")))
                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                      .size(),
                  1);
        EXPECT_TRUE(QDir(root.filePath(QStringLiteral("cwd"))).isEmpty());
        QDir::setCurrent(oldWorkingFolder);
    }
    if (oldDataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldDataHome);
}

TEST(CdFolderTest, ALinkInPlaceOfTheFolderGoesWithoutWhatItPointsTo)
{
    QTemporaryDir root;
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    fill(elsewhere);
    const QString folder = root.filePath(QStringLiteral("images"));
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    const Outcome o = recreateFolder(folder, Removal::Delete);
    EXPECT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/sub/a.jpg")));
}

} // namespace
} // namespace talma::media
