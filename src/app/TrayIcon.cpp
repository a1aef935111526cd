/*
 * Keeps a tray menu with Open and Exit, and an optional tray icon that brings the program back on
 * a double click. Watched windows are filtered for state changes. When one is minimised while the
 * icon exists, every visible watched window is hidden and remembered, and restore shows the
 * remembered ones again.
 */
#include "app/TrayIcon.h"

#include "ui/Shutdown.h"
#include "ui/Widgets.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

namespace talma::app {

// The menu has no parent, so the destructor deletes it.
TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_menu(new QMenu)
{
    m_menu->setObjectName(QStringLiteral("TrayMenu"));
    m_open = m_menu->addAction(QStringLiteral("Open"));
    m_open->setObjectName(QStringLiteral("TrayOpen"));
    m_exit = m_menu->addAction(QStringLiteral("Exit"));
    m_exit->setObjectName(QStringLiteral("TrayExit"));
    connect(m_open, &QAction::triggered, this, &TrayIcon::restore);
    connect(m_exit, &QAction::triggered, this, [this] {
        // With no guard set, Exit ends the program at once.
        if (!m_exitGuard || m_exitGuard())
            ui::endProgram(ui::ExitPath::TrayExit);
    });
}

TrayIcon::~TrayIcon()
{
    // The icon is deleted first, since it uses the menu as its context menu.
    delete m_icon;
    delete m_menu;
}

void TrayIcon::watch(QWidget* window)
{
    m_windows.append(window);
    window->installEventFilter(this);
}

bool TrayIcon::install()
{
    // A second call keeps the existing icon and reports success.
    if (m_icon)
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    QIcon icon = QApplication::windowIcon();
    // A program without a window icon still gets a visible tray icon from the style.
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    m_icon = new QSystemTrayIcon(icon);
    m_icon->setToolTip(hint());
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a double click restores the windows.
        if (reason == QSystemTrayIcon::DoubleClick)
            restore();
    });
    m_icon->show();
    return true;
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    // Without an icon nothing is acted on, so minimising stays a plain minimise; the event is
    // passed on, never swallowed.
    if (m_icon && event->type() == QEvent::WindowStateChange) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isMinimized())
            // Hiding inside the state change confuses some window managers; do it right after.
            QTimer::singleShot(0, this, &TrayIcon::hideToTray);
    }
    return QObject::eventFilter(watched, event);
}

void TrayIcon::hideToTray()
{
    for (const QPointer<QWidget>& w : std::as_const(m_windows)) {
        if (w && w->isVisible()) {
            // Only windows that are visible now are remembered, so a second call while they are
            // hidden adds nothing.
            m_hidden.append(w);
            w->hide();
        }
    }
}

void TrayIcon::restore()
{
    // The list is taken and cleared first, so hiddenToTray is false once restoring starts.
    QList<QPointer<QWidget>> windows = m_hidden;
    m_hidden.clear();
    if (windows.isEmpty()) {
        // When nothing was hidden, the watched windows that are still visible are brought forward
        // instead, for example on Open while the windows are showing.
        for (const QPointer<QWidget>& w : std::as_const(m_windows))
            if (w && w->isVisible())
                windows.append(w);
    }
    for (const QPointer<QWidget>& w : std::as_const(windows)) {
        if (!w)
            continue;
        ui::markRestoring(w);
        // Clears only the minimised bit, so a maximised window comes back maximised.
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        w->show();
        w->raise();
        w->activateWindow();
    }
}

} // namespace talma::app
