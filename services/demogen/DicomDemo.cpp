/*
 * Builds each demo DICOM case as a Part 10 file with DCMTK. dicomDemoFile fills the header that
 * all cases share: UIDs under kRoot, patient and study fields from the given Study, and 16-bit
 * words holding 12 stored bits. Each case then supplies its pixels and display tags, and the
 * dataset is written to a temporary file whose bytes are returned. Pixels come either from
 * renderRadiograph through radiograph12 or from the single synthetic CT slice of ctSliceHu. The
 * first call in a process registers the JPEG codecs and sets DCMTK logging to fatal only.
 */
#include "DicomDemo.h"

#include "Pictures.h"

#include <QFile>
#include <QTemporaryDir>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace talma::demogen {

namespace {

// Every UID of the demo extends this root, so study, series and instance UIDs come out the same on
// every run.
const char* const kRoot = "2.25.202612141803000000000000000000000001";

constexpr int kCtSize = 512;
constexpr int kMultiFrames = 3;

struct Pixels
{
    int width = 0;
    int height = 0;
    std::vector<Uint16> words; // stored values as written (two's complement for signed data)
};

// A 12-bit radiograph: the demo's 8-bit picture spread over 0..4095 with a fine ramp inside each
// 8-bit step, so the extra depth holds real detail the JPEG copy cannot show.
Pixels radiograph12(BodyPart part, int variant, std::uint64_t seed)
{
    const QImage g = renderRadiograph(part, variant, seed);
    Pixels p{g.width(), g.height(), {}};
    p.words.resize(std::size_t(p.width) * std::size_t(p.height));
    // Each 8-bit value v becomes v*16 plus a 0..15 ramp that steps every 7 columns and 5 rows. For
    // example, v=200 at x=14, y=10 gives 3200+4 = 3204, and v=255 tops out at 4095, so every word
    // fits BitsStored 12.
    for (int y = 0; y < p.height; ++y) {
        const uchar* line = g.constScanLine(y);
        for (int x = 0; x < p.width; ++x)
            p.words[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
                Uint16(line[x] * 16 + ((x / 7 + y / 5) & 15));
    }
    return p;
}

// A CT slice in HU: air around a body, lungs, soft tissue, a spine and ribs of bone.
std::vector<int> ctSliceHu()
{
    std::vector<int> hu(std::size_t(kCtSize) * kCtSize, -1000);
    auto inEllipse = [](double x, double y, double cx, double cy, double rx, double ry) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    };
    for (int y = 0; y < kCtSize; ++y) {
        for (int x = 0; x < kCtSize; ++x) {
            // The ellipses below are tested in order and each later match overwrites v. That is
            // how the marrow ends up inside the vertebral body and the heart and aorta end up over
            // whatever they overlap.
            int v = -1000;
            // Inside the outer body outline the texture term (x*7+y*13)%21-10 runs from -10 to 10,
            // so soft tissue lies between 30 and 50 HU.
            if (inEllipse(x, y, 256, 260, 220, 170))
                v = 40 + ((x * 7 + y * 13) % 21) - 10; // soft tissue with a little texture
            // The 15-pixel band between the outer and inner outlines becomes fat, replacing the
            // tissue value set just above.
            if (inEllipse(x, y, 256, 260, 220, 170) && !inEllipse(x, y, 256, 260, 205, 155))
                v = -100; // subcutaneous fat
            // (x+y)%40 adds 0..39, so lung values lie between -850 and -811 HU.
            if (inEllipse(x, y, 170, 250, 70, 110) || inEllipse(x, y, 342, 250, 70, 110))
                v = -850 + ((x + y) % 40); // lungs
            if (inEllipse(x, y, 256, 370, 28, 26))
                v = 700; // vertebral body
            if (inEllipse(x, y, 256, 370, 14, 12))
                v = 250; // its marrow
            if (inEllipse(x, y, 256, 210, 45, 40))
                v = 45; // heart
            if (inEllipse(x, y, 256, 160, 12, 12))
                v = 300; // contrast-filled aorta
            hu[std::size_t(y) * kCtSize + std::size_t(x)] = v;
        }
    }
    return hu;
}

void put(DcmItem* ds, const DcmTagKey& tag, const QString& value)
{
    // The value is converted to Latin-1 bytes, and by default putAndInsertString replaces any
    // value already stored under that tag.
    ds->putAndInsertString(tag, value.toLatin1().constData());
}

// The lookup table of the VOI LUT case: a soft S-curve over the 12-bit range, 12-bit output.
std::vector<Uint16> sCurve()
{
    std::vector<Uint16> lut(4096);
    for (int i = 0; i < 4096; ++i) {
        const double t = (i - 2000.0) / 500.0;
        // This is a logistic curve centred on input 2000. Input 2000 maps to 2048, input 0 maps to
        // 74 and input 4095 maps to 4034, so both ends are compressed and the middle is steepened.
        lut[std::size_t(i)] = Uint16(std::lround(4095.0 / (1.0 + std::exp(-t))));
    }
    return lut;
}

// The CT slice's stored values: signed, HU = stored / 2 - 20, with its soft-tissue and lung windows.
void putCtValues(DcmItem* ds)
{
    // PixelRepresentation 1 marks the words as signed. Slope 0.5 and intercept -20 turn a stored
    // value of -1960 into -980-20 = -1000 HU, which is air.
    ds->putAndInsertUint16(DCM_PixelRepresentation, 1);
    put(ds, DCM_RescaleSlope, QStringLiteral("0.5"));
    put(ds, DCM_RescaleIntercept, QStringLiteral("-20"));
    put(ds, DCM_RescaleType, QStringLiteral("HU"));
    // A backslash separates two windows: soft tissue (centre 40, width 400) and lung (centre -600,
    // width 1500).
    put(ds, DCM_WindowCenter, QStringLiteral("40\\-600"));
    put(ds, DCM_WindowWidth, QStringLiteral("400\\1500"));
}

} // namespace

