#pragma once

#include <QList>
#include <QPageSize>
#include <QRectF>
#include <QString>

namespace talma::report {

// What an object of the sheet prints.
enum class ObjectKind {
    FixedText,  // `content` as written
    StudyField, // the study row's field named by `content`
    Variable,   // the report variable named by `content`
    Picture,    // the radiologist's signature, unscaled from the frame's top-left corner
    Line,       // a horizontal rule along the top of `rect`
    ImageFrame, // one study image, scaled to fit with its aspect kept, at the top-left corner
};

enum class VAlign { Top, Bottom };

// One object of the sheet. Rectangles are in template units of 1/96 inch, measured from the
// top-left corner of the printable area (inside the page margins).
struct SheetObject
{
    QString name;
    int page = 0; // index into SheetTemplate::pages
    ObjectKind kind = ObjectKind::FixedText;
    QRectF rect;
    QString content;
    int fontUnits = 16; // character height in template units (12 pt = 16)
    bool bold = false;
    VAlign align = VAlign::Top;
    bool wrap = false;
    bool breakWords = false;
    bool grow = false;
    bool hidden = false;
};

struct SheetPage
{
    QString name;
    QPageSize::PageSizeId paper = QPageSize::A4;
};

struct SheetTemplate
{
    QList<SheetPage> pages;
    QList<SheetObject> objects;
    double marginMm = 10;
    QString fontFamily;

    // Letter case is ignored, as the code that looks frames up by name always did.
    const SheetObject* find(const QString& name) const;
    // The image frame of image page `n` (1-based), or nullptr.
    const SheetObject* imageFrame(int n) const;
    int imageFrameCount() const;
};

// The report sheet: the report page and ten image pages.
const SheetTemplate& reportSheetTemplate();

// Template units per millimetre and per point.
constexpr double kUnitsPerMm = 96.0 / 25.4;
constexpr double kUnitsPerPoint = 96.0 / 72.0;

} // namespace talma::report
