#include "viewer/gui/ViewerStatus.h"

#include "data/Connection.h"
#include "ui/DataLabel.h"
#include "viewer/core/PatientPrefetch.h"
#include "viewer/core/StudyLoader.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QStringList>

#include <algorithm>

namespace talma::viewer {

ViewerStatus::ViewerStatus(QMainWindow* window, StudyLoader& loader, PatientPrefetch& prefetch,
                           Connection& database)
    : QObject(window)
{
    setObjectName(QStringLiteral("ViewerStatus"));
    m_label = new ui::DataLabel(QStringLiteral("Status"), window);
    m_label->setObjectName(QStringLiteral("StatusLine"));
    window->statusBar()->addWidget(m_label, 1);

    connect(&loader, &StudyLoader::started, this, [this] {
        m_sinceStart.start();
        m_waitingForFirst = true;
        m_nextReady = false;
        m_loading.clear();
        show();
    });
    connect(&loader, &StudyLoader::fullImageReady, this, [this] {
        if (!m_waitingForFirst)
            return;
        m_waitingForFirst = false;
        m_firstImageMs = m_sinceStart.elapsed();
        show();
    });
    connect(&loader, &StudyLoader::progress, this, [this](int appended, int total) {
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
    connect(&prefetch, &PatientPrefetch::prefetched, this, [this] {
        m_nextReady = true;
        show();
    });
    // The data module reopens the connection at once, and the reopening blocks the window: the
    // line is painted before it starts and says so until the connection is back.
    connect(&database, &Connection::reconnecting, this, [this] {
        m_reconnecting = true;
        show();
        m_label->repaint();
    });
    connect(&database, &Connection::afterDisconnect, this, [this, &database] {
        m_reconnecting = !database.connected();
        show();
        m_label->repaint();
    });
    connect(&database, &Connection::reconnected, this, [this] {
        m_reconnecting = false;
        show();
    });
    show();
}

QString ViewerStatus::text() const
{
    QStringList parts;
    if (m_reconnecting)
        parts << QStringLiteral("Reconnecting to the database...");
    if (!m_loading.isEmpty())
        parts << m_loading;
    if (m_firstImageMs >= 0 && !m_waitingForFirst)
        parts << QStringLiteral("Last study: first image after %1 s")
                     .arg(QString::number(double(m_firstImageMs) / 1000.0, 'f', 1));
    if (m_nextReady)
        parts << QStringLiteral("Next patient ready");
    return parts.join(QStringLiteral("   "));
}

void ViewerStatus::show()
{
    m_label->setText(text());
}

} // namespace talma::viewer
