#pragma once

#include <QString>
#include <QStringList>

namespace talma::app {

// What the command line asks for. It is read before the window system starts, so --help,
// --version and a mistyped option answer on a machine without a display.
struct CommandLine
{
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString configFile; // --config: empty for the default file
    QString problem;    // Error: what is wrong, in one sentence
};

// `arguments` starts with the program's name, as argv does.
CommandLine parseCommandLine(const QStringList& arguments);

// The --help text: usage, options, and where the program reads and writes (see talma-viewer(1)).
QString commandLineHelp(const QString& programName);

} // namespace talma::app
