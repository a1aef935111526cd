#pragma once

#include <QColor>
#include <QList>
#include <QPalette>

class QWidget;

namespace talma::ui {

// The program's two looks: the usual light colours, and a dark one for a dim reading room.
enum class Look { Classic, Dark };

QPalette classicPalette();
QPalette darkPalette();
QPalette paletteFor(Look look);

// Switches every window to `look`, alert texts included.
void applyLook(Look look);
Look currentLook();

// The colour of warnings and of the red bold fields, readable on the look's window and edit
// backgrounds.
QColor alertColor(Look look);
// Draws `w`'s text in the alert colour, now and after every change of look.
void markAlert(QWidget* w);

// A text colour over a background colour, as the program draws them.
struct ColourPair
{
    const char* name;
    QColor text;
    QColor background;
};
// Every text/background pair the program draws in `look`: the palette's own pairs, the alert
// texts, and the fixed colours of the study grid's rows.
QList<ColourPair> textPairs(Look look);

// WCAG contrast ratio of two colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

} // namespace talma::ui
