/*
 * Builds the fixed report sheet template once and answers lookups on it. makeReportSheet assembles
 * the page list and every object through small helpers that fill a SheetObject and set its flags.
 * The report page's objects sit on template page 0, and the ten image frames on pages 1 to 10.
 * find, imageFrame and imageFrameCount search the object list, and reportSheetTemplate keeps the
 * built template in a function-local static that every caller shares.
 */
#include "report/core/SheetTemplate.h"

namespace talma::report {

namespace {

// These are pixel sizes in template units; at 96 units to the inch they give the point sizes
// noted.
constexpr int kBig = 24;    // 18 pt
constexpr int kNormal = 16; // 12 pt
constexpr int kSmall = 12;  // 9 pt

// Fills what a text, rule, picture or frame needs. The page is not set here, and image frames set
// it afterwards.
SheetObject text(const QString& name, ObjectKind kind, double l, double t, double w, double h,
                 const QString& content, int font, bool bold, VAlign align = VAlign::Top)
{
    SheetObject o;
    o.name = name;
    o.kind = kind;
    o.rect = QRectF(l, t, w, h);
    o.content = content;
    o.fontUnits = font;
    o.bold = bold;
    o.align = align;
    return o;
}

// Sets the wrap, break and grow flags together; breakWords is false only for the impression frame.
SheetObject growing(SheetObject o, bool breakWords)
{
    o.wrap = true;
    o.breakWords = breakWords;
    o.grow = true;
    return o;
}

// Hidden objects print nothing, yet layoutSheet still checks the variable names they use.
SheetObject hidden(SheetObject o)
{
    o.hidden = true;
    return o;
}

SheetTemplate makeReportSheet()
{
    using K = ObjectKind;
    const VAlign B = VAlign::Bottom;
    SheetTemplate t;
    t.fontFamily = QStringLiteral("Liberation Sans");
    // The position in pages is the number that image frames use: pages[0] is the report page, and
    // pages[n] holds frame n.
    t.pages.append({QStringLiteral("Page1"), QPageSize::A4});
    // Pages 2 to 4 are A4 and pages 5 to 11 are Letter, so frames 1 to 3 print on A4 and frames 4
    // to 10 on Letter. For frame 4, pages[4] is Page5, and p = 5 fails p <= 4.
    for (int p = 2; p <= 11; ++p)
        t.pages.append({QStringLiteral("Page%1").arg(p), p <= 4 ? QPageSize::A4 : QPageSize::Letter});

    // The report page, top to bottom.
    t.objects = {
        text(QStringLiteral("Memo1"), K::FixedText, 7.55906, 3.77953, 408.18924, 41.57483,
             QStringLiteral("TALMA"), kBig, true),
        text(QStringLiteral("Memo2"), K::FixedText, 7.55906, 41.57483, 600.94527, 37.7953,
             QStringLiteral("1200 Harbor Drive, Suite 400, Springfield   Tel: 555-0100   Fax: 555-0101\n"),
             kNormal, true),
        text(QStringLiteral("Line1"), K::Line, 12.33859, 88.50402, 691.65399, 0, {}, kNormal, false),
        text(QStringLiteral("Memo3"), K::FixedText, 272.12616, 99.84261, 551.81138, 18.89765,
             QStringLiteral("To View your Images Logon to www.talma.test"), kNormal, true),
        text(QStringLiteral("Memo4"), K::FixedText, -1, 168.87415, 151.1812, 18.89765,
             QStringLiteral("Date of Service:"), kNormal, true, B),
        text(QStringLiteral("Memo15"), K::StudyField, 157.74026, 168.87415, 185.19697, 18.89765,
             QStringLiteral("DOS"), kNormal, false, B),
        text(QStringLiteral("Memo22"), K::FixedText, -1.36982, 210.65368, 90.70872, 18.89765,
             QStringLiteral("Patient ID:"), kNormal, true, B),
        text(QStringLiteral("Memo23"), K::StudyField, 157.37044, 210.65368, 238.11039, 18.89765,
             QStringLiteral("patientid"), kNormal, false, B),
        text(QStringLiteral("Memo5"), K::FixedText, -0.77953, 245.66945, 154.96073, 18.89765,
             QStringLiteral("Patient Name:"), kNormal, true, B),
        text(QStringLiteral("Memo16"), K::StudyField, 158.74026, 245.66945, 453.5436, 18.89765,
             QStringLiteral("patientname"), kNormal, false, B),
        text(QStringLiteral("Memo6"), K::FixedText, 0, 287.24428, 147.40167, 18.89765,
             QStringLiteral("Referring Doctor:"), kNormal, true, B),
        text(QStringLiteral("Memo17"), K::StudyField, 158.74026, 287.24428, 445.98454, 18.89765,
             QStringLiteral("doctorname"), kNormal, false, B),
        text(QStringLiteral("Memo7"), K::FixedText, 0, 318.26005, 136.06308, 15.89765,
             QStringLiteral("Facility:"), kNormal, true),
        growing(text(QStringLiteral("Memo12"), K::Variable, 158.74026, 318.26005, 511.58454, 15.89765,
                     QStringLiteral("docfacility"), kNormal, false),
                true),
        text(QStringLiteral("Memo8"), K::FixedText, 0, 385.05535, 151.1812, 18.89765,
             QStringLiteral("Reason for Exam:"), kNormal, true, B),
        text(QStringLiteral("Memo18"), K::Variable, 158.96073, 385.05535, 505.67749, 18.89765,
             QStringLiteral("examreason"), kNormal, false, B),
        text(QStringLiteral("Memo9"), K::FixedText, 0, 424.40971, 147.40167, 27.45671,
             QStringLiteral("Type of Exam:"), kNormal, true, B),
        text(QStringLiteral("Memo19"), K::Variable, 158.74026, 429.18924, 476.22078, 18.89765,
             QStringLiteral("exam1"), kNormal, false, B),
        text(QStringLiteral("Memo11"), K::FixedText, 158.74026, 472.76407, 94.48825, 18.89765,
             QStringLiteral("Result:"), kNormal, true),
        growing(text(QStringLiteral("Memo10"), K::Variable, 158.74026, 499.22078, 534.26172, 18.89765,
                     QStringLiteral("resultat"), kNormal, false),
                true),
        text(QStringLiteral("Memo21"), K::FixedText, 158.74026, 551.23655, 219.21274, 18.89765,
             QStringLiteral("Impression :"), kNormal, true),
        growing(text(QStringLiteral("Memo13"), K::Variable, 158.74026, 576.23655, 563.14997, 30.23624,
                     QStringLiteral("impression1"), kNormal, false),
                false),
        text(QStringLiteral("Picture1"), K::Picture, 7.55906, 631.97681, 400.63018, 188.9765, {}, kNormal,
             false),
        hidden(text(QStringLiteral("Memo14"), K::StudyField, 3.77953, 906.07143, 480.00031, 18.89765,
                    QStringLiteral("radiologist"), kNormal, true)),
        hidden(text(QStringLiteral("Memo20"), K::Variable, 7.55906, 942.8825, 510.23655, 34.01577,
                    QStringLiteral("facility"), kNormal, false, B)),
        growing(text(QStringLiteral("Memo24"), K::Variable, 11.33859, 997.79592, 511.58454, 15.89765,
                     QStringLiteral("mytimestamp"), kSmall, false),
                true),
    };

    // The image pages: frame n on page n + 1.
    struct Frame
    {
        double l, t, w, h;
    };
    // Entry n - 1 is the rectangle of frame n, in template units from its page's printable corner.
    const Frame frames[10] = {
        {3.77953, 71.81107, 709.92146, 891.96835},  {3.77953, 68.03154, 709.92146, 891.96835},
        {3.77953, 71.81107, 702.3624, 880.62976},   {26.45671, 60.47248, 702.3624, 880.62976},
        {18.89765, 75.5906, 709.92146, 891.96835},  {22.67718, 60.47248, 709.92146, 891.96835},
        {18.89765, 37.7953, 709.92146, 891.96835},  {22.67718, 37.7953, 709.92146, 891.96835},
        {18.89765, 41.57483, 709.92146, 891.96835}, {18.89765, 52.91342, 709.92146, 891.96835},
    };
    // Frames are named in lower case; imageFrame asks for Photo%1 and relies on find ignoring
    // letter case.
    for (int n = 1; n <= 10; ++n) {
        SheetObject o = text(QStringLiteral("photo%1").arg(n), K::ImageFrame, frames[n - 1].l,
                             frames[n - 1].t, frames[n - 1].w, frames[n - 1].h, {}, kNormal, false);
        // layoutSheet gives the image page the paper of this template page.
        o.page = n;
        t.objects.append(o);
    }
    return t;
}

} // namespace

// A linear search that ignores letter case. With duplicate names the first in the list wins, and a
// missing name gives null.
const SheetObject* SheetTemplate::find(const QString& name) const
{
    for (const SheetObject& o : objects)
        if (o.name.compare(name, Qt::CaseInsensitive) == 0)
            return &o;
    return nullptr;
}

// Frames are numbered from 1; 0, or a number past the last frame, gives null, which ends
// layoutSheet's image pages.
const SheetObject* SheetTemplate::imageFrame(int n) const
{
    return find(QStringLiteral("Photo%1").arg(n));
}

// Counts by kind rather than by name, so it gives ten for the built-in template whatever the
// frames are called.
int SheetTemplate::imageFrameCount() const
{
    int count = 0;
    for (const SheetObject& o : objects)
        count += o.kind == ObjectKind::ImageFrame;
    return count;
}

const SheetTemplate& reportSheetTemplate()
{
    // Built on the first call and reused after that; the returned reference stays valid for the
    // rest of the program.
    static const SheetTemplate t = makeReportSheet();
    return t;
}

} // namespace talma::report
