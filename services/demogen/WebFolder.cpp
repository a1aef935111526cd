/*
 * Builds the web folder that serves the demo set. Each distinct picture of the non-DICOM studies
 * is rendered once, in parallel, into a hidden master folder as a full-size JPEG and a thumbnail.
 * Every image name of those studies then becomes a hard link, or a copy, to its master, and the
 * thumbnail name is the same name with a leading underscore. DICOM studies instead get each file
 * generated, decoded and rendered on its own. Next come the oversized-declaring JPEG and the fixed
 * files. The first failure stops the run, leaving its message in the returned stats together with
 * the counts reached so far.
 */
#include "WebFolder.h"

#include "DicomDemo.h"
#include "Pictures.h"

#include "dicom/core/DicomPicture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace talma::demogen {

namespace {

// Pictures with the same body part and variant share one master file; the thumbnail inserts
// "-thumb" before ".jpg".
QString masterPath(const QString& root, int picture, bool thumb)
{
    return root + QStringLiteral("/.demo-pictures/") + bodyPartName(pictureBodyPart(picture)) +
           QStringLiteral("-%1%2.jpg")
               .arg(pictureVariant(picture))
               .arg(thumb ? QStringLiteral("-thumb") : QString());
}

// QSaveFile replaces the target only on commit, so a failed write leaves no truncated file behind.
// The error pointer must not be null.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

// Hard links keep thousands of image names cheap; a copy is the fallback where the
// file system refuses links.
bool linkOrCopy(const QString& from, const QString& to, QString* error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    // A name left over from an earlier run makes link fail with EEXIST; unlinking it and linking
    // again replaces it.
    if (::link(src.constData(), dst.constData()) == 0)
        return true;
    if (errno == EEXIST) {
        ::unlink(dst.constData());
        if (::link(src.constData(), dst.constData()) == 0)
            return true;
    }
    // QFile::copy does not overwrite an existing file, so any leftover target is removed first.
    QFile::remove(to);
    if (QFile::copy(from, to))
        return true;
    *error = QStringLiteral("cannot create %1: %2").arg(to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

// Encodes a 16 by 16 gray JPEG and patches the width and height in its baseline frame header. The
// walk starts at offset 2, just past the start-of-image marker. Each segment is 0xff, a marker
// byte, and a big-endian length that counts its own two bytes, so the next segment begins 2 +
// length further on. The loop condition keeps offsets up to at + 8 inside the buffer. An empty
// result means the header was not found, and writeWebFolder reports that as an error.
QByteArray jpegDeclaring(int width, int height)
{
    QImage tiny(16, 16, QImage::Format_Grayscale8);
    tiny.fill(128);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "JPG", 50);
    // Walk the marker segments to the baseline frame header (SOF0): precision, height, width.
    for (qsizetype at = 2; at + 9 < bytes.size();) {
        if (quint8(bytes[at]) != 0xff)
            break;
        const quint8 marker = quint8(bytes[at + 1]);
        const int length = (quint8(bytes[at + 2]) << 8) | quint8(bytes[at + 3]);
        if (marker == 0xc0) {
            // Byte at + 4 is the sample precision, so height and width follow as big-endian pairs;
            // for example, 60000 = 0xEA60 is stored as 0xEA, 0x60.
            bytes[at + 5] = char(height >> 8);
            bytes[at + 6] = char(height & 0xff);
            bytes[at + 7] = char(width >> 8);
            bytes[at + 8] = char(width & 0xff);
            return bytes;
        }
        at += 2 + length;
    }
    return {};
}

// The DICOM study's rows: each case's file, and its JPEGs rendered from the decoded pixels with the
// header's window or LUT, as a viewer of the original shows it first.
bool writeDicomStudy(const QString& root, const Study& s, std::uint64_t seed, const QString& dicomDir,
                     WebFolderStats* stats)
{
    // Without dicomDir, the DICOM files are only rendered to JPEGs and are not kept.
    if (!dicomDir.isEmpty() && !QDir().mkpath(dicomDir)) {
        stats->error = QStringLiteral("cannot create ") + dicomDir;
        return false;
    }
    for (int i = 0; i < s.filenames.size(); ++i) {
        // An empty file counts as failure; stats->error is passed in so the callee can state the
        // reason.
        const QByteArray file = dicomDemoFile(DicomCase(s.pictures[i]), s, seed, &stats->error);
        if (file.isEmpty())
            return false;
        if (!dicomDir.isEmpty() &&
            !writeFile(dicomDir + QLatin1Char('/') + s.filenames[i], file, &stats->error))
            return false;
        const dicom::DecodeOutcome decoded = dicom::decode(file);
        const QImage shown = dicom::renderDefault(decoded.picture, 0);
        const QString j = root + QStringLiteral("/dicom/") + jpegName(s.filenames[i]);
        const QString thumb = root + QStringLiteral("/dicom/_") + jpegName(s.filenames[i]);
        // These JPEGs are real files, not links, but they are counted in links as two image names
        // like the others.
        if (shown.isNull() || !shown.save(j, "JPG", 90) || !thumbnailOf(shown).save(thumb, "JPG", 85)) {
            stats->error =
                QStringLiteral("cannot render DICOM case %1: %2").arg(s.pictures[i]).arg(decoded.error);
            return false;
        }
        stats->links += 2;
    }
    return true;
}

WebFolderStats writeWebFolder(const QString& root, const DemoSet& set, std::uint64_t seed,
                              const QString& dicomDir)
{
    WebFolderStats stats;
    QDir dir;
    if (!dir.mkpath(root + QStringLiteral("/dicom")) ||
        !dir.mkpath(root + QStringLiteral("/.demo-pictures"))) {
        stats.error = QStringLiteral("cannot create folders under ") + root;
        return stats;
    }

    // The set removes duplicate pictures, and sorting fixes the slot order, so the error reported
    // below is always the one for the lowest failing picture.
    QSet<int> used;
    for (const Study& s : set.studies)
        for (int p : s.pictures)
            if (!s.dicom)
                used.insert(p);
    QList<int> pictures = used.values();
    std::sort(pictures.begin(), pictures.end());

    // Rendering dominates the run time; spread it over the cores.
    QStringList errors(pictures.size());
    QList<int> indexes;
    for (int i = 0; i < pictures.size(); ++i)
        indexes << i;
    QtConcurrent::blockingMap(indexes, [&](int slot) {
        const int pic = pictures[slot];
        // Every picture uses the same seed, so a master depends only on the seed, the body part
        // and the variant.
        const QImage full = renderRadiograph(pictureBodyPart(pic), pictureVariant(pic), seed);
        if (!full.save(masterPath(root, pic, false), "JPG", 85) ||
            !thumbnailOf(full).save(masterPath(root, pic, true), "JPG", 85))
            errors[slot] = QStringLiteral("cannot write picture ") + masterPath(root, pic, false);
    });
    for (const QString& e : errors) {
        if (!e.isEmpty()) {
            stats.error = e;
            return stats;
        }
    }
    stats.pictures = int(pictures.size());

    const QString dicom = root + QStringLiteral("/dicom/");
    for (const Study& s : set.studies) {
        if (s.dicom) {
            if (!writeDicomStudy(root, s, seed, dicomDir, &stats))
                return stats;
            continue;
        }
        for (int i = 0; i < s.filenames.size(); ++i) {
            const QString j = jpegName(s.filenames[i]);
            if (!linkOrCopy(masterPath(root, s.pictures[i], false), dicom + j, &stats.error) ||
                !linkOrCopy(masterPath(root, s.pictures[i], true), dicom + QLatin1Char('_') + j,
                            &stats.error))
                return stats;
            stats.links += 2;
        }
    }

    // 60000 still fits the two-byte size fields of the frame header.
    const QByteArray oversized = jpegDeclaring(60000, 60000);
    const QString oversizedName = QString::fromLatin1(kOversizedJpegName);
    if (oversized.isEmpty()) {
        stats.error = QStringLiteral("cannot build ") + oversizedName;
        return stats;
    }
    if (!writeFile(dicom + oversizedName, oversized, &stats.error) ||
        !writeFile(dicom + QLatin1Char('_') + oversizedName, oversized, &stats.error))
        return stats;

    // Files the workstation downloads by fixed name; the two database files are written apart.
    struct Fixed
    {
        const char* name;
        QByteArray content;
    };
    const QVector<Fixed> fixed = {
        {"talmaviewer.inf", QByteArray("[update]\nversion=42\nurl=http://127.0.0.1:8088/xray/\n")},
        {"Pellview.exe", QByteArray("TALMA demo stand-in for the CD viewer program\n")},
        {"autorun.exe", QByteArray("TALMA demo stand-in for the CD autostart program\n")},
        {"autorun.inf",
         QByteArray("[autorun]\r\nopen=Pellview.exe\r\nicon=Pellview.exe\r\nlabel=TALMA CD\r\n")},
    };
    // Each fixed file is written at the root of the web folder, not under dicom.
    for (const Fixed& f : fixed) {
        const QString path = root + QLatin1Char('/') + QString::fromLatin1(f.name);
        if (!writeFile(path, f.content, &stats.error))
            return stats;
    }
    return stats;
}

} // namespace talma::demogen
