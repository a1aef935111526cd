#include "app/Application.h"

#include <QApplication>
#include <QLabel>

namespace talma::app {

int run(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel login(QStringLiteral("TALMA  Viewer - Version 4.5 - Login Screen"));
    login.setWindowTitle(login.text());
    login.show();
    return app.exec();
}

} // namespace talma::app
