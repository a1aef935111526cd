/*
 * Talks to a DICOMweb archive over libcurl: searches for instances as JSON, fetches whole
 * instances as multipart answers and fetches rendered JPEG frames. Every request goes through
 * DicomWebClient::get, which reuses one easy handle, streams the answer into a buffer through
 * collect with size and cancellation checks, and maps curl and HTTP results onto ArchiveStatus
 * values, clearing the body whenever the outcome is not ok. UIDs pass isValidUid before they enter
 * any URL, and parseRefs turns the JSON answers into InstanceRef values. The multipart helpers
 * locate the first part of an answer only when its closing delimiter has arrived.
 */
#include "dicom/core/DicomWeb.h"

#include "data/Curl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <curl/curl.h>

#include <algorithm>
#include <cmath>

namespace talma::dicom {

namespace {

// Serves as the connect timeout and as the low-speed window: a transfer slower than 1 byte per
// second for this long is dropped.
constexpr long kNoProgressSeconds = 30;

// Per-request state handed to collect through CURLOPT_WRITEDATA; it lives on get's stack while
// curl_easy_perform runs. overflow tells get that the size limit, not the network, ended the
// transfer.
struct Sink
{
    CURL* easy;
    QByteArray* body;
    qint64 max;
    std::function<bool()> cancelled;
    bool overflow = false;
};

// Returning fewer bytes than given makes curl abort the transfer with a write error; that happens
// on cancellation and when a chunk would take the body past max, even by one byte.
size_t collect(char* data, size_t size, size_t n, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * n;
    if (sink->cancelled())
        return 0;
    if (sink->body->size() + qint64(bytes) > sink->max) {
        sink->overflow = true;
        return 0;
    }
    // A whole instance is megabytes: one allocation of its announced size, not a dozen regrowths.
    if (sink->body->isEmpty()) {
        // Only on the first chunk, and only for an announced length within the limit, so a false
        // large Content-Length cannot make it reserve beyond max.
        curl_off_t announced = -1;
        curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && announced <= sink->max)
            sink->body->reserve(qsizetype(announced));
    }
    sink->body->append(data, qsizetype(bytes));
    return bytes;
}

// Reads the first entry of the "Value" array of a JSON attribute keyed by tag; a missing attribute
// or empty array gives an empty string.
QString firstString(const QJsonObject& o, const char* tag)
{
    const QJsonArray v = o.value(QLatin1String(tag)).toObject().value(QLatin1String("Value")).toArray();
    return v.isEmpty() ? QString() : v.first().toVariant().toString();
}

// Numbers are read through their text, so a JSON number and a numeric string such as " 12 " both
// parse; anything else gives the fallback.
int firstInt(const QJsonObject& o, const char* tag, int fallback)
{
    const QJsonArray v = o.value(QLatin1String(tag)).toObject().value(QLatin1String("Value")).toArray();
    if (v.isEmpty())
        return fallback;
    bool ok = false;
    const int n = v.first().toVariant().toString().trimmed().toInt(&ok);
    return ok ? n : fallback;
}

double firstDouble(const QJsonObject& o, const char* tag, double fallback)
{
    const QJsonArray v = o.value(QLatin1String(tag)).toObject().value(QLatin1String("Value")).toArray();
    if (v.isEmpty())
        return fallback;
    bool ok = false;
    const double n = v.first().toVariant().toString().trimmed().toDouble(&ok);
    // Infinity and NaN give the fallback too.
    return ok && std::isfinite(n) ? n : fallback;
}

} // namespace

bool isValidUid(const QString& uid)
{
    static const QRegularExpression form(QStringLiteral("^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*$"));
    return !uid.isEmpty() && uid.size() <= 64 && form.match(uid).hasMatch();
}

QString instanceUidOf(const QString& filename, const QString& rule)
{
    if (rule.trimmed().compare(QLatin1String("stem"), Qt::CaseInsensitive) != 0)
        return {};
    const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? filename.left(dot) : filename;
    return isValidUid(stem) ? stem : QString();
}

