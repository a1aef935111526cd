/*
 * Builds the two application palettes and keeps the current look in a file-level variable that
 * applyLook sets and markAlert reads. Widgets marked as alerts carry a dynamic property. After
 * installing a new application palette, applyLook finds these widgets among all widgets and
 * repaints their text in that look's alert colour. textPairs lists each text-on-background pair of
 * a look, and contrastRatio measures a pair by relative luminance so readability can be checked.
 */
#include "ui/Palette.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace talma::ui {

namespace {

// Dynamic property that marks the widgets applyLook repaints; markAlert sets it.
const char* const kAlertProperty = "talmaAlert";
// Classic until applyLook runs, so a markAlert call made before that gets the light alert colour.
Look g_look = Look::Classic;

void setDisabledText(QPalette& p, const QColor& c)
{
    // Changes only the Disabled group; active and inactive text keep the colours set earlier.
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, c);
}

void paintAlert(QWidget* w, Look look)
{
    // setColor without a group sets the role in every group, so the alert colour stays whether the
    // window is active or inactive and the widget enabled or disabled.
    QPalette p = w->palette();
    p.setColor(QPalette::Text, alertColor(look));
    p.setColor(QPalette::WindowText, alertColor(look));
    w->setPalette(p);
}

double luminance(const QColor& c)
{
    // Turns an 8-bit sRGB channel into linear light: 0 maps to 0 and 255 to 1. Values at the low
    // end lie on a straight line and the rest on the 2.4 power curve.
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // Green weighs most: pure green (0, 255, 0) gives 0.7152, while pure blue gives only 0.0722.
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

} // namespace

QPalette classicPalette()
{
    const QColor face(0xf0, 0xf0, 0xf0); // the window face colour
    const QColor disabledText(0x66, 0x66, 0x66);
    QPalette p;
    p.setColor(QPalette::Window, face);
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf5));
    p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Button, face);
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x00, 0x00, 0xee));
    p.setColor(QPalette::LinkVisited, QColor(0x55, 0x1a, 0x8b));
    p.setColor(QPalette::Highlight, QColor(0x00, 0x63, 0xb1));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xe3, 0xe3, 0xe3));
    p.setColor(QPalette::Mid, QColor(0xa0, 0xa0, 0xa0));
    p.setColor(QPalette::Dark, QColor(0x69, 0x69, 0x69));
    p.setColor(QPalette::Shadow, Qt::black);
    setDisabledText(p, disabledText);
    // Disabled edit fields take the window face colour, so a disabled box blends into the window.
    p.setColor(QPalette::Disabled, QPalette::Base, face);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0xe6, 0xe6, 0xe6));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return p;
}

QPalette darkPalette()
{
    const QColor window(0x2b, 0x2d, 0x30);
    const QColor base(0x1e, 0x1f, 0x22);
    const QColor button(0x3a, 0x3d, 0x41);
    const QColor text(0xe8, 0xea, 0xed);
    // Set apart from the normal text, yet readable on buttons too.
    const QColor disabledText(0xa9, 0xac, 0xb0);
    // A plain blue would be hard to read on the dark ground; this one keeps the link look.
    const QColor link(0x7c, 0xb7, 0xff);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2c, 0x30));
    p.setColor(QPalette::ToolTipBase, QColor(0x3c, 0x3f, 0x44));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
    p.setColor(QPalette::Link, link);
    p.setColor(QPalette::LinkVisited, QColor(0xc3, 0x9b, 0xff));
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xb8));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x55, 0x59, 0x5e));
    p.setColor(QPalette::Midlight, QColor(0x46, 0x49, 0x4e));
    p.setColor(QPalette::Mid, QColor(0x30, 0x32, 0x36));
    p.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1b));
    p.setColor(QPalette::Shadow, Qt::black);
    setDisabledText(p, disabledText);
    // Same rule as the classic palette: a disabled edit field takes the window colour.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, button);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return p;
}

QPalette paletteFor(Look look)
{
    // Any look other than Dark gets the classic colours.
    return look == Look::Dark ? darkPalette() : classicPalette();
}

QColor alertColor(Look look)
{
    // Pure red is below 4.5:1 on both the light face colour and the dark window.
    return look == Look::Dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc0, 0x00, 0x00);
}

void applyLook(Look look)
{
    g_look = look;
    // The application palette is replaced first. Marked widgets keep the text roles they set on
    // their own palette, so without the loop below their alert text would stay in the old look's
    // colour.
    QApplication::setPalette(paletteFor(look));
    for (QWidget* w : QApplication::allWidgets())
        if (w->property(kAlertProperty).toBool())
            paintAlert(w, look);
}

Look currentLook()
{
    return g_look;
}

void markAlert(QWidget* w)
{
    // The property lets later applyLook calls find the widget; the colour is applied now, in the
    // current look.
    w->setProperty(kAlertProperty, true);
    paintAlert(w, g_look);
}

QList<ColourPair> textPairs(Look look)
{
    const QPalette p = paletteFor(look);
    const auto A = QPalette::Active;
    const auto D = QPalette::Disabled;
    // The study grid's silver rows use fixed colours, the same in both looks, so this pair is also
    // checked against the dark look.
    const QColor silver(0xc0, 0xc0, 0xc0);
    return {
        {"window text", p.color(A, QPalette::WindowText), p.color(A, QPalette::Window)},
        {"edit text", p.color(A, QPalette::Text), p.color(A, QPalette::Base)},
        {"alternate row text", p.color(A, QPalette::Text), p.color(A, QPalette::AlternateBase)},
        {"button text", p.color(A, QPalette::ButtonText), p.color(A, QPalette::Button)},
        {"selection", p.color(A, QPalette::HighlightedText), p.color(A, QPalette::Highlight)},
        {"tooltip", p.color(A, QPalette::ToolTipText), p.color(A, QPalette::ToolTipBase)},
        {"link on window", p.color(A, QPalette::Link), p.color(A, QPalette::Window)},
        {"link on edit", p.color(A, QPalette::Link), p.color(A, QPalette::Base)},
        {"placeholder", p.color(A, QPalette::PlaceholderText), p.color(A, QPalette::Base)},
        {"disabled text", p.color(D, QPalette::Text), p.color(D, QPalette::Base)},
        {"disabled window text", p.color(D, QPalette::WindowText), p.color(D, QPalette::Window)},
        {"disabled button", p.color(D, QPalette::ButtonText), p.color(D, QPalette::Button)},
        {"disabled selection", p.color(D, QPalette::HighlightedText), p.color(D, QPalette::Highlight)},
        {"alert on window", alertColor(look), p.color(A, QPalette::Window)},
        {"alert in an edit box", alertColor(look), p.color(A, QPalette::Base)},
        {"study grid silver row", Qt::black, silver},
    };
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Adds 0.05 to both luminances. Black on white gives (1 + 0.05) / (0 + 0.05) = 21, equal
    // colours give 1, and the order of the two arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace talma::ui
