/*
 * Makes the stored form of report HTML in two regex passes: drop every style element, in any
 * letter case and across lines, then prepend white-space: pre-wrap to the body's inline style.
 */
#include "report/core/ReportHtml.h"

#include <QRegularExpression>

namespace talma::report {

QString reportHtml(const QString& documentHtml)
{
    static const QRegularExpression styleSheet(QStringLiteral("<style[^>]*>.*?</style>"),
                                               QRegularExpression::CaseInsensitiveOption |
                                                   QRegularExpression::DotMatchesEverythingOption);
    // The lookahead skips a body whose style already has white-space, so a second pass adds
    // nothing.
    static const QRegularExpression body(QStringLiteral("<body style=\"(?![^\"]*white-space)"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString html = documentHtml;
    html.remove(styleSheet);
    html.replace(body, QStringLiteral("<body style=\" white-space: pre-wrap;"));
    return html;
}

} // namespace talma::report
