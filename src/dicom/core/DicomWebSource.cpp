#include "dicom/core/DicomWebSource.h"

#include "data/Log.h"
#include "dicom/core/DicomPicture.h"
#include "dicom/core/ViewWindow.h"

#include <QUrl>

namespace talma::dicom {

DicomWebSource::DicomWebSource(ArchiveAccount account, QString instanceRule)
    : m_account(std::move(account)), m_rule(std::move(instanceRule))
{
}

QString DicomWebSource::nameOf(const ImageJob& job)
{
    const QString path = QUrl::fromEncoded(job.url).path(QUrl::FullyDecoded);
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (job.thumbnail && name.startsWith(QLatin1Char('_')))
        name.remove(0, 1);
    return name;
}

std::unique_ptr<DicomWebClient> DicomWebSource::takeClient()
{
    std::lock_guard lock(m_mutex);
    if (m_idle.empty())
        return std::make_unique<DicomWebClient>(m_account);
    std::unique_ptr<DicomWebClient> c = std::move(m_idle.back());
    m_idle.pop_back();
    return c;
}

void DicomWebSource::giveBack(std::unique_ptr<DicomWebClient> client)
{
    client->setCancelCheck({});
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(client));
}

namespace {

// The archive's JPEG of a first view: within a grey level or two of the picture drawn here.
constexpr int kPreviewQuality = 90;

PictureSource::Result failed(const ArchiveOutcome& o)
{
    using F = FetchedImage::Failure;
    switch (o.status) {
    case ArchiveStatus::Ok:
    case ArchiveStatus::Cancelled:
        return {};
    case ArchiveStatus::Unreachable:
        return {{}, F::ArchiveUnreachable, o.error};
    case ArchiveStatus::Unauthorized:
        return {{}, F::ArchiveRefused, {}};
    case ArchiveStatus::NotFound:
    case ArchiveStatus::BadUid:
        return {{}, F::ArchiveMissing, {}};
    case ArchiveStatus::Broken:
    case ArchiveStatus::Failed:
        return {{}, F::ArchiveBroken, {}};
    }
    return {{}, F::ArchiveBroken, {}};
}

} // namespace

QImage DicomWebSource::picture(const ImageJob& job, const std::function<bool()>& cancelled)
{
    return fetch(job, cancelled).picture;
}

PictureSource::Result DicomWebSource::fetch(const ImageJob& job, const std::function<bool()>& cancelled)
{
    const QString name = nameOf(job);
    const QString uid = instanceUidOf(name, m_rule);
    if (uid.isEmpty()) {
        qCWarning(lcWeb) << "no DICOM instance for the image name under the rule" << m_rule << ":" << name;
        return {{}, FetchedImage::Failure::Refused, {}};
    }
    std::unique_ptr<DicomWebClient> client = takeClient();
    client->setCancelCheck(cancelled);
    InstanceRef ref;
    QByteArray bytes;
    ArchiveOutcome o = client->findInstance(uid, &ref);
    if (o.ok() && job.thumbnail) {
        // The strip takes the archive's own small rendering: a whole instance per cell would be
        // megabytes each over the link. Where the archive renders none, the instance itself.
        QByteArray jpeg;
        // Asked for at the picture's own aspect, so the archive adds no bars around it.
        const QSize fit = ref.columns > 0 && ref.rows > 0
                              ? QSize(ref.columns, ref.rows).scaled(job.box, Qt::KeepAspectRatio)
                              : job.box;
        const ArchiveOutcome r = client->fetchRendered(ref, fit.width(), fit.height(), &jpeg);
        if (r.ok()) {
            giveBack(std::move(client));
            QImage small = QImage::fromData(jpeg, "JPG");
            if (!small.isNull() && (small.width() > job.box.width() || small.height() > job.box.height()))
                small = small.scaled(job.box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (small.isNull()) {
                qCWarning(lcWeb) << "rendered thumbnail not decoded:" << uid;
                return {{}, FetchedImage::Failure::Undecodable, {}};
            }
            return {small, FetchedImage::Failure::None, {}};
        }
        if (r.status != ArchiveStatus::NotFound && r.status != ArchiveStatus::Failed)
            o = r;
    }
    // The first view from the archive's rendering through the header's window: a fifth of the
    // bytes of a 16-bit radiograph. Only where that rendering is the first view as drawn here (a
    // window in the header, the usual polarity); else, and on a rendering that fails, the instance.
    if (o.ok() && job.preview && !job.thumbnail && !job.rawBytes && ref.windowWidth >= 1 &&
        ref.photometric == QLatin1String("MONOCHROME2") && ref.columns > 0 && ref.rows > 0) {
        QByteArray jpeg;
        const ArchiveOutcome r =
            client->fetchRenderedWindow(ref, ref.windowCenter, ref.windowWidth, kPreviewQuality, &jpeg);
        if (r.ok()) {
            giveBack(std::move(client));
            QImage first = QImage::fromData(jpeg, "JPG").convertToFormat(QImage::Format_Grayscale8);
            if (first.size() != QSize(ref.columns, ref.rows)) {
                qCWarning(lcWeb) << "rendered first view not of the instance's size:" << uid;
                return {{}, FetchedImage::Failure::ArchiveBroken, {}};
            }
            first.setText(QString::fromLatin1(kPreviewKey), uid);
            return {first, FetchedImage::Failure::None, {}};
        }
        if (r.status != ArchiveStatus::NotFound && r.status != ArchiveStatus::Failed)
            o = r;
    }
    if (o.ok())
        o = client->fetchInstance(ref, &bytes);
    giveBack(std::move(client));
    if (!o.ok()) {
        if (o.status != ArchiveStatus::Cancelled)
            qCWarning(lcWeb) << "DICOM instance not fetched:" << uid << o.error;
        return failed(o);
    }
    DecodeOutcome d = decode(bytes);
    if (d.status != DecodeStatus::Ok || d.picture.sopInstanceUid != uid) {
        qCWarning(lcWeb) << "DICOM instance not shown:" << uid
                         << (d.error.isEmpty() ? QStringLiteral("another instance came") : d.error);
        return {{},
                d.status == DecodeStatus::Ok ? FetchedImage::Failure::ArchiveBroken
                                             : FetchedImage::Failure::Undecodable,
                {}};
    }
    // A copy for the sheet, the CD or the comparison shows the picture on screen as the screen
    // shows it; every other picture, and the viewer's own first view, as its header says.
    const std::optional<ShownPicture> onScreen = job.rawBytes ? shownPicture(uid) : std::nullopt;
    QImage shown = onScreen ? renderShown(d.picture, *onScreen) : renderDefault(d.picture, 0);
    if (!job.thumbnail && !job.rawBytes && !shown.isNull())
        shown.setText(QString::fromLatin1(kPictureKey),
                      PictureShelf::put(std::make_shared<const Picture>(std::move(d.picture))));
    if (job.thumbnail && !shown.isNull() &&
        (shown.width() > job.box.width() || shown.height() > job.box.height()))
        shown = shown.scaled(job.box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (shown.isNull())
        return {{}, FetchedImage::Failure::Undecodable, {}};
    return {shown, FetchedImage::Failure::None, {}};
}

} // namespace talma::dicom
