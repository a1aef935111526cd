#pragma once

#include <QImage>
#include <QList>
#include <QPoint>

#include <array>

namespace talma::viewer {

// Everything that makes up how one image is seen: the image data as rotated, flipped or inverted,
// the zoom and where the view is scrolled, the drawing settings, and the tool panel's controls
// that go with them.
struct ViewState
{
    QImage image;
    double zoom = 100.0;
    bool autoFit = true;
    QPoint scroll;
    int contrast = 0;
    std::array<int, 3> offsets{0, 0, 0};
    // Tool panel
    bool fitChecked = true;
    int zoomTrack = 100;
    bool zoomTrackEnabled = true;
    int contrastTrack = 0;
    int brightnessTrack = 0;

    // Pixels compared, so four quarter turns give the state they started from.
    bool operator==(const ViewState& other) const;
    // Cheap: the same image object and the same settings.
    bool sameAs(const ViewState& other) const;
};

// The views one image has had, walked back and forward like a browser's pages: a change made after
// going back drops the views ahead. Images are shared, not copied, between states that did not
// change the pixels.
class ViewHistory
{
public:
    // Bound the memory a long session on one image may hold: the oldest views go first, once
    // the pictures they hold (beyond the first view's, which the study holds anyway) pass the
    // budget. A full radiograph is several megabytes, so every quarter turn or flip kept costs
    // one; the first view, and the current one, always stay.
    static constexpr int maxStates = 200;
    static constexpr qint64 maxBytes = 48LL * 1024 * 1024;

    // A new image: its first view is the only one.
    void reset(const ViewState& first);
    // A change the user made; false (nothing kept) when it equals the current view.
    bool record(const ViewState& state);
    bool canGoBack() const { return m_position > 0; }
    bool canGoForward() const { return m_position + 1 < m_states.size(); }
    // The view to show, or nothing at either end.
    const ViewState* back();
    const ViewState* forward();

    bool isEmpty() const { return m_states.isEmpty(); }
    const ViewState& current() const { return m_states.at(m_position); }
    // The view the image was first shown with, kept when older steps are dropped.
    const ViewState& first() const { return m_first; }
    int size() const { return static_cast<int>(m_states.size()); }
    int position() const { return m_position; }
    // Bytes of the distinct pictures the steps hold, beyond the first view's.
    qint64 heldBytes() const;

private:
    void dropOldest();

    ViewState m_first;
    QList<ViewState> m_states;
    int m_position = 0;
};

} // namespace talma::viewer
