/*
 * Compares view states and keeps one image's back and forward list of views, bounded by a count
 * and by pixel bytes. record cuts off the views ahead of the position, appends the new one, then
 * drops from the front until both bounds hold, leaving the position on the last view. heldBytes
 * counts each distinct picture once, by cache key, and never counts the first view's picture.
 */
#include "viewer/core/ViewHistory.h"

#include <QSet>

namespace talma::viewer {

namespace {

// The image is left out here so that == can compare pixels and sameAs can compare objects. When
// both states fit, zoom and scroll are not compared.
bool sameSettings(const ViewState& a, const ViewState& b)
{
    // While fitting, the zoom follows the view's size, which is no step of the user's.
    const bool sameZoom =
        a.autoFit == b.autoFit && (a.autoFit || (qFuzzyCompare(a.zoom, b.zoom) && a.scroll == b.scroll));
    return sameZoom && a.contrast == b.contrast && a.offsets == b.offsets && a.fitChecked == b.fitChecked &&
           a.zoomTrack == b.zoomTrack && a.zoomTrackEnabled == b.zoomTrackEnabled &&
           a.contrastTrack == b.contrastTrack && a.brightnessTrack == b.brightnessTrack;
}

} // namespace

bool ViewState::operator==(const ViewState& other) const
{
    return sameSettings(*this, other) && image == other.image;
}

bool ViewState::sameAs(const ViewState& other) const
{
    return sameSettings(*this, other) && image.cacheKey() == other.image.cacheKey();
}

void ViewHistory::reset(const ViewState& first)
{
    m_first = first;
    m_states = {first};
    m_position = 0;
}

qint64 ViewHistory::heldBytes() const
{
    // Seeding with the first view's key keeps its picture out of the sum. Three states sharing one
    // 4 MB image beyond the first count 4 MB.
    QSet<qint64> counted{m_first.image.cacheKey()};
    qint64 bytes = 0;
    for (const ViewState& s : m_states) {
        if (s.image.isNull() || counted.contains(s.image.cacheKey()))
            continue;
        counted.insert(s.image.cacheKey());
        bytes += s.image.sizeInBytes();
    }
    return bytes;
}

void ViewHistory::dropOldest()
{
    while (m_states.size() > maxStates)
        m_states.removeFirst();
    // Stopping at one state keeps the current view even when its picture alone passes the budget.
    while (m_states.size() > 1 && heldBytes() > maxBytes)
        m_states.removeFirst();
    m_position = static_cast<int>(m_states.size()) - 1;
}

bool ViewHistory::record(const ViewState& state)
{
    if (m_states.isEmpty()) {
        reset(state);
        return true;
    }
    if (current().sameAs(state))
        return false;
    // Drops the views ahead of a position reached by going back.
    m_states.resize(m_position + 1);
    m_states.append(state);
    dropOldest();
    return true;
}

const ViewState* ViewHistory::back()
{
    if (!canGoBack())
        return nullptr;
    return &m_states.at(--m_position);
}

const ViewState* ViewHistory::forward()
{
    if (!canGoForward())
        return nullptr;
    return &m_states.at(++m_position);
}

} // namespace talma::viewer
