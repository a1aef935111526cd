#include "report/core/ReportTimeStamp.h"

#include <QRegularExpression>

namespace talma::report {

namespace {

// Rewrites the pattern letters `letter` outside quoted literals: `rewrite` gets the length of each
// run and returns what stands in its place.
template <typename Rewrite> QString rewriteRuns(const QString& format, QChar letter, Rewrite rewrite)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (quoted || c != letter) {
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 0;
        while (i + run < format.size() && format.at(i + run) == letter)
            ++run;
        out += rewrite(run);
        i += run;
    }
    return out;
}

} // namespace

QString stampDateFormat(const QLocale& locale)
{
    return rewriteRuns(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('y'),
                       [](qsizetype) { return QStringLiteral("yyyy"); });
}

QString stampTimeFormat(const QLocale& locale)
{
    // The zone letter goes with the blank that separates it from the time.
    QString format = rewriteRuns(locale.timeFormat(QLocale::LongFormat), QLatin1Char('t'),
                                 [](qsizetype) { return QStringLiteral("\x01"); });
    format.replace(QRegularExpression(QStringLiteral("\\s*\x01\\s*")), QStringLiteral(" "));
    return format.trimmed();
}

QString reportTimeStamp(const QDateTime& when, const QLocale& locale)
{
    return QStringLiteral("Date: ") + locale.toString(when.date(), stampDateFormat(locale)) +
           QStringLiteral(" - Time: ") + locale.toString(when.time(), stampTimeFormat(locale));
}

} // namespace talma::report
