/*
 * Chooses display windows for decoded pictures and keeps one process-wide shelf of decoded
 * pictures and of the picture on screen. baseWindow, trackWindow and WindowPresets derive a window
 * from the header, the VOI LUT, contrast and brightness steps or a preset, falling back to the
 * value range. The shelf is one static object under one mutex. put stores pictures under counter
 * keys and drops the oldest past capacity. setShownPicture records what the screen shows, and a
 * live ShownPictureHold freezes that record, so shownPicture and then renderShown reproduce the
 * picture as it was.
 */
#include "dicom/core/ViewWindow.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>

namespace talma::dicom {

Window baseWindow(const Picture& p)
{
    // The VOI LUT counts only when the header names no window. The window spans the LUT's input
    // range: first 0 with 4096 entries gives center 2048, width 4096.
    if (p.headerWindows.empty() && p.voiLut && !p.voiLut->entries.empty()) {
        const double n = double(p.voiLut->entries.size());
        return Window{p.voiLut->first + n / 2, n};
    }
    return p.defaultWindow();
}

Window trackWindow(const Picture& p, const Window& base, int contrast, int brightness)
{
    // One step is kTrackShare of the value range (at least 1). Brightness shifts the center down
    // by whole steps, and contrast narrows the width, which never falls below 1.
    const double step = std::max(1.0, p.maxValue() - p.minValue() + 1) * kTrackShare;
    return Window{base.center - brightness * step, std::max(1.0, base.width - contrast * step)};
}

bool drawsThroughVoiLut(const Picture& p, bool presetChosen, int contrast, int brightness)
{
    // Only an untouched view with no header window and no preset draws through the LUT; any
    // adjustment switches to a linear window.
    return p.headerWindows.empty() && p.voiLut && !presetChosen && contrast == 0 && brightness == 0;
}

namespace {

using Row = std::array<std::optional<Window>, WindowPresets::count>;

} // namespace

WindowPresets::WindowPresets()
{
    // Slot 0 stays empty, since setWindow and window refuse index 0.
    Row ct;
    ct[1] = Window{-600, 1500}; // lung
    ct[2] = Window{300, 1500};  // bone
    ct[3] = Window{40, 400};    // soft tissue
    m_byModality.append({QStringLiteral("CT"), ct});
}

bool WindowPresets::isWindowLine(const QString& name)
{
    return name.contains(QLatin1Char('.'));
}

QList<std::pair<QString, QString>> WindowPresets::apply(const QList<std::pair<QString, QString>>& lines)
{
    QList<std::pair<QString, QString>> refused;
    for (const auto& [name, value] : lines) {
        // In "CT.preset2" the modality is the text before the last dot, uppercased. A name with no
        // dot (-1) or a leading dot (0) is refused below.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString modality = name.left(dot).trimmed().toUpper();
        const QString which = name.mid(dot + 1).trimmed().toLower();
        int index = -1;
        // Only preset2 up to preset<count> match, giving index 1 to count-1; "preset3" gives index
        // 2, and "preset1" is always refused.
        for (int i = 2; i <= count; ++i)
            if (which == QStringLiteral("preset%1").arg(i))
                index = i - 1;
        const QStringList parts = value.split(QLatin1Char(','));
        bool centerOk = false, widthOk = false;
        // The value must be exactly two comma-separated numbers: "40, 400" gives center 40, width
        // 400.
        const double center = parts.size() == 2 ? parts[0].trimmed().toDouble(&centerOk) : 0;
        const double width = parts.size() == 2 ? parts[1].trimmed().toDouble(&widthOk) : 0;
        if (dot <= 0 || modality.isEmpty() || index < 0 || !centerOk || !widthOk || !std::isfinite(center) ||
            !std::isfinite(width) || width < 1) {
            refused.append({name, value});
            continue;
        }
        // An unknown modality gets a new row. A later line for the same modality and preset
        // overwrites the earlier one, including the CT defaults.
        auto it = std::find_if(m_byModality.begin(), m_byModality.end(),
                               [&](const auto& row) { return row.first == modality; });
        if (it == m_byModality.end()) {
            m_byModality.append({modality, Row{}});
            it = std::prev(m_byModality.end());
        }
        it->second[std::size_t(index)] = Window{center, width};
    }
    return refused;
}

std::optional<Window> WindowPresets::setWindow(const QString& modality, int index) const
{
    // Index 0 and anything at or past count never have a preset.
    if (index < 1 || index >= count)
        return std::nullopt;
    const QString m = modality.trimmed().toUpper();
    for (const auto& row : m_byModality)
        if (row.first == m)
            return row.second[std::size_t(index)];
    return std::nullopt;
}

std::optional<Window> WindowPresets::window(const Picture& p, int index) const
{
    if (index < 1 || index >= count)
        return std::nullopt;
    if (const std::optional<Window> set = setWindow(p.modality, index))
        return set;
    // A radiograph's header may name further windows (bone, soft parts); past them, the whole range.
    if (std::size_t(index) < p.headerWindows.size())
        return p.headerWindows[std::size_t(index)];
    // For values 0 to 4095 this gives center 2048, width 4096.
    const double lo = p.minValue(), hi = p.maxValue();
    return Window{(lo + hi + 1) / 2, std::max(1.0, hi - lo + 1)};
}

// ------------------------------------------------------------------------------ the shelf

namespace {

struct Shelf
{
    std::mutex mutex;
    quint64 next = 0;
    std::deque<std::pair<QString, std::shared_ptr<const Picture>>> pictures; // oldest first
    std::optional<ShownPicture> shown;
    // The picture on screen when the oldest living hold began; holds nest.
    int holds = 0;
    std::optional<ShownPicture> held;
};

Shelf& shelf()
{
    static Shelf s;
    return s;
}

} // namespace

QString PictureShelf::put(std::shared_ptr<const Picture> picture)
{
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    // Keys come from a counter that is never reused, so a key whose picture was dropped finds
    // nothing rather than another picture.
    const QString key = QString::number(++s.next);
    s.pictures.emplace_back(key, std::move(picture));
    // This keeps the shelf to at most capacity pictures, dropping the oldest first.
    while (s.pictures.size() > std::size_t(capacity))
        s.pictures.pop_front();
    return key;
}

std::shared_ptr<const Picture> PictureShelf::find(const QString& key)
{
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    for (const auto& [k, p] : s.pictures)
        if (k == key)
            return p;
    return nullptr;
}

void PictureShelf::clear()
{
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    s.pictures.clear();
}

qint64 PictureShelf::heldBytes()
{
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    qint64 bytes = 0;
    for (const auto& entry : s.pictures)
        bytes += entry.second->byteSize();
    return bytes;
}

void setShownPicture(const ShownPicture& shown)
{
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    s.shown = shown;
}

void clearShownPicture()
{
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    s.shown.reset();
}

std::optional<ShownPicture> shownPicture(const QString& sopInstanceUid)
{
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    if (sopInstanceUid.isEmpty())
        return std::nullopt;
    // While a hold lives, only the snapshot taken at its start counts, even if the screen has
    // changed since.
    if (s.holds > 0)
        return s.held && s.held->sopInstanceUid == sopInstanceUid ? s.held : std::nullopt;
    if (s.shown && s.shown->sopInstanceUid == sopInstanceUid)
        return s.shown;
    return std::nullopt;
}

ShownPictureHold::ShownPictureHold()
{
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    // Only the outermost hold takes the snapshot; nested holds keep it.
    if (s.holds++ == 0)
        s.held = s.shown;
}

ShownPictureHold::~ShownPictureHold()
{
    Shelf& s = shelf();
    std::lock_guard lock(s.mutex);
    // The snapshot is dropped only when the last hold ends.
    if (--s.holds == 0)
        s.held.reset();
}

QImage renderShown(const Picture& picture, const ShownPicture& shown)
{
    // The recorded frame is clamped into the picture's frames; without a recorded window, the
    // default rendering is used.
    const int frame = std::clamp(shown.frame, 0, std::max(0, picture.frames - 1));
    return shown.window ? renderWindow(picture, frame, *shown.window) : renderDefault(picture, frame);
}

} // namespace talma::dicom
