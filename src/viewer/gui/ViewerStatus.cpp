/*
 * Keeps one status-line label in the main window's status bar current. Each connected signal from
 * the study loader, the patient prefetch, the database connection and the image view changes a few
 * fields and then calls show(), which rebuilds the whole line through text(). text() joins its
 * parts in a fixed order: the reconnect notice, the load progress, the last study's first-image
 * result, the shown picture's details and the next-patient state.
 */
#include "viewer/gui/ViewerStatus.h"

#include "data/Connection.h"
#include "ui/DataLabel.h"
#include "viewer/core/PatientPrefetch.h"
#include "viewer/core/StudyLoader.h"
#include "viewer/gui/ImageView.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace talma::viewer {

// The QObject parent is the window, so this object goes with it; the label is parented to the
// window too and handed to its status bar.
ViewerStatus::ViewerStatus(QMainWindow* window, StudyLoader& loader, PatientPrefetch& prefetch,
                           Connection& database)
    : QObject(window)
{
    setObjectName(QStringLiteral("ViewerStatus"));
    m_label = new ui::DataLabel(QStringLiteral("Status"), window);
    m_label->setObjectName(QStringLiteral("StatusLine"));
    window->statusBar()->addWidget(m_label, 1);

    // A new load restarts the clock and drops the per-load parts. m_firstImageMs keeps the last
    // study's time, but text() hides it while m_waitingForFirst is true, so the old result never
    // shows beside a new load.
    connect(&loader, &StudyLoader::started, this, [this] {
        m_sinceStart.start();
        m_waitingForFirst = true;
        m_nextReady = false;
        m_loading.clear();
        m_firstImageWhy.clear();
        show();
    });
    connect(&loader, &StudyLoader::fullImageFailed, this,
            [this](FetchedImage::Failure failure, const QString& detail) {
                // Only a failure before the first image is kept as the reason; failures of later
                // images leave the line alone.
                if (m_waitingForFirst)
                    m_firstImageWhy = failureText(failure, detail);
            });
    connect(&loader, &StudyLoader::fullImageReady, this, [this](const QImage& image) {
        // Only the first fullImageReady after started counts; later images of the same study do
        // not move the time.
        if (!m_waitingForFirst)
            return;
        m_waitingForFirst = false;
        // A time only for a picture that came: a study whose picture failed, or that has none,
        // says so instead.
        m_firstImageMissing = image.isNull();
        if (!m_firstImageMissing)
            m_firstImageWhy.clear();
        // The time is stored even for a null image, since text() needs m_firstImageMs >= 0 to show
        // the missing-image reason too.
        m_firstImageMs = m_sinceStart.elapsed();
        show();
    });
    connect(&loader, &StudyLoader::progress, this, [this](int appended, int total) {
        // Example: appended 3, total 10 gives "Loading image 4 of 10"; appended 10, total 10
        // empties the part, so the line drops it.
        m_loading =
            appended < total
                ? QStringLiteral("Loading image %1 of %2").arg(std::min(appended + 1, total)).arg(total)
                : QString();
        show();
    });
    connect(&loader, &StudyLoader::imagesFinished, this, [this] {
        m_loading.clear();
        show();
    });
    connect(&prefetch, &PatientPrefetch::prefetched, this, [this, &prefetch] {
        m_nextReady = true;
        m_nextHasPicture = prefetch.aheadHasPicture();
        show();
    });
    // The data module reopens the connection at once, and the reopening blocks the window: the
    // line is painted before it starts and says so until the connection is back.
    connect(&database, &Connection::reconnecting, this, [this] {
        m_reconnecting = true;
        show();
        // repaint() paints the label at once; an ordinary update would wait for the event loop,
        // which the blocking reopening holds.
        m_label->repaint();
    });
    connect(&database, &Connection::afterDisconnect, this, [this, &database] {
        // After a disconnect the notice stays only while the connection still reports itself not
        // connected.
        m_reconnecting = !database.connected();
        show();
        m_label->repaint();
    });
    connect(&database, &Connection::reconnected, this, [this] {
        m_reconnecting = false;
        show();
    });
    // The window's image view, made before the status line.
    m_view = window->findChild<ImageView*>(QStringLiteral("ImageEnView1"));
    if (m_view) {
        connect(m_view, &ImageView::imageChanged, this, &ViewerStatus::show);
        connect(m_view, &ImageView::fullViewChanged, this, &ViewerStatus::show);
        connect(m_view, &ImageView::pointerMoved, this, [this](const QPoint& pos) {
            m_pointer = pos;
            show();
        });
    }
    show();
}

