/*
 * Decodes a grey-scale DICOM instance held in memory into a Picture of sign-extended stored
 * values, and renders any frame of it to an 8-bit grey image. decode reads the data set through
 * the toolkit, checks the pixel description and size bounds, has compressed pixel data
 * decompressed, then copies each pixel word into Picture::stored and records the value range,
 * rescale, header windows and VOI LUT. Each render builds one lookup table over the stored range
 * minStored..maxStored through tableOf, so the window or LUT is evaluated once per distinct stored
 * value rather than once per pixel. apply then looks up every pixel of one frame in that table.
 */
#include "dicom/core/DicomPicture.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace talma::dicom {

namespace {

// Runs its body once per process, whichever thread gets here first. decode calls it before every
// read, so the JPEG, JPEG-LS and RLE codecs are registered before the toolkit meets a compressed
// transfer syntax.
void registerDecoders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The toolkit's own log would go to the terminal; failures reach our callers as outcomes.
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
    });
}

QString text(const OFCondition& c)
{
    return QString::fromLatin1(c.text());
}

// Empty when the tag is absent or unreadable; padding blanks are trimmed, so a value such as
// "MONOCHROME2 " compares equal to its name.
QString stringOf(DcmItem* item, const DcmTagKey& tag)
{
    OFString s;
    if (item->findAndGetOFString(tag, s).good())
        return QString::fromLatin1(s.c_str()).trimmed();
    return {};
}

// The fallback covers a missing tag as well as one the toolkit cannot read as an unsigned 16-bit
// value.
std::uint16_t ushortOf(DcmItem* item, const DcmTagKey& tag, std::uint16_t fallback)
{
    Uint16 v = 0;
    return item->findAndGetUint16(tag, v).good() ? v : fallback;
}

// Collects every value of a multi-valued tag by asking for index 0, 1, 2 and so on until the
// toolkit refuses one; an absent tag gives an empty vector.
std::vector<double> doublesOf(DcmItem* item, const DcmTagKey& tag)
{
    std::vector<double> out;
    for (unsigned long i = 0;; ++i) {
        Float64 v = 0;
        if (item->findAndGetFloat64(tag, v, i).bad())
            break;
        out.push_back(v);
    }
    return out;
}

// Only the first item of the sequence is used. The descriptor's three words are entry count, first
// mapped value and bits per entry, and a count of 0 means 65536 entries. Gives nullopt when any
// descriptor word or the data is missing, the data holds fewer words than the count, or bits lies
// outside 1..16.
std::optional<VoiLut> voiLutOf(DcmItem* ds, bool signedData)
{
    DcmItem* item = nullptr;
    if (ds->findAndGetSequenceItem(DCM_VOILUTSequence, item, 0).bad() || !item)
        return std::nullopt;
    Uint16 entries = 0, first = 0, bits = 0;
    if (item->findAndGetUint16(DCM_LUTDescriptor, entries, 0).bad() ||
        item->findAndGetUint16(DCM_LUTDescriptor, first, 1).bad() ||
        item->findAndGetUint16(DCM_LUTDescriptor, bits, 2).bad())
        return std::nullopt;
    const unsigned long count = entries == 0 ? 65536ul : entries;
    const Uint16* data = nullptr;
    unsigned long have = 0;
    if (item->findAndGetUint16Array(DCM_LUTData, data, &have).bad() || !data || have < count || bits < 1 ||
        bits > 16)
        return std::nullopt;
    VoiLut lut;
    // With signed pixels the first mapped value is signed too: descriptor word 65436 becomes -100.
    lut.first = signedData ? int(std::int16_t(first)) : int(first);
    lut.bits = bits;
    lut.entries.assign(data, data + count);
    return lut;
}

// Rounds to nearest, then clamps: 255.6 gives 255 and -3.2 gives 0.
std::uint8_t clampByte(double v)
{
    return std::uint8_t(std::clamp(std::lround(v), 0l, 255l));
}

