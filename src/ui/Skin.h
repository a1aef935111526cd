#pragma once

class QApplication;

namespace talma::ui {

// The one style of every window, in the usual colours or, for a dim reading room, the dark ones
// (ui/Palette.h).
void applySkin(QApplication& app, bool dark = false);

} // namespace talma::ui
