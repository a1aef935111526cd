#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace talma::app {

// The notification-area icon: minimising one of the watched windows hides the program to it, a
// double click or "Open" brings it back, "Exit" ends the program. Without a tray on the desktop
// there is no icon and minimising just minimises.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    static QString hint() { return QStringLiteral("TALMA Medical images Viewer"); }

    void watch(QWidget* window);
    // Shows the icon when the desktop has a tray; false when it has none.
    bool install();
    bool installed() const { return m_icon != nullptr; }

    QMenu* menu() const { return m_menu; }
    QAction* openAction() const { return m_open; }
    QAction* exitAction() const { return m_exit; }
    // Asked before "Exit" ends the program; false keeps it running.
    void setExitGuard(std::function<bool()> guard) { m_exitGuard = std::move(guard); }

    // Shows again what was hidden to the tray and brings it to the front.
    void restore();
    bool hiddenToTray() const { return !m_hidden.isEmpty(); }
    // What minimising one of the windows does: every visible watched window goes to the tray.
    void hideToTray();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPointer<QWidget>> m_windows;
    QList<QPointer<QWidget>> m_hidden;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu;
    QAction* m_open;
    QAction* m_exit;
    std::function<bool()> m_exitGuard;
};

} // namespace talma::app