QString ViewerStatus::pictureText() const
{
    if (!m_view || !m_view->hasFullPicture())
        return {};
    const dicom::Picture& p = *m_view->fullPicture();
    QStringList parts;
    if (p.frames > 1)
        parts << QStringLiteral("Frame %1 of %2").arg(m_view->geometry().frame + 1).arg(p.frames);
    if (const std::optional<dicom::Window> w = m_view->shownWindow())
        parts << QStringLiteral("Window center %1, width %2")
                     .arg(QString::number(w->center, 'f', 0), QString::number(w->width, 'f', 0));
    else
        parts << QStringLiteral("Window: the picture's VOI LUT");
    if (const std::optional<double> v = m_view->valueAt(m_pointer)) {
        const bool ct = p.modality.compare(QStringLiteral("CT"), Qt::CaseInsensitive) == 0;
        // A rescale with fractions gives values between the integers; one decimal shows them.
        const QString value = QString::number(*v, 'f', *v == std::round(*v) ? 0 : 1);
        parts << (ct ? QStringLiteral("%1 HU").arg(value) : QStringLiteral("Value %1").arg(value));
    }
    return parts.join(QStringLiteral("   "));
}

QString ViewerStatus::failureText(FetchedImage::Failure failure, const QString& detail)
{
    // None and any value outside the listed cases both end as "reason unknown". The detail is
    // added for the two unreachable cases only when it is not empty; Status always puts it in.
    switch (failure) {
    case FetchedImage::Failure::None:
        break;
    case FetchedImage::Failure::Refused:
        return QStringLiteral("its file name was refused");
    case FetchedImage::Failure::Network:
        return detail.isEmpty() ? QStringLiteral("the web server could not be reached")
                                : QStringLiteral("the web server could not be reached: %1").arg(detail);
    case FetchedImage::Failure::Status:
        return QStringLiteral("the web server answered %1").arg(detail);
    case FetchedImage::Failure::Redirect:
        return QStringLiteral("the web server sent the request elsewhere");
    case FetchedImage::Failure::Undecodable:
        return QStringLiteral("the image could not be decoded");
    case FetchedImage::Failure::ArchiveUnreachable:
        return detail.isEmpty() ? QStringLiteral("the DICOM archive could not be reached")
                                : QStringLiteral("the DICOM archive could not be reached: %1").arg(detail);
    case FetchedImage::Failure::ArchiveRefused:
        return QStringLiteral("the DICOM archive refused the account");
    case FetchedImage::Failure::ArchiveMissing:
        return QStringLiteral("the DICOM archive does not hold it");
    case FetchedImage::Failure::ArchiveBroken:
        return QStringLiteral("the DICOM archive's answer could not be used");
    }
    return QStringLiteral("reason unknown");
}

QString ViewerStatus::text() const
{
    QStringList parts;
    if (m_reconnecting)
        parts << QStringLiteral("Reconnecting to the database...");
    if (!m_loading.isEmpty())
        parts << m_loading;
    // m_firstImageMs >= 0 means some load has reached its first image; while a newer load waits,
    // the result is hidden.
    if (m_firstImageMs >= 0 && !m_waitingForFirst) {
        if (!m_firstImageMissing)
            parts << QStringLiteral("Last study: first image after %1 s")
                         .arg(QString::number(double(m_firstImageMs) / 1000.0, 'f', 1));
        else if (m_firstImageWhy.isEmpty())
            parts << QStringLiteral("Last study: no images");
        else
            parts << QStringLiteral("Last study: no image could be fetched (%1)").arg(m_firstImageWhy);
    }
    const QString picture = pictureText();
    if (!picture.isEmpty())
        parts << picture;
    if (m_nextReady)
        parts << (m_nextHasPicture ? QStringLiteral("Next patient ready")
                                   : QStringLiteral("Next patient: no image could be fetched"));
    return parts.join(QStringLiteral("   "));
}

void ViewerStatus::show()
{
    m_label->setText(text());
}

} // namespace talma::viewer
