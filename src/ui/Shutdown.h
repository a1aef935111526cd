#pragma once

#include <QStringList>

#include <functional>

namespace talma::ui {

// Every way the program ends, each with the scratch files it removes.
enum class ExitPath {
    LoginExitButton, // "Exit" on the login window
    LoginClosed,     // login window's close box, before login
    WorklistClosed,  // after Yes to the close question
    ViewerClosed,    // after Yes to the close question
    TrayExit,        // tray menu "Exit"
    SecondCopy,      // a second copy refused
};

// The scratch files a path deletes, relative to the working folder.
QStringList scratchFilesDeletedBy(ExitPath path);

// "Do you want to close the program ?" with Yes and No; true when the program should end.
bool askCloseProgram();

// Deletes the path's scratch files in the current folder (a missing file is no error), then ends
// the event loop (or calls the hook that tests install).
void endProgram(ExitPath path);
void setEndProgramHook(std::function<void(ExitPath)> hook);

} // namespace talma::ui
