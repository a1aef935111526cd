#pragma once

#include "data/ImageFetcher.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QString>

class QMainWindow;

namespace talma {
class Connection;
}

namespace talma::ui {
class DataLabel;
}

namespace talma::viewer {

class ImageView;
class PatientPrefetch;
class StudyLoader;

// The viewer's status line: what the user waits on (the images of the study coming in, the
// database coming back), that the next patient is ready, and how long the last study took to
// show its first image, or why it got none. For a picture with its full data, the window it is
// drawn through and the modality value under the pointer (HU on CT).
class ViewerStatus : public QObject
{
    Q_OBJECT
public:
    ViewerStatus(QMainWindow* window, StudyLoader& loader, PatientPrefetch& prefetch, Connection& database);

    ui::DataLabel* label() const { return m_label; }
    QString text() const;
    // Milliseconds from the start of the last load to its first image; -1 before any.
    qint64 lastFirstImageMs() const { return m_firstImageMs; }

private:
    static QString failureText(FetchedImage::Failure failure, const QString& detail);
    QString pictureText() const;
    void show();

    ui::DataLabel* m_label;
    QElapsedTimer m_sinceStart;
    bool m_waitingForFirst = false;
    qint64 m_firstImageMs = -1;
    // The last load's first picture did not come; why, in the user's words.
    bool m_firstImageMissing = false;
    QString m_firstImageWhy;
    bool m_nextHasPicture = true;
    QString m_loading;
    bool m_reconnecting = false;
    bool m_nextReady = false;
    ImageView* m_view = nullptr;
    QPoint m_pointer{-1, -1};
};

} // namespace talma::viewer