// The 8-bit output for every stored value from minStored to maxStored.
template <typename F> std::vector<std::uint8_t> tableOf(const Picture& p, F outputOf)
{
    // One entry per stored value of the closed range, indexed by s - minStored: minStored -1024
    // and maxStored 3071 give 4096 entries.
    std::vector<std::uint8_t> table(std::size_t(p.maxStored - p.minStored) + 1);
    for (std::int32_t s = p.minStored; s <= p.maxStored; ++s) {
        int y = outputOf(p.modalityValue(s));
        // Inversion comes after the mapping, so the window or LUT still works on modality values
        // and only the shown grey flips.
        if (p.monochrome1)
            y = 255 - y;
        table[std::size_t(s - p.minStored)] = std::uint8_t(y);
    }
    return table;
}

// Gives a null image for a null picture, a frame out of range, or a QImage that cannot be
// allocated. For a Picture from decode each stored value lies in minStored..maxStored, so the
// table index stays in bounds.
QImage apply(const Picture& p, int frame, const std::vector<std::uint8_t>& table)
{
    if (p.isNull() || frame < 0 || frame >= p.frames)
        return {};
    QImage out(p.width, p.height, QImage::Format_Grayscale8);
    if (out.isNull())
        return {};
    // Frames lie one after another, so frame f starts f·width·height values in; the product is
    // taken in 64 bits.
    const std::int32_t* src = p.stored.data() + qint64(frame) * p.width * p.height;
    for (int y = 0; y < p.height; ++y) {
        // Rows go through scanLine because a QImage row can be padded beyond width bytes.
        uchar* line = out.scanLine(y);
        for (int x = 0; x < p.width; ++x)
            line[x] = table[std::size_t(*src++ - p.minStored)];
    }
    return out;
}

} // namespace

std::optional<double> Picture::valueAt(int x, int y, int frame) const
{
    if (isNull() || x < 0 || y < 0 || x >= width || y >= height || frame < 0 || frame >= frames)
        return std::nullopt;
    // The index is (frame·height + y)·width + x: in a 512×512 picture, frame 2 at (10, 3) gives
    // (1027)·512 + 10 = 525834.
    return modalityValue(stored[std::size_t((qint64(frame) * height + y) * width + x)]);
}

double Picture::minValue() const
{
    // With a negative slope the highest stored value gives the lowest modality value, so both ends
    // are compared.
    return std::min(modalityValue(minStored), modalityValue(maxStored));
}

double Picture::maxValue() const
{
    return std::max(modalityValue(minStored), modalityValue(maxStored));
}

Window Picture::defaultWindow() const
{
    if (!headerWindows.empty())
        return headerWindows.front();
    // The full range: its lowest value black, its highest white.
    const double lo = minValue(), hi = maxValue();
    // Chosen so the linear window maps lo to 0 and hi to 255: lo -1024 and hi 3071 give center
    // 1024 and width 4096.
    return Window{(lo + hi + 1) / 2, std::max(1.0, hi - lo + 1)};
}

// Values at or below c - 0.5 - (w - 1)/2 give 0, values above c - 0.5 + (w - 1)/2 give 255, and
// between them the output rises linearly. With width 1 the two bounds meet, so each value is 0 or
// 255 and the division is never reached. Center 40, width 400: -160 and below give 0, above 239
// give 255, and 40 gives 128.
int windowLevel(double x, const Window& w)
{
    const double c = w.center, width = std::max(1.0, w.width);
    if (x <= c - 0.5 - (width - 1) / 2)
        return 0;
    if (x > c - 0.5 + (width - 1) / 2)
        return 255;
    return clampByte(((x - (c - 0.5)) / (width - 1) + 0.5) * 255.0);
}

QImage renderWindow(const Picture& p, int frame, const Window& window)
{
    if (p.isNull())
        return {};
    return apply(p, frame, tableOf(p, [&](double v) { return windowLevel(v, window); }));
}