// The boundary comes from the Content-Type parameter, quoted or bare, and the type must be
// multipart/related. The part begins after the blank line ending its headers and stops before the
// next delimiter. start and length are written only on success.
bool multipartPartRange(const QByteArray& contentType, const QByteArray& body, qsizetype* start,
                        qsizetype* length)
{
    static const QRegularExpression boundaryParam(
        QStringLiteral("boundary\\s*=\\s*(\"([^\"]+)\"|([^;\\s]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = boundaryParam.match(QString::fromLatin1(contentType));
    if (!contentType.trimmed().toLower().startsWith("multipart/related") || !m.hasMatch())
        return false;
    // In the body each delimiter is the boundary after two hyphens.
    const QByteArray boundary = "--" + (m.captured(2).isEmpty() ? m.captured(3) : m.captured(2)).toLatin1();
    const qsizetype open = body.indexOf(boundary);
    if (open < 0)
        return false;
    const qsizetype headersEnd = body.indexOf("\r\n\r\n", open + boundary.size());
    if (headersEnd < 0)
        return false;
    const qsizetype from = headersEnd + 4;
    // Searching for CRLF plus the delimiter keeps the CRLF that belongs to the delimiter out of
    // the part.
    const qsizetype next = body.indexOf("\r\n" + boundary, from);
    if (next < 0)
        return false;
    // Only the closing delimiter proves the whole body came.
    if (body.indexOf(boundary + "--", next) < 0)
        return false;
    *start = from;
    *length = next - from;
    return true;
}

bool firstMultipartPart(const QByteArray& contentType, const QByteArray& body, QByteArray* part)
{
    qsizetype start = 0, length = 0;
    if (!multipartPartRange(contentType, body, &start, &length))
        return false;
    *part = body.mid(start, length);
    return true;
}

struct DicomWebClient::Answer
{
    QByteArray body;
    QByteArray contentType;
};

// A failed curl_easy_init leaves m_curl null, which get reports as Failed.
DicomWebClient::DicomWebClient(ArchiveAccount account) : m_account(std::move(account))
{
    curlGlobalInit();
    m_curl = curl_easy_init();
}

DicomWebClient::~DicomWebClient()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

void DicomWebClient::setLimits(qint64 maxBody, int deadlineSeconds)
{
    m_maxBody = maxBody;
    m_deadlineSeconds = deadlineSeconds;
}

// Blocks in curl_easy_perform until the answer is complete, failed, cancelled or timed out. The
// handle is reset first so no option of an earlier request carries over, then set for this one: no
// proxy, only http and https, no redirects, basic authentication. The byte arrays holding URL,
// user and password stay in scope until after perform.
ArchiveOutcome DicomWebClient::get(const QString& path, const QByteArray& accept, Answer* answer)
{
    if (cancelled())
        return {ArchiveStatus::Cancelled, 0, QStringLiteral("cancelled")};
    auto* e = static_cast<CURL*>(m_curl);
    if (!e)
        return {ArchiveStatus::Failed, 0, QStringLiteral("no HTTP handle")};
    QString root = m_account.root.toString();
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    // path may carry its own query; toEncoded percent-encodes what needs it.
    const QByteArray url = QUrl(root + path).toEncoded();
    const QByteArray user = m_account.user.toUtf8();
    const QByteArray password = m_account.password.toUtf8();
    Sink sink{e, &answer->body, m_maxBody, [this] { return cancelled(); }};
    curl_slist* headers = curl_slist_append(nullptr, ("Accept: " + accept).constData());

    curl_easy_reset(e);
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    // The account travels in its own options, never inside a URL that could reach a log.
    curl_easy_setopt(e, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(e, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kNoProgressSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kNoProgressSeconds);
    // MAXFILESIZE stops a download whose announced length already exceeds m_maxBody; collect
    // catches answers that announce none.
    curl_easy_setopt(e, CURLOPT_TIMEOUT, long(m_deadlineSeconds));
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_maxBody));
    const CURLcode rc = curl_easy_perform(e);
    curl_slist_free_all(headers);

    // Read even after a failure: 0 means no response line arrived, which separates Unreachable
    // from Broken below.
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    const char* type = nullptr;
    curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type);
    answer->contentType = type ? QByteArray(type) : QByteArray();

    ArchiveOutcome out{ArchiveStatus::Ok, int(status), {}};
    // Cancellation and overflow are tested before rc, because both reach curl as a write error and
    // would otherwise be reported as one.
    if (cancelled()) {
        out.status = ArchiveStatus::Cancelled;
        out.error = QStringLiteral("cancelled");
    } else if (sink.overflow || rc == CURLE_FILESIZE_EXCEEDED) {
        out.status = ArchiveStatus::Broken;
        out.error = QStringLiteral("answer larger than %1 bytes").arg(m_maxBody);
    } else if (rc != CURLE_OK) {
        // An answer that began and then broke off was cut short; none at all means unreachable.
        out.status = status > 0 ? ArchiveStatus::Broken : ArchiveStatus::Unreachable;
        out.error = QString::fromLatin1(curl_easy_strerror(rc));
    } else if (status == 401 || status == 403) {
        out.status = ArchiveStatus::Unauthorized;
        out.error = QStringLiteral("HTTP %1").arg(status);
    } else if (status == 404) {
        out.status = ArchiveStatus::NotFound;
        out.error = QStringLiteral("HTTP 404");
    } else if (status < 200 || status >= 300) {
        out.status = ArchiveStatus::Failed;
        out.error = QStringLiteral("HTTP %1").arg(status);
    }
    // Callers never see a partial or error body.
    if (!out.ok())
        answer->body.clear();
    return out;
}

