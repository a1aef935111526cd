#pragma once

#include "ui/Titles.h"

#include <QString>

namespace talma::app {

// The title the single-instance guard and the tray name the program by.
inline QString applicationTitle()
{
    return ui::programName();
}

// Starts the workstation: settings, working folder, single-instance guard, skin, windows and the
// data module, then the event loop. Returns the process exit code.
int run(int argc, char** argv);

} // namespace talma::app
