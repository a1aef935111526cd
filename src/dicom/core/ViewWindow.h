#pragma once

#include "dicom/core/DicomPicture.h"

#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace talma::dicom {

// One step of the contrast and brightness tracks moves the window by this share of the data's
// range: the whole range lies within the tracks' 255 steps either way, on a 12-bit radiograph
// and on a CT slice alike.
inline constexpr double kTrackShare = 1.0 / 256.0;

// The linear window the first view stands for: the header's first window, else the span of its
// VOI LUT's input, else the full range. The tracks move from it once they leave 0.
Window baseWindow(const Picture& picture);

// `base` as the tracks set it: each contrast step narrows the width (positive) or widens it, each
// brightness step lowers the center (positive: brighter) or raises it, by kTrackShare of the
// data's range. The width never falls below 1.
Window trackWindow(const Picture& picture, const Window& base, int contrast, int brightness);

// Whether the picture is drawn through its VOI LUT: the first view of a picture with a LUT and
// no header window, before the tracks or a preset move it.
bool drawsThroughVoiLut(const Picture& picture, bool presetChosen, int contrast, int brightness);

// The window presets of keys 1 to 4 on pictures with their full data: 1 is the header's window;
// 2 to 4 are per modality, CT's lung, bone and soft tissue, every other modality's the header's
// further windows or the full range. Any of 2 to 4 of any modality can be set in the [presets]
// section as "<modality>.preset<N> = center, width".
class WindowPresets
{
public:
    static constexpr int count = 4;
    WindowPresets();

    // Whether a [presets] line is a window preset's (its name holds a dot) rather than a key's.
    static bool isWindowLine(const QString& name);
    // Applies the lines in order; returns those that were not taken (no such preset, values
    // that are not a center and a width of at least 1), whose defaults stay.
    QList<std::pair<QString, QString>> apply(const QList<std::pair<QString, QString>>& lines);

    // The window of preset `index` (0..3) for `picture`; nullopt for index 0 (the header's own
    // rendering, a VOI LUT included) and for an index out of range.
    std::optional<Window> window(const Picture& picture, int index) const;
    // The window set for `modality`'s preset `index` (1..3), if the settings or the defaults
    // name one.
    std::optional<Window> setWindow(const QString& modality, int index) const;

private:
    QList<std::pair<QString, std::array<std::optional<Window>, count>>> m_byModality; // upper case
};

// Decoded pictures handed from the archive's source to the viewer beside their 8-bit rendering:
// the rendering carries the key under kPictureKey in its text. Only the last few are kept, so the
// full data stays near the picture on screen (the one on screen, the next patient's, the cell
// just chosen); the viewer holds its own while it shows it.
class PictureShelf
{
public:
    static constexpr int capacity = 4;
    static QString put(std::shared_ptr<const Picture> picture);
    static std::shared_ptr<const Picture> find(const QString& key);
    static void clear();
    // Bytes of full data the shelf holds.
    static qint64 heldBytes();
};
inline constexpr char kPictureKey[] = "TalmaPicture";

// What the viewer shows of a picture with its full data, for those that render the same picture
// to 8 bits for other uses (the sheet, the CD, the comparison): the frame, and the window when it
// is not the header's own rendering.
struct ShownPicture
{
    QString sopInstanceUid;
    int frame = 0;
    std::optional<Window> window; // nullopt: the first view's rendering
};
void setShownPicture(const ShownPicture& shown);
void clearShownPicture();
// How `sopInstanceUid` is shown now, if it is the picture on screen (while a hold lives: how it
// was shown when the hold began).
std::optional<ShownPicture> shownPicture(const QString& sopInstanceUid);

// While it lives, copies of pictures are made as the screen showed them when it was made: a task
// that moves the viewer through the studies itself (the CD) still carries the window the user
// chose, not the first view its own loads drew.
class ShownPictureHold
{
public:
    ShownPictureHold();
    ~ShownPictureHold();
    ShownPictureHold(const ShownPictureHold&) = delete;
    ShownPictureHold& operator=(const ShownPictureHold&) = delete;
};

// `picture` rendered to 8 bits as the viewer shows it: its frame through the window, or the
// first view's rendering.
QImage renderShown(const Picture& picture, const ShownPicture& shown);

} // namespace talma::dicom
