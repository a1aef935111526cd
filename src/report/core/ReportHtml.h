#pragma once

#include <QString>

namespace talma::report {

// The HTML a report box's document gives, in the form that is stored: without the style sheet
// in its head, whose rules would otherwise end up as text on the printed sheet (the sheet strips
// tags, not style sheets). The one rule that matters for reading the text back, keeping runs of
// blanks, moves onto the body, so the box reads the stored form back to the same text.
QString reportHtml(const QString& documentHtml);

} // namespace talma::report
