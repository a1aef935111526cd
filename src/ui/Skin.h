#pragma once

class QApplication;
class QColor;
class QPalette;

namespace talma::ui {

// The one look of every window: a dark palette for dim reading rooms, with text kept well
// readable against its background.
QPalette darkPalette();
void applySkin(QApplication& app);

// WCAG contrast ratio of two colours (1 to 21), used to keep the palette readable.
double contrastRatio(const QColor& a, const QColor& b);

} // namespace talma::ui
