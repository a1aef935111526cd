#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace talma::dicom {

// A UID as it may go into a request: digits and dots, components without leading zeros, at most
// 64 characters. Anything else never reaches a URL.
bool isValidUid(const QString& uid);

// The SOP Instance UID a worklist row's file name names under the rule `rule`; empty when the
// rule is unknown or the name gives no valid UID. "stem": the name without its last extension.
QString instanceUidOf(const QString& filename, const QString& rule);

struct ArchiveAccount
{
    QUrl root; // the DICOMweb root, e.g. http://127.0.0.1:8142/dicom-web/
    QString user;
    QString password;
};

enum class ArchiveStatus {
    Ok,
    Unreachable,  // no connection, or it broke off before an answer
    Unauthorized, // 401 or 403: the account is wrong
    NotFound,     // 404, or a query that found nothing
    BadUid,       // refused before any request
    Broken,       // an answer cut short or not in the expected form
    Failed,       // any other answer
    Cancelled,
};

struct ArchiveOutcome
{
    ArchiveStatus status = ArchiveStatus::Failed;
    int http = 0;  // the answer's status, 0 when none came
    QString error; // the transport's or the archive's own text, for the log; never the account
    bool ok() const { return status == ArchiveStatus::Ok; }
};

// Where an instance lives in the archive.
struct InstanceRef
{
    QString study;
    QString series;
    QString instance;
    int number = 0; // Instance Number, 0 when the archive gives none
    int frames = 1;
    int columns = 0; // 0 when the archive gives none
    int rows = 0;
    // The header's first window and polarity as the query gave them (width 0: no window given).
    QString photometric = QString();
    double windowCenter = 0;
    double windowWidth = 0;
};

// A blocking DICOMweb client of one archive, for a worker thread: QIDO-RS to find studies,
// series and instances, WADO-RS to fetch an instance. One request at a time per object, on one
// kept-alive connection. A request fails on any transport error, a status outside 2xx, a body
// longer than the bound, no progress for 30 seconds, or no end by the deadline; a multipart
// answer counts only with its closing delimiter, so a transfer cut halfway is never taken.
class DicomWebClient
{
public:
    explicit DicomWebClient(ArchiveAccount account);
    ~DicomWebClient();
    DicomWebClient(const DicomWebClient&) = delete;
    DicomWebClient& operator=(const DicomWebClient&) = delete;

    static constexpr qint64 kMaxBody = qint64(512) * 1024 * 1024;
    void setLimits(qint64 maxBody, int deadlineSeconds);
    // Ends the running request (from any thread) and refuses further ones until reset.
    void cancel() { m_cancelled = true; }
    void resetCancel() { m_cancelled = false; }
    // Asked during each request (on the calling thread): true ends it as cancelled.
    void setCancelCheck(std::function<bool()> check) { m_cancelCheck = std::move(check); }

    // QIDO-RS: the study and series of an instance.
    ArchiveOutcome findInstance(const QString& sopInstanceUid, InstanceRef* ref);
    // QIDO-RS: the instances of a series, in Instance Number order (then UID).
    ArchiveOutcome seriesInstances(const QString& study, const QString& series, QList<InstanceRef>* refs);
    // WADO-RS: the instance as a DICOM file.
    ArchiveOutcome fetchInstance(const InstanceRef& ref, QByteArray* dicom);
    // WADO-RS rendered: the archive's own JPEG of the instance's first frame, fitted into `viewport`
    // (a few kilobytes where the instance is megabytes).
    ArchiveOutcome fetchRendered(const InstanceRef& ref, int viewportWidth, int viewportHeight,
                                 QByteArray* jpeg);
    // WADO-RS rendered at the instance's own size through the linear window (center, width in
    // modality units) at JPEG quality `quality`: the first frame as a first view draws it, a fifth of
    // the instance's bytes on a radiograph.
    ArchiveOutcome fetchRenderedWindow(const InstanceRef& ref, double center, double width, int quality,
                                       QByteArray* jpeg);

private:
    struct Answer;
    ArchiveOutcome get(const QString& path, const QByteArray& accept, Answer* answer);
    // The archive's rendering of one instance as a JPEG, `query` giving its size or window.
    ArchiveOutcome renderedJpeg(const InstanceRef& ref, const QString& query, QByteArray* jpeg);
    ArchiveOutcome parseRefs(const QByteArray& json, QList<InstanceRef>* refs) const;

    ArchiveAccount m_account;
    void* m_curl = nullptr;
    qint64 m_maxBody = kMaxBody;
    int m_deadlineSeconds = 300;
    std::atomic<bool> m_cancelled{false};
    std::function<bool()> m_cancelCheck;
    bool cancelled() const { return m_cancelled || (m_cancelCheck && m_cancelCheck()); }
};

// The first part of a multipart/related body under `contentType`'s boundary; false when the
// type names no boundary or the body lacks the part or the closing delimiter.
bool firstMultipartPart(const QByteArray& contentType, const QByteArray& body, QByteArray* part);
// The same part as its offset and length in `body`.
bool multipartPartRange(const QByteArray& contentType, const QByteArray& body, qsizetype* start,
                        qsizetype* length);

} // namespace talma::dicom
