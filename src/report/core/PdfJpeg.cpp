/*
 * Reads a JPEG's frame header and splices JPEG bytes unchanged into a PDF. standInImage makes a
 * white image one pixel high whose width is a marker. Once that image is drawn into a PDF,
 * embedJpegs finds each image object with that width and height 1 and replaces it with a DCTDecode
 * object built from jpegInfo. It then writes a new cross-reference table for the shifted offsets,
 * and needs a PDF whose table is a single subsection starting at object 0.
 */
#include "report/core/PdfJpeg.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace talma::report {

JpegInfo jpegInfo(const QByteArray& j)
{
    JpegInfo info;
    const auto byte = [&j](qsizetype i) { return static_cast<unsigned char>(j[i]); };
    // Without the FF D8 start-of-image marker the result stays all zero, which embeddable()
    // rejects.
    if (j.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return info;
    qsizetype i = 2;
    // Each segment is FF, a marker and a big-endian length that counts itself but not the marker,
    // so the next one starts at i + 2 + length.
    while (i + 4 <= j.size()) {
        if (byte(i) != 0xFF)
            return info;
        const unsigned char marker = byte(i + 1);
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        const int length = (byte(i + 2) << 8) | byte(i + 3);
        // C4, C8 and CC lie in the start-of-frame range but are not frames.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 10 > j.size())
                return info;
            // Frame layout after the length is precision, height, width, components; e.g. FF C0 00
            // 11 08 01 E0 02 80 03 gives height 480, width 640 and 3 components.
            info.height = (byte(i + 5) << 8) | byte(i + 6);
            info.width = (byte(i + 7) << 8) | byte(i + 8);
            info.components = byte(i + 9);
            return info;
        }
        i += 2 + length;
    }
    return info;
}

QImage standInImage(int marker)
{
    QImage image(marker, 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

namespace {

struct PdfObject
{
    int number = 0;
    qsizetype offset = 0;
    qsizetype end = 0;
};

bool fail(QString* error, const QString& why)
{
    *error = QObject::tr("The PDF could not be finished: %1").arg(why);
    return false;
}

} // namespace

bool embedJpegs(QByteArray& pdf, const QHash<int, QByteArray>& jpegs, QString* error)
{
    const qsizetype sx = pdf.lastIndexOf("startxref");
    if (sx < 0)
        return fail(error, QStringLiteral("no startxref"));
    // Skips the nine letters of startxref; e.g. "startxref\n48213\n%%EOF" gives 48213, while text
    // that is no number gives 0 and fails the next check.
    const qsizetype xref = pdf.mid(sx + 9, 32).trimmed().split('\n').value(0).trimmed().toLongLong();
    if (xref <= 0 || !pdf.mid(xref).startsWith("xref"))
        return fail(error, QStringLiteral("no cross-reference table"));
    const qsizetype trailer = pdf.indexOf("trailer", xref);
    if (trailer < 0)
        return fail(error, QStringLiteral("no trailer"));

    // One subsection "0 N", entries of 20 bytes each.
    qsizetype at = pdf.indexOf('\n', xref) + 1;
    const QList<QByteArray> head = pdf.mid(at, pdf.indexOf('\n', at) - at).trimmed().split(' ');
    if (head.size() != 2 || head[0] != "0")
        return fail(error, QStringLiteral("unexpected cross-reference table"));
    const int count = head[1].toInt();
    at = pdf.indexOf('\n', at) + 1;
    QList<PdfObject> objects;
    // Entries are 20 bytes: ten-digit offset, blank, generation, blank, n or f at index 17, then
    // two end-of-line bytes; only n entries become objects.
    for (int n = 0; n < count; ++n, at += 20) {
        const QByteArray entry = pdf.mid(at, 20);
        if (entry.size() < 18)
            return fail(error, QStringLiteral("short cross-reference table"));
        if (entry[17] == 'n')
            objects.append({n, entry.left(10).toLongLong(), 0});
    }
    // Sorted by offset, each object ends where the next begins and the last one where the old
    // table starts.
    std::sort(objects.begin(), objects.end(),
              [](const auto& a, const auto& b) { return a.offset < b.offset; });
    for (int i = 0; i < objects.size(); ++i)
        objects[i].end = i + 1 < objects.size() ? objects[i + 1].offset : xref;
    if (objects.isEmpty())
        return fail(error, QStringLiteral("no objects"));

    static const QRegularExpression standIn(
        QStringLiteral("/Subtype /Image\\s+/Width (\\d+)\\s+/Height 1\\s"));
    QByteArray out;
    out.reserve(pdf.size() + [&] {
        qsizetype n = 0;
        for (const QByteArray& j : jpegs)
            n += j.size();
        return n;
    }());
    out += pdf.left(objects.first().offset);
    QList<qsizetype> offsets(count, -1);
    int swapped = 0;
    for (const PdfObject& o : objects) {
        offsets[o.number] = out.size();
        const QByteArray body = pdf.mid(o.offset, o.end - o.offset);
        // Only the dictionary before "stream" is matched, so image data cannot match; objects
        // without a stream are copied as they are.
        const qsizetype dictEnd = body.indexOf("stream");
        const auto m =
            dictEnd > 0 ? standIn.match(QString::fromLatin1(body.left(dictEnd))) : QRegularExpressionMatch();
        const auto jpeg = m.hasMatch() ? jpegs.constFind(m.captured(1).toInt()) : jpegs.constEnd();
        if (jpeg == jpegs.constEnd()) {
            out += body;
            continue;
        }
        const JpegInfo info = jpegInfo(*jpeg);
        // The object keeps its number; one component gives DeviceGray, any other count DeviceRGB,
        // and /Length is the exact JPEG size.
        out += QByteArray::number(o.number) + " 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Width " +
               QByteArray::number(info.width) + "\n/Height " + QByteArray::number(info.height) +
               "\n/BitsPerComponent 8\n/ColorSpace " + (info.components == 1 ? "/DeviceGray" : "/DeviceRGB") +
               "\n/Filter /DCTDecode\n/Length " + QByteArray::number(jpeg->size()) + "\n>>\nstream\n";
        out += *jpeg;
        out += "\nendstream\nendobj\n";
        ++swapped;
    }
    // E.g. three JPEGs but only two markers found fails with "2 of 3 pictures found" and leaves
    // pdf unchanged.
    if (swapped != jpegs.size())
        return fail(error, QStringLiteral("%1 of %2 pictures found").arg(swapped).arg(jpegs.size()));

    const qsizetype newXref = out.size();
    // Count and numbering are unchanged, so the copied trailer's /Size and references still hold.
    out += "xref\n0 " + QByteArray::number(count) + "\n";
    for (int n = 0; n < count; ++n) {
        if (offsets[n] < 0)
            out += "0000000000 65535 f \n";
        else
            out += QByteArray::number(offsets[n]).rightJustified(10, '0') + " 00000 n \n";
    }
    out += pdf.mid(trailer, sx - trailer);
    out += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    pdf = std::move(out);
    return true;
}

} // namespace talma::report