// Each modality value is floored, offset by the LUT's first mapped value and clamped to the table;
// the entry is then scaled from its bits to 0..255, so with 12 bits entry 4095 gives 255 and entry
// 2048 gives 128.
QImage renderVoiLut(const Picture& p, int frame)
{
    if (!p.voiLut)
        return renderWindow(p, frame, p.defaultWindow());
    const VoiLut& lut = *p.voiLut;
    const double top = double((1u << lut.bits) - 1);
    const auto last = qint64(lut.entries.size()) - 1;
    return apply(p, frame, tableOf(p, [&](double v) {
                     const qint64 i = std::clamp(qint64(std::floor(v)) - lut.first, qint64(0), last);
                     return int(clampByte(lut.entries[std::size_t(i)] * 255.0 / top));
                 }));
}

QImage renderDefault(const Picture& p, int frame)
{
    // Header windows take precedence; the VOI LUT is used only when there are none.
    if (p.headerWindows.empty() && p.voiLut)
        return renderVoiLut(p, frame);
    return renderWindow(p, frame, p.defaultWindow());
}

DecodeOutcome decode(const QByteArray& bytes)
{
    registerDecoders();
    DecodeOutcome out;
    if (bytes.isEmpty()) {
        out.error = QStringLiteral("no data");
        return out;
    }
    // setEos marks the buffer as the whole input, so the reader treats its end as the end of the
    // data.
    DcmInputBufferStream in;
    in.setBuffer(bytes.constData(), offile_off_t(bytes.size()));
    in.setEos();
    DcmFileFormat file;
    file.transferInit();
    OFCondition c = file.read(in);
    file.transferEnd();
    if (c.bad()) {
        out.error = text(c);
        return out;
    }
    DcmDataset* ds = file.getDataset();
    if (!ds || !ds->tagExists(DCM_PixelData)) {
        out.error = QStringLiteral("no pixel data");
        return out;
    }

    Picture& p = out.picture;
    // Missing tags take defaults: one sample, BitsStored equal to BitsAllocated, HighBit one below
    // BitsStored, so a header giving only BitsAllocated 16 reads as 16 stored bits with high bit
    // 15.
    const int samples = ushortOf(ds, DCM_SamplesPerPixel, 1);
    const QString photometric = stringOf(ds, DCM_PhotometricInterpretation);
    const int allocated = ushortOf(ds, DCM_BitsAllocated, 0);
    p.bitsStored = ushortOf(ds, DCM_BitsStored, std::uint16_t(allocated));
    const int highBit = ushortOf(ds, DCM_HighBit, std::uint16_t(p.bitsStored - 1));
    p.isSigned = ushortOf(ds, DCM_PixelRepresentation, 0) == 1;
    p.width = ushortOf(ds, DCM_Columns, 0);
    p.height = ushortOf(ds, DCM_Rows, 0);
    const QString frames = stringOf(ds, DCM_NumberOfFrames);
    p.frames = frames.isEmpty() ? 1 : frames.toInt();
    p.monochrome1 = photometric == QLatin1String("MONOCHROME1");
    // Passes only single-sample MONOCHROME1 or MONOCHROME2 with 8 or 16 allocated bits, whose
    // stored bits fit inside the word under highBit: allocated 16, stored 12, high bit 11 passes;
    // high bit 16 does not.
    if (samples != 1 || (!p.monochrome1 && photometric != QLatin1String("MONOCHROME2")) ||
        (allocated != 8 && allocated != 16) || p.bitsStored < 1 || p.bitsStored > allocated ||
        highBit < p.bitsStored - 1 || highBit >= allocated) {
        out.status = DecodeStatus::Unsupported;
        out.error = QStringLiteral("not grey-scale data of 8 or 16 bits (%1, %2 bits)")
                        .arg(photometric)
                        .arg(allocated);
        return out;
    }
    // Taken in 64 bits because width and height can each reach 65535; the bounds are checked
    // before anything is allocated.
    const qint64 framePixels = qint64(p.width) * p.height;
    if (p.width < 1 || p.height < 1 || p.frames < 1 || framePixels > kMaxFramePixels ||
        framePixels * p.frames > kMaxTotalPixels) {
        out.status = DecodeStatus::Unsupported;
        out.error = QStringLiteral("picture size out of bounds");
        return out;
    }

    // Compressed pixel data is decompressed in place; uncompressed data stays as it is.
    c = ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    // Besides a good condition, canWriteXfer requires that the data set can now be written
    // uncompressed.
    if (c.bad() || !ds->canWriteXfer(EXS_LittleEndianExplicit)) {
        out.status = DecodeStatus::Corrupt;
        out.error = c.bad() ? text(c) : QStringLiteral("cannot decompress the pixel data");
        return out;
    }

    const qint64 count = framePixels * p.frames;
    // Stored bits end at highBit, so shift drops the bits below them: stored 12 with high bit 11
    // gives shift 0 and mask 0x0fff, and with high bit 15 gives shift 4.
    const int shift = highBit + 1 - p.bitsStored;
    const std::uint32_t mask = p.bitsStored >= 32 ? 0xffffffffu : ((1u << p.bitsStored) - 1);
    const std::uint32_t signBit = 1u << (p.bitsStored - 1);
    auto valueOf = [&](std::uint32_t raw) {
        const std::uint32_t v = (raw >> shift) & mask;
        // A set top bit means negative: with 12 bits, 0x0fff becomes 4095 - 4095 - 1 = -1 and
        // 0x0800 becomes -2048.
        if (p.isSigned && (v & signBit))
            return std::int32_t(v) - std::int32_t(mask) - 1;
        return std::int32_t(v);
    };
    // An allocation failure here is returned as Unsupported instead of leaving decode as an
    // exception.
    try {
        p.stored.resize(std::size_t(count));
    } catch (const std::bad_alloc&) {
        out.status = DecodeStatus::Unsupported;
        out.error = QStringLiteral("out of memory for the pixels");
        p.stored.clear();
        return out;
    }
    // The pixel words as the data set holds them (16 or 8 bits allocated), each as its stored value.
    const auto copyStored = [&](const auto* px, unsigned long have) {
        // Fails when the toolkit gave no array or it holds fewer words than width·height·frames;
        // surplus words are ignored.
        if (c.bad() || !px || qint64(have) < count)
            return false;
        for (qint64 i = 0; i < count; ++i)
            p.stored[std::size_t(i)] = valueOf(px[i]);
        return true;
    };
    bool copied = false;
    if (allocated == 16) {
        const Uint16* px = nullptr;
        unsigned long have = 0;
        c = ds->findAndGetUint16Array(DCM_PixelData, px, &have);
        copied = copyStored(px, have);
    } else {
        const Uint8* px = nullptr;
        unsigned long have = 0;
        c = ds->findAndGetUint8Array(DCM_PixelData, px, &have);
        copied = copyStored(px, have);
    }
    // stored is emptied so the returned Picture reports isNull.
    if (!copied) {
        out.status = DecodeStatus::Corrupt;
        out.error = c.bad() ? text(c) : QStringLiteral("pixel data shorter than its size");
        p.stored.clear();
        return out;
    }
    // Taken over all frames together; the render tables, minValue and maxValue depend on this
    // range.
    const auto [lo, hi] = std::minmax_element(p.stored.begin(), p.stored.end());
    p.minStored = *lo;
    p.maxStored = *hi;

    const std::vector<double> slope = doublesOf(ds, DCM_RescaleSlope);
    const std::vector<double> intercept = doublesOf(ds, DCM_RescaleIntercept);
    // A slope of 0 is ignored and stays 1, since it would give every pixel one value.
    if (!slope.empty() && slope.front() != 0)
        p.slope = slope.front();
    if (!intercept.empty())
        p.intercept = intercept.front();
    const std::vector<double> centers = doublesOf(ds, DCM_WindowCenter);
    const std::vector<double> widths = doublesOf(ds, DCM_WindowWidth);
    // Centers and widths pair by position; a value without a partner is dropped, as is a pair
    // whose width is below 1.
    for (std::size_t i = 0; i < std::min(centers.size(), widths.size()); ++i) {
        const Window w{centers[i], widths[i]};
        if (w.valid())
            p.headerWindows.push_back(w);
    }
    p.voiLut = voiLutOf(ds, p.isSigned);
    p.modality = stringOf(ds, DCM_Modality);
    p.sopInstanceUid = stringOf(ds, DCM_SOPInstanceUID);
    out.status = DecodeStatus::Ok;
    return out;
}

} // namespace talma::dicom