QString dicomStudyUid()
{
    return QString::fromLatin1(kRoot) + QStringLiteral(".1");
}

// CtSigned and MultiFrame get root.2.2, and the four other cases get root.2.1.
QString dicomSeriesUid(DicomCase c)
{
    // The radiographs form one series, the CT pictures another.
    return QString::fromLatin1(kRoot) + (c == DicomCase::CtSigned || c == DicomCase::MultiFrame
                                             ? QStringLiteral(".2.2")
                                             : QStringLiteral(".2.1"));
}

QString dicomInstanceUid(DicomCase c)
{
    // N is the enum position plus one, so VoiLut (position 3) gives root.3.4. InstanceNumber below
    // uses the same N.
    return QString::fromLatin1(kRoot) + QStringLiteral(".3.%1").arg(int(c) + 1);
}

QByteArray dicomDemoFile(DicomCase c, const Study& study, std::uint64_t seed, QString* error)
{
    // This setup is process-wide. The codecs must be registered before chooseRepresentation can
    // encode the JPEG-lossless case, and call_once keeps concurrent callers from registering them
    // twice.
    static std::once_flag once;
    std::call_once(once, [] {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        DJEncoderRegistration::registerCodecs();
    });

    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    // MultiFrame counts as CT for modality, series number and signed storage, but it gets the
    // multi-frame secondary-capture SOP class instead of CT Image Storage.
    const bool multiFrame = c == DicomCase::MultiFrame;
    const bool ct = c == DicomCase::CtSigned || multiFrame;
    put(ds, DCM_SOPClassUID,
        QString::fromLatin1(multiFrame ? UID_MultiframeGrayscaleWordSecondaryCaptureImageStorage
                            : ct       ? UID_CTImageStorage
                                       : UID_DigitalXRayImageStorageForPresentation));
    put(ds, DCM_SOPInstanceUID, dicomInstanceUid(c));
    put(ds, DCM_StudyInstanceUID, dicomStudyUid());
    put(ds, DCM_SeriesInstanceUID, dicomSeriesUid(c));
    put(ds, DCM_PatientID, study.patientid);
    QString name = study.patientname;
    // DICOM person names separate components with '^', so "Last, First" becomes "Last^First".
    // replace edits the local copy only.
    put(ds, DCM_PatientName, name.replace(QStringLiteral(", "), QStringLiteral("^")));
    put(ds, DCM_StudyDate, study.date.toString(QStringLiteral("yyyyMMdd")));
    put(ds, DCM_StudyDescription, study.exam);
    put(ds, DCM_Modality, ct ? QStringLiteral("CT") : QStringLiteral("DX"));
    put(ds, DCM_SeriesNumber, ct ? QStringLiteral("2") : QStringLiteral("1"));
    put(ds, DCM_InstanceNumber, QString::number(int(c) + 1));
    // Every case shares one pixel layout: one grey sample per pixel, 16-bit words, 12 stored bits
    // and high bit 11. The branches below only supply values and display tags.
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);

    Pixels px;
    // MONOCHROME2 is the default, and only the Monochrome1 case changes it.
    QString photometric = QStringLiteral("MONOCHROME2");
    switch (c) {
    case DicomCase::Radiograph12Bit:
        px = radiograph12(BodyPart::Chest, 0, seed);
        // The first window is NORMAL (centre 1900, width 3000). The second is FULL (centre 2048,
        // width 4096), which covers exactly 0..4095.
        put(ds, DCM_WindowCenter, QStringLiteral("1900\\2048"));
        put(ds, DCM_WindowWidth, QStringLiteral("3000\\4096"));
        put(ds, DCM_WindowCenterWidthExplanation, QStringLiteral("NORMAL\\FULL"));
        break;
    case DicomCase::Monochrome1:
        // Stored as film: the lowest value white. Shown with its inversion, it reads as the others.
        px = radiograph12(BodyPart::Hand, 1, seed);
        // The inversion keeps values in range, for example 3204 becomes 891.
        for (Uint16& w : px.words)
            w = Uint16(4095 - w);
        photometric = QStringLiteral("MONOCHROME1");
        put(ds, DCM_WindowCenter, QStringLiteral("2200"));
        put(ds, DCM_WindowWidth, QStringLiteral("3200"));
        break;
    case DicomCase::CtSigned: {
        // Stored = (HU + 20) * 2, as signed 12-bit values: air is negative, bone near the top.
        const std::vector<int> hu = ctSliceHu();
        px.width = px.height = kCtSize;
        px.words.resize(hu.size());
        // Air gives (-1000+20)*2 = -1960 and the vertebral body gives (700+20)*2 = 1440, both
        // inside the signed 12-bit range -2048..2047. The int16 cast keeps the two's-complement
        // bit pattern in the unsigned word.
        for (std::size_t i = 0; i < hu.size(); ++i)
            px.words[i] = Uint16(std::int16_t((hu[i] + 20) * 2));
        putCtValues(ds);
        put(ds, DCM_WindowCenterWidthExplanation, QStringLiteral("SOFT TISSUE\\LUNG"));
        break;
    }
    case DicomCase::VoiLut: {
        px = radiograph12(BodyPart::Knee, 2, seed);
        DcmItem* item = nullptr;
        // An item number of -2 asks DCMTK to append a new item. On failure the function returns
        // empty and writes to error, so error must be non-null whenever a failure can occur.
        if (ds->findOrCreateSequenceItem(DCM_VOILUTSequence, item, -2).bad() || !item) {
            *error = QStringLiteral("cannot build the VOI LUT sequence");
            return {};
        }
        const std::vector<Uint16> lut = sCurve();
        const Uint16 descriptor[3] = {4096, 0, 12}; // entries, first value mapped, bits
        item->putAndInsertUint16Array(DCM_LUTDescriptor, descriptor, 3);
        item->putAndInsertUint16Array(DCM_LUTData, lut.data(), 4096);
        put(item, DCM_LUTExplanation, QStringLiteral("S-CURVE"));
        break;
    }
    case DicomCase::MultiFrame: {
        // Three frames of the CT slice at a quarter of its size, each a little lower in the body,
        // stored as the slice is.
        const std::vector<int> hu = ctSliceHu();
        // kSize = 512/4 = 128, so each frame samples every 4th column and row of the slice.
        constexpr int kStep = 4, kSize = kCtSize / kStep;
        px.width = px.height = kSize;
        for (int f = 0; f < kMultiFrames; ++f)
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    // Each frame starts 24 source rows lower than the previous one, and rows are
                    // clamped to 511. For example, frame 2's last row asks for 127*4+48 = 556 and
                    // reads row 511. Frames are appended one after another, 3*128*128 words in
                    // all.
                    const int sy = std::min(kCtSize - 1, y * kStep + f * 24);
                    const int v = hu[std::size_t(sy) * kCtSize + std::size_t(x * kStep)];
                    px.words.push_back(Uint16(std::int16_t((v + 20) * 2)));
                }
        put(ds, DCM_NumberOfFrames, QString::number(kMultiFrames));
        // The frame increment pointer names FrameTime, so the 500 below (milliseconds per frame)
        // is what steps the frames.
        ds->putAndInsertTagKey(DCM_FrameIncrementPointer, DCM_FrameTime);
        put(ds, DCM_FrameTime, QStringLiteral("500"));
        putCtValues(ds);
        break;
    }
    case DicomCase::JpegLossless:
        px = radiograph12(BodyPart::Spine, 3, seed);
        put(ds, DCM_WindowCenter, QStringLiteral("2000"));
        put(ds, DCM_WindowWidth, QStringLiteral("3600"));
        break;
    }
    // The CT cases already set PixelRepresentation 1 in putCtValues; all the other cases are
    // unsigned.
    if (!ct)
        ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    put(ds, DCM_PhotometricInterpretation, photometric);
    ds->putAndInsertUint16(DCM_Rows, Uint16(px.height));
    ds->putAndInsertUint16(DCM_Columns, Uint16(px.width));
    // Rows and Columns come from px, so each branch must fill width, height and words
    // consistently. For MultiFrame, words holds all frames back to back.
    ds->putAndInsertUint16Array(DCM_PixelData, px.words.data(), static_cast<unsigned long>(px.words.size()));

    // Explicit VR little endian is used unless the case is JpegLossless.
    E_TransferSyntax xfer = EXS_LittleEndianExplicit;
    if (c == DicomCase::JpegLossless) {
        xfer = EXS_JPEGProcess14SV1;
        // Predictor 1 with point transform 0 is lossless, so decoding returns the exact 12-bit
        // words. chooseRepresentation compresses the pixel data in place, which needs the codecs
        // registered above.
        const DJ_RPLossless params(1, 0);
        if (ds->chooseRepresentation(xfer, &params).bad() || !ds->canWriteXfer(xfer)) {
            *error = QStringLiteral("cannot compress the JPEG-lossless case");
            return {};
        }
    }
    // saveFile writes to a path, so the file goes through a temporary directory. The directory is
    // removed only when dir leaves scope, after the bytes have been read.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/case.dcm");
    const OFCondition saved = file.saveFile(QFile::encodeName(path).constData(), xfer);
    QFile f(path);
    // Either failure returns an empty array, with error naming the case by its enum position.
    if (saved.bad() || !f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot write DICOM case %1: %2")
                     .arg(int(c))
                     .arg(QString::fromLatin1(saved.text()));
        return {};
    }
    return f.readAll();
}

} // namespace talma::demogen
