/*
 * Ends the program along one of its exit paths: endProgram removes that path's scratch files from
 * the current folder, then passes the path to the hook if one is set, or else ends the event loop
 * with code 0.
 */
#include "ui/Shutdown.h"

#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace talma::ui {

namespace {
std::function<void(ExitPath)>& hook()
{
    static std::function<void(ExitPath)> h;
    return h;
}
} // namespace

QStringList scratchFilesDeletedBy(ExitPath path)
{
    switch (path) {
    case ExitPath::LoginExitButton:
    case ExitPath::TrayExit:
        return {QStringLiteral("signature.jpg")};
    case ExitPath::ViewerClosed:
        return {QStringLiteral("signature.jpg"), QStringLiteral("printfile.jpg")};
    case ExitPath::LoginClosed:
    case ExitPath::WorklistClosed:
    case ExitPath::SecondCopy:
        return {};
    }
    return {};
}

bool askCloseProgram()
{
    return dialogs().confirm(QStringLiteral("Do you want to close the program ?"));
}

void endProgram(ExitPath path)
{
    for (const QString& f : scratchFilesDeletedBy(path))
        QFile::remove(QDir::current().filePath(f));
    // An empty std::function tests false, so setting an empty hook brings back the real exit.
    if (hook())
        hook()(path);
    else
        QCoreApplication::exit(0);
}

void setEndProgramHook(std::function<void(ExitPath)> h)
{
    hook() = std::move(h);
}

} // namespace talma::ui
