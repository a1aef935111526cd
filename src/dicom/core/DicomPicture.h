#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace talma::dicom {

// A window in the data's own units (the values after the modality rescale: HU for CT).
struct Window
{
    double center = 0;
    double width = 0;
    bool valid() const { return width >= 1; }
    bool operator==(const Window&) const = default;
};

// A VOI LUT of the header: entry i maps the modality value first + i; values below or above the
// table take its first or last entry. Entries have `bits` significant bits.
struct VoiLut
{
    int first = 0;
    int bits = 16;
    std::vector<std::uint16_t> entries;
};

// One grey-scale DICOM instance with its pixels at full depth and what the header says about
// showing them.
struct Picture
{
    int width = 0;
    int height = 0;
    int frames = 1;
    int bitsStored = 0;
    bool isSigned = false;
    bool monochrome1 = false; // the lowest value is white
    double slope = 1;
    double intercept = 0;
    QString modality;
    QString sopInstanceUid;
    std::vector<Window> headerWindows; // in header order
    std::optional<VoiLut> voiLut;
    // Stored values of every frame, frame after frame, sign already extended.
    std::vector<std::int32_t> stored;
    std::int32_t minStored = 0;
    std::int32_t maxStored = 0;

    bool isNull() const { return stored.empty(); }
    double modalityValue(std::int32_t storedValue) const { return storedValue * slope + intercept; }
    // The modality value of the pixel at (x, y) of a frame; nullopt outside the picture.
    std::optional<double> valueAt(int x, int y, int frame = 0) const;
    // The lowest and highest modality value of the data.
    double minValue() const;
    double maxValue() const;
    // The window the first view uses: the header's first, else (no VOI LUT either) the full range.
    Window defaultWindow() const;
    // Bytes held by the pixels.
    qint64 byteSize() const { return qint64(stored.size() * sizeof(std::int32_t)); }
};

enum class DecodeStatus { Ok, NotDicom, Unsupported, Corrupt };

struct DecodeOutcome
{
    DecodeStatus status = DecodeStatus::NotDicom;
    QString error; // the toolkit's own text, for the log
    Picture picture;
};

// Largest frame decoded, in pixels: what a hostile or broken header could make us allocate.
inline constexpr qint64 kMaxFramePixels = qint64(50) * 1000 * 1000;
inline constexpr qint64 kMaxTotalPixels = qint64(200) * 1000 * 1000;

// Reads a DICOM file (Part 10, or a bare data set) from memory, decompressing JPEG, JPEG-LS and
// RLE transfer syntaxes. Grey-scale data of 8 or 16 allocated bits only.
DecodeOutcome decode(const QByteArray& bytes);

// The frame at 8 bits through a linear window (its formula from the standard, on modality
// values), with MONOCHROME1 inverted so bone stays white.
QImage renderWindow(const Picture& picture, int frame, const Window& window);
// The frame through the header's VOI LUT; the default rendering when there is no LUT.
QImage renderVoiLut(const Picture& picture, int frame);
// The first view: the header's first window, else its VOI LUT, else the full range.
QImage renderDefault(const Picture& picture, int frame);

// The 8-bit output of one modality value through the linear window (before any inversion).
int windowLevel(double value, const Window& window);

} // namespace talma::dicom
