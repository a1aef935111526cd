#include "media/core/PdfNames.h"

#include <QTextBoundaryFinder>

namespace talma::media {

namespace {

int utf8Size(const QString& s)
{
    return int(s.toUtf8().size());
}

// The longest start of `text` that fits in `bytes` and ends between two characters as the user
// sees them (a letter with its accents, a surrogate pair stay whole).
QString leftBytes(const QString& text, int bytes)
{
    if (bytes <= 0)
        return {};
    if (utf8Size(text) <= bytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (utf8Size(text.left(at)) > bytes)
            break;
        fits = at;
    }
    return text.left(fits);
}

} // namespace

QString pdfFileName(const QString& exam, const QString& dos, const QString& suffix)
{
    QString examPart = exam;
    examPart.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    QString datePart = dos;
    datePart.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString tail = suffix + QStringLiteral(".pdf");
    // The date and the ending are kept whole; only a date of service that alone would not fit
    // is cut as well.
    datePart = leftBytes(datePart, kMaxFileNameBytes - utf8Size(tail) - 1);
    const QString rest = QLatin1Char('_') + datePart + tail;
    return leftBytes(examPart, kMaxFileNameBytes - utf8Size(rest)) + rest;
}

QString PdfNames::take(const QString& exam, const QString& dos)
{
    QString name = pdfFileName(exam, dos);
    for (int n = 2; m_taken.contains(name.toLower()); ++n)
        name = pdfFileName(exam, dos, QStringLiteral(" (%1)").arg(n));
    m_taken.insert(name.toLower());
    return name;
}

} // namespace talma::media