// Each array element becomes one InstanceRef, even without UIDs; callers filter. frames is at
// least 1, and rows, columns and window width are never negative.
ArchiveOutcome DicomWebClient::parseRefs(const QByteArray& json, QList<InstanceRef>* refs) const
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Some archives answer an empty match with no body at all.
    if (json.trimmed().isEmpty())
        return {ArchiveStatus::Ok, 200, {}};
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {ArchiveStatus::Broken, 200, QStringLiteral("QIDO answer is not a JSON array")};
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        InstanceRef r;
        r.study = firstString(o, "0020000D");
        r.series = firstString(o, "0020000E");
        r.instance = firstString(o, "00080018");
        r.number = firstInt(o, "00200013", 0);
        r.frames = std::max(1, firstInt(o, "00280008", 1));
        r.rows = std::max(0, firstInt(o, "00280010", 0));
        r.columns = std::max(0, firstInt(o, "00280011", 0));
        r.photometric = firstString(o, "00280004").trimmed();
        r.windowCenter = firstDouble(o, "00281050", 0);
        r.windowWidth = std::max(0.0, firstDouble(o, "00281051", 0));
        refs->append(r);
    }
    return {ArchiveStatus::Ok, 200, {}};
}

// Only an exact UID match with valid study and series UIDs counts; the first such wins, and none
// gives NotFound with the HTTP status kept.
ArchiveOutcome DicomWebClient::findInstance(const QString& sopInstanceUid, InstanceRef* ref)
{
    if (!isValidUid(sopInstanceUid))
        return {ArchiveStatus::BadUid, 0, QStringLiteral("not a UID")};
    Answer a;
    ArchiveOutcome out =
        get(QStringLiteral("instances?SOPInstanceUID=") + sopInstanceUid +
                QStringLiteral("&includefield=00280008&includefield=00280010&includefield=00280011"
                               "&includefield=00280004&includefield=00281050&includefield=00281051"),
            "application/dicom+json", &a);
    if (!out.ok())
        return out;
    QList<InstanceRef> refs;
    out = parseRefs(a.body, &refs);
    if (!out.ok())
        return out;
    const auto it = std::find_if(refs.begin(), refs.end(), [&](const InstanceRef& r) {
        return r.instance == sopInstanceUid && isValidUid(r.study) && isValidUid(r.series);
    });
    if (it == refs.end())
        return {ArchiveStatus::NotFound, out.http, QStringLiteral("no such instance")};
    *ref = *it;
    return out;
}

ArchiveOutcome DicomWebClient::seriesInstances(const QString& study, const QString& series,
                                               QList<InstanceRef>* refs)
{
    if (!isValidUid(study) || !isValidUid(series))
        return {ArchiveStatus::BadUid, 0, QStringLiteral("not a UID")};
    Answer a;
    ArchiveOutcome out =
        get(QStringLiteral("studies/%1/series/%2/"
                           "instances?includefield=00280008&includefield=00280010&includefield=00280011")
                .arg(study, series),
            "application/dicom+json", &a);
    if (!out.ok())
        return out;
    QList<InstanceRef> found;
    out = parseRefs(a.body, &found);
    if (!out.ok())
        return out;
    // Entries without a valid instance UID are dropped; the rest are ordered by instance number,
    // ties by UID text, so "1.2.10" precedes "1.2.9".
    found.removeIf([](const InstanceRef& r) { return !isValidUid(r.instance); });
    std::stable_sort(found.begin(), found.end(), [](const InstanceRef& x, const InstanceRef& y) {
        return x.number != y.number ? x.number < y.number : x.instance < y.instance;
    });
    // The request's own study and series replace whatever the answer carried.
    for (InstanceRef& r : found) {
        r.study = study;
        r.series = series;
    }
    *refs = found;
    return out;
}

