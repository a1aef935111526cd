#pragma once

#include <QString>

namespace talma::ui {

// The program's name and version as its windows and boxes show them.
inline QString programName()
{
    return QStringLiteral("TALMA Viewer");
}

inline QString programVersion()
{
    return QStringLiteral("4.5");
}

// The caption of the main windows.
inline QString mainCaption()
{
    return programName() + QStringLiteral(" - Version ") + programVersion();
}

} // namespace talma::ui
