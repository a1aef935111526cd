/*
 * Supplies the table of stored picture names the picture tests run over, and reads the web
 * server's request log to see which pictures were fetched. webGetsSince parses the log,
 * picturesAskedSince drops requests for other runs' files, and pictureGetsSince polls that until
 * enough requests have arrived.
 */
#include "common/PictureNames.h"

#include "common/Pictures.h"
#include "common/TestEnv.h"

#include <QRegularExpression>
#include <QTest>

#include <ostream>

namespace talma::test {

void PrintTo(const PictureName& c, std::ostream* os)
{
    *os << c.filename;
}

const std::vector<PictureName>& pictureNames()
{
    // Built once, on the first call. A nullptr in the last field marks a name that must be
    // refused; otherwise that field is the encoding the request must carry, e.g. "what?" goes out
    // as "what%3F".
    static const std::vector<PictureName> names{
        {"{p}plain.dcm", "{p}plain.jpg", "{p}plain.xyz", "{p}plain.jpg"},
        {"{p}CAPS.DCM", "{p}CAPS.DCM", "{p}CAPS.DCM", "{p}CAPS.DCM"},
        {"{p}has_own_under_scores.dcm", "{p}has_own_under_scores.jpg", "{p}has_own_under_scores.xyz",
         "{p}has_own_under_scores.jpg"},
        {"{p}twice.dcm.dcm", "{p}twice.jpg.jpg", "{p}twice.xyz.xyz", "{p}twice.jpg.jpg"},
        {"{p}what?.dcm", "{p}what?.jpg", "{p}what?.xyz", "{p}what%3F.jpg"},
        {"{p}a#b 50%.dcm", "{p}a#b 50%.jpg", "{p}a#b 50%.xyz", "{p}a%23b%2050%25.jpg"},
        {"{p}caf\u00e9+[1].dcm", "{p}caf\u00e9+[1].jpg", "{p}caf\u00e9+[1].xyz",
         "{p}caf%C3%A9%2B%5B1%5D.jpg"},
        {"{p}sub/x.dcm", "{p}sub/x.jpg", "{p}sub/x.xyz", "{p}sub/x.jpg"},
        {"../../{p}x.dcm", "../../{p}x.jpg", "../../{p}x.xyz", nullptr},
        {"{p}sub/../x.dcm", "{p}sub/../x.jpg", "{p}sub/../x.xyz", nullptr},
        {"/{p}x.dcm", "/{p}x.jpg", "/{p}x.xyz", nullptr},
        {"{p}a\\b.dcm", "{p}a\\b.jpg", "{p}a\\b.xyz", nullptr},
    };
    return names;
}

QStringList picturesAskedSince(qint64 logSize, const QString& prefix)
{
    static const QRegularExpression anyRun(QStringLiteral("wf[0-9]+_"));
    QStringList gets = webGetsSince(logSize, kPictures);
    // A request is dropped only when it carries some run's "wf<digits>_" marker but not this
    // prefix: with prefix "wf42_a_", "/dicom/wf7_b_x.jpg" goes and "/dicom/x.jpg" stays.
    gets.removeIf([&](const QString& get) { return !get.contains(prefix) && get.contains(anyRun); });
    return gets;
}

QStringList pictureGetsSince(qint64 logSize, int expected, const QString& prefix)
{
    // A time-out is not reported here; the log is read again either way, and the caller compares
    // the count.
    waitFor([&] { return picturesAskedSince(logSize, prefix).size() >= expected; }, 3000);
    QTest::qWait(100);
    return picturesAskedSince(logSize, prefix);
}

QStringList webGetsSince(qint64 logSize, const QString& part)
{
    QStringList out;
    for (const QString& line : webLogSince(logSize)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() >= 2 && f[0] == QLatin1String("GET") && f[1].contains(part))
            out.append(f[1]);
    }
    return out;
}

} // namespace talma::test
