#pragma once

#include "data/StudyKey.h"
#include "viewer/core/ViewHistory.h"

#include <QImage>
#include <QObject>
#include <QString>

namespace talma::viewer {

// Which study a picture on screen is of, and which of its cells (empty: the study's first
// picture, as a load shows it).
struct PictureSource
{
    StudyKey study;
    QString cell;
};

// The picture on screen, with the one-step undo copy the image tools take and the views the
// picture has had. A copy or a view belongs to the picture it was made of: whatever puts another
// picture on screen (another cell, study or patient, an emptied viewer) drops both, so "Undo" or a
// step back can never put one picture under another's header. Only the tools' own results and the
// walks through the history keep them. The image view draws what this holds and redraws when it
// says it changed; the tools change it through its operations.
class ScreenPicture : public QObject
{
    Q_OBJECT
public:
    explicit ScreenPicture(QObject* parent = nullptr);

    const QImage& image() const { return m_image; }
    bool isEmpty() const { return m_image.isNull(); }
    const PictureSource& source() const { return m_source; }

    // Another picture on screen, by anything but the image tools: the copy and the history go.
    void show(const QImage& image, const PictureSource& source = {});
    // Nothing on screen.
    void clear() { show(QImage()); }
    // Names the study of the picture on screen when the picture came before its study was known:
    // a picture fetched ahead arrives while the load that shows it is still opening the study.
    void identify(const PictureSource& source) { m_source = source; }

    // A tool's result: `before` becomes the undo copy (replacing the one held), `result` is shown.
    void applyTool(const QImage& before, const QImage& result);
    // The same picture as the tools or the history made it before (an undo, a step back or
    // forward): the copy and the history stay.
    void restore(const QImage& image);
    // The view drew the picture anew (another window or frame of its full data): what is on
    // screen now, without a change to announce.
    void drawn(const QImage& image) { m_image = image; }

    bool canUndo() const { return !m_undo.isNull(); }
    const QImage& undoCopy() const { return m_undo; }

    // The views of this picture; emptied with the copy when another picture comes.
    ViewHistory& history() { return m_history; }
    const ViewHistory& history() const { return m_history; }

signals:
    // Another picture is on screen (or none): the copy and the history are gone.
    void replaced();
    // The same picture changed by a tool, an undo or a step of its history.
    void changed();

private:
    QImage m_image;
    PictureSource m_source;
    QImage m_undo;
    ViewHistory m_history;
};

} // namespace talma::viewer