ArchiveOutcome DicomWebClient::fetchInstance(const InstanceRef& ref, QByteArray* dicom)
{
    if (!isValidUid(ref.study) || !isValidUid(ref.series) || !isValidUid(ref.instance))
        return {ArchiveStatus::BadUid, 0, QStringLiteral("not a UID")};
    Answer a;
    // Any transfer syntax the archive holds: the decoder takes the compressed ones too.
    ArchiveOutcome out =
        get(QStringLiteral("studies/%1/series/%2/instances/%3").arg(ref.study, ref.series, ref.instance),
            "multipart/related; type=\"application/dicom\"; transfer-syntax=*", &a);
    if (!out.ok())
        return out;
    qsizetype start = 0, length = 0;
    // An empty first part counts as Broken too.
    if (!multipartPartRange(a.contentType, a.body, &start, &length) || length == 0)
        return {ArchiveStatus::Broken, out.http, QStringLiteral("incomplete multipart answer")};
    // In place: cutting at the front only moves the start of a buffer of megabytes.
    a.body.truncate(start + length);
    a.body.remove(0, start);
    *dicom = std::move(a.body);
    return out;
}

ArchiveOutcome DicomWebClient::fetchRendered(const InstanceRef& ref, int viewportWidth, int viewportHeight,
                                             QByteArray* jpeg)
{
    // Sides are clamped to 1..4096: a request for 0×9000 asks for 1×4096.
    return renderedJpeg(ref,
                        QStringLiteral("viewport=%1,%2")
                            .arg(std::clamp(viewportWidth, 1, 4096))
                            .arg(std::clamp(viewportHeight, 1, 4096)),
                        jpeg);
}

ArchiveOutcome DicomWebClient::fetchRenderedWindow(const InstanceRef& ref, double center, double width,
                                                   int quality, QByteArray* jpeg)
{
    // Non-finite values and widths below 1 are refused before any request. Numbers print with up
    // to 10 significant digits, so center 40.5 and width 400 give "window=40.5,400,linear";
    // quality is clamped to 1..100.
    if (!std::isfinite(center) || !std::isfinite(width) || width < 1)
        return {ArchiveStatus::Failed, 0, QStringLiteral("no window")};
    // Numbers only, as the query string's own text: nothing of the answer goes into the URL as is.
    return renderedJpeg(ref,
                        QStringLiteral("window=%1,%2,linear&quality=%3")
                            .arg(center, 0, 'g', 10)
                            .arg(width, 0, 'g', 10)
                            .arg(std::clamp(quality, 1, 100)),
                        jpeg);
}

// The answer counts only when its Content-Type begins with image/jpeg, with case and surrounding
// blanks ignored, and its body is not empty; otherwise Broken with the HTTP status kept.
ArchiveOutcome DicomWebClient::renderedJpeg(const InstanceRef& ref, const QString& query, QByteArray* jpeg)
{
    if (!isValidUid(ref.study) || !isValidUid(ref.series) || !isValidUid(ref.instance))
        return {ArchiveStatus::BadUid, 0, QStringLiteral("not a UID")};
    Answer a;
    ArchiveOutcome out = get(QStringLiteral("studies/%1/series/%2/instances/%3/rendered?%4")
                                 .arg(ref.study, ref.series, ref.instance, query),
                             "image/jpeg", &a);
    if (!out.ok())
        return out;
    if (!a.contentType.trimmed().toLower().startsWith("image/jpeg") || a.body.isEmpty())
        return {ArchiveStatus::Broken, out.http, QStringLiteral("rendered answer is not a JPEG")};
    *jpeg = std::move(a.body);
    return out;
}

} // namespace talma::dicom
