#pragma once

#include <QString>
#include <QStringList>

#include <iosfwd>
#include <vector>

namespace talma::test {

// A stored image file name as every path that fetches pictures must take it: the feed, the
// prefetch, the sheet's image pages, the CD download and the comparison. A refused name never
// reaches the web server; an odd one is asked for percent-encoded, so it fetches its own file.
struct PictureName
{
    const char* filename;  // "{p}" stands for this run's prefix
    const char* jpeg;      // J, likewise
    const char* caption;   // likewise, without the leading "_"
    const char* requested; // J as it goes into the request; nullptr: refused, nothing is asked for

    // One of the texts above with this run's prefix in place of "{p}".
    static QString expand(const char* text, const QString& prefix)
    {
        return QString::fromUtf8(text).replace(QLatin1String("{p}"), prefix);
    }
};
void PrintTo(const PictureName& c, std::ostream* os);

// ".." segments, a leading "/", "\", "?", "#", "%", blanks, letters beyond ASCII, and the plain
// names they are told apart from.
const std::vector<PictureName>& pictureNames();

// Targets of the GETs in the web server's request log since `logSize` that contain `part`, in
// log order (as sent, so still percent-encoded).
QStringList webGetsSince(qint64 logSize, const QString& part);
// The picture GETs since `logSize` once `expected` of them are in the log: the server writes a
// line after answering, so the last ones may still be on their way when the client has its
// answers. A little longer after that, so a request that should not have been sent shows too.
// Requests for another run's files (another `prefix`, see WebFiles) are left out: an earlier test
// program's slow answer can be logged after it ended. A request without any run's prefix stays in.
QStringList pictureGetsSince(qint64 logSize, int expected, const QString& prefix);
// The picture GETs since `logSize` at once, less the requests for another run's files.
QStringList picturesAskedSince(qint64 logSize, const QString& prefix);
// Every picture request: a refused name that reached the server could have lost this run's prefix
// on the way (a ".." segment eats the segment before it), so refusals are checked against all.
inline const QString kPictures = QStringLiteral("/dicom/");

} // namespace talma::test
