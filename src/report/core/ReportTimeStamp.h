#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace talma::report {

// Date and time formats of the workstation's regional settings as a report stamp shows them: the
// short date always with a four-digit year (a two-digit year is ambiguous on a medical document)
// and the long time without a time zone (the stamp is read as local time).
QString stampDateFormat(const QLocale& locale);
QString stampTimeFormat(const QLocale& locale);

// "Date: " + short date + " - Time: " + long time.
QString reportTimeStamp(const QDateTime& when, const QLocale& locale);

} // namespace talma::report
