/*
 * Builds flat gray JPEG test pictures, measures how far two pictures differ, and polls the event
 * loop until a condition holds. WebFiles writes files under the web root's "dicom" folder with a
 * prefix unique to the process and tag, and records each path it writes. When it is destroyed it
 * deletes those files, removes emptied subfolders, and writes back any file it replaced.
 */
#include "common/Pictures.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace talma::test {

QImage grayPicture(int width, int height, int level)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(QColor(level, level, level));
    return image;
}

QByteArray jpegBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

int grayAtCentre(const QImage& image)
{
    if (image.isNull())
        return -1;
    // For the default 40×50 picture this samples pixel (20, 25), and qGray turns its colour into
    // one level.
    return qGray(image.pixel(image.width() / 2, image.height() / 2));
}

double meanGreyDiff(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8);
    // The sum is 64-bit because 4000×3000 pixels that are each 255 apart total about 3.06e9, past
    // a 32-bit int. Two 2×2 pictures, one all 0 and one all 10, give 40 / 4 = 10.
    qint64 diff = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
            diff += std::abs(x.constScanLine(r)[c] - y.constScanLine(r)[c]);
    return double(diff) / (qint64(x.width()) * x.height());
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // done is tried before the deadline, so a condition that already holds succeeds even with a
    // zero time-out. Each round runs events for up to 20 ms, then sleeps 2 ms.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Process 4242 with tag "feed" gets "wf4242_feed_", the shape picturesAskedSince recognises as
// some run's file.
WebFiles::WebFiles(const QString& tag)
    : m_prefix(QStringLiteral("wf%1_%2_").arg(QCoreApplication::applicationPid()).arg(tag))
{
    QDir().mkpath(webRoot() + QStringLiteral("/dicom"));
}

WebFiles::~WebFiles()
{
    const QString folder = QDir(webRoot() + QStringLiteral("/dicom")).absolutePath();
    for (const QString& f : m_written) {
        QFile::remove(f);
        const QString parent = QFileInfo(f).absolutePath();
        // Because the parent is compared with the absolute dicom path, the dicom folder itself
        // stays even when its last file goes.
        if (parent != folder)
            QDir().rmdir(parent); // a subfolder of a name, once empty
    }
    for (const auto& [path, bytes] : m_saved) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }
}

void WebFiles::write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath()); // names may hold a subfolder
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    m_written.append(path);
}

QByteArray WebFiles::putImage(const QString& filename, int level, bool thumbnail, int width, int height)
{
    QString j = filename;
    // Every ".dcm" is replaced, so "twice.dcm.dcm" becomes "twice.jpg.jpg", as the name table
    // expects.
    j.replace(QLatin1String(".dcm"), QLatin1String(".jpg"));
    const QString path = webRoot() + QStringLiteral("/dicom/") + j;
    const QByteArray bytes = jpegBytes(grayPicture(width, height, level));
    write(path, bytes);
    // The thumbnail's name is the whole stored name behind "_", subfolder included.
    if (thumbnail)
        write(webRoot() + QStringLiteral("/dicom/_") + j, jpegBytes(grayPicture(8, 10, level)));
    return bytes;
}

void WebFiles::putFile(const QString& name, const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, 95))
        ADD_FAILURE() << "cannot encode " << name.toStdString() << " as " << format;
    write(webRoot() + QStringLiteral("/dicom/") + name, bytes);
}

void WebFiles::replace(const QString& relative, const QByteArray& bytes)
{
    const QString path = webRoot() + QLatin1Char('/') + relative;
    QFile old(path);
    // The old contents are kept only when the file could be read; the destructor writes them back.
    if (old.open(QIODevice::ReadOnly))
        m_saved.append({path, old.readAll()});
    old.close();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

} // namespace talma::test
