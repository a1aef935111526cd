// The program through its own entry point, plus one unattended task for the process-level tests:
// with TALMA_DRIVE_REMINDER set, it asks for a password reminder for that address from the login
// window as a user would (the link, the address, "Continue"), then quits whatever came of it.

#include "app/Application.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

QWidget* visibleWindow(const char* name)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

// Runs again inside the reminder window's own event loop, so the step lives outside the call, and
// each click runs from a timer of its own: a timer is never fired again while it is still firing.
void step()
{
    static int done = 0;
    const QString address = qEnvironmentVariable("TALMA_DRIVE_REMINDER");
    if (done == 0) {
        QWidget* login = visibleWindow("TLoginForm");
        QWidget* link = login ? login->findChild<QWidget*>(QStringLiteral("Label3")) : nullptr;
        if (link) {
            done = 1;
            QTimer::singleShot(0, link, [link] { QTest::mouseClick(link, Qt::LeftButton); });
        }
    } else if (done == 1) {
        QWidget* forgot = visibleWindow("TForgotForm");
        auto* email = forgot ? forgot->findChild<QLineEdit*>(QStringLiteral("email")) : nullptr;
        auto* go = forgot ? forgot->findChild<QWidget*>(QStringLiteral("Button1")) : nullptr;
        if (email && go) {
            done = 2;
            email->setText(address);
            // The reminder is sent and its box shown before the click returns.
            QTimer::singleShot(0, go, [go] {
                QTest::mouseClick(go, Qt::LeftButton);
                QCoreApplication::quit();
            });
        }
    }
}

void drive()
{
    if (!qEnvironmentVariableIsSet("TALMA_DRIVE_REMINDER"))
        return;
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, step);
    timer->start(50);
}

void atStart()
{
    QTimer::singleShot(0, drive);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(atStart)

int main(int argc, char** argv)
{
    return talma::app::run(argc, argv);
}
