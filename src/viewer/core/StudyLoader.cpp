#include "viewer/core/StudyLoader.h"

#include "data/DataModule.h"
#include "data/ImageNames.h"
#include "data/Query.h"
#include "data/Session.h"
#include "data/ImageFetcher.h"

namespace talma::viewer {

namespace {

QString notAWholeNumber(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

} // namespace

QString soundByLine(const Query& studies)
{
    return QStringLiteral("Sound recorded by ") + studies.text(QStringLiteral("SoundByRadiologistName"));
}

StudyLoader::StudyLoader(TDataModule1& dm, WebClient& web, const Session& session, QObject* parent)
    : QObject(parent), m_dm(dm), m_web(web), m_session(session), m_fetcher(new ImageFetcher(this))
{
    connect(m_fetcher, &ImageFetcher::fetched, this, &StudyLoader::onFetched);
}

// The fetcher goes with this object and takes its transfers with it; nothing of them is
// delivered any more.
StudyLoader::~StudyLoader() = default;

// The names go to the client as they are: it encodes the path for the URL itself.
QString StudyLoader::fullImagePath(const QString& jpeg)
{
    return images::fullImagePath(jpeg);
}

QString StudyLoader::thumbnailPath(const QString& jpeg)
{
    return images::thumbnailPath(jpeg);
}

StudyOpening StudyLoader::openStudy(bool fetchImages)
{
    StudyOpening o = openImageList(fetchImages);
    if (o.ok())
        openStudyDetails(o);
    return o;
}

StudyOpening StudyLoader::openImageList(bool fetchImages)
{
    StudyOpening o;
    const Query& studies = m_dm.WorklistQuery;
    o.patientId = studies.text(QStringLiteral("patientid"));
    o.dos = studies.text(QStringLiteral("dos"));
    o.exam = studies.text(QStringLiteral("exam"));
    o.fullpath = studies.text(QStringLiteral("fullpath"));

    Query& list = m_dm.ImagesListQ;
    list.close();
    list.clear();
    list.addLine(QStringLiteral("select * from worklist where dos =:1 and patientid =:2 and exam =:3 order by id desc"));
    list.bindText(QStringLiteral(":1"), o.dos);
    list.bindText(QStringLiteral(":2"), o.patientId);
    list.bindText(QStringLiteral(":3"), o.exam);
    if (!list.open()) {
        o.error = list.lastError();
        return o;
    }
    list.first();
    const int filenameColumn = list.fieldIndex(QStringLiteral("filename"));
    for (int row = 0; row < list.recordCount(); ++row)
        o.jpegNames.append(images::jpegName(list.valueAt(row, filenameColumn).toString()));
    if (fetchImages)
        startImages(o.jpegNames);
    return o;
}

void StudyLoader::openStudyDetails(StudyOpening& o)
{
    const Query& list = m_dm.ImagesListQ;
    const QString firstFile = list.text(QStringLiteral("filename"));
    auto failed = [&](const QString& error) {
        o.error = error;
        cancel();
    };

    Query& doctor = m_dm.Myquery;
    doctor.close();
    doctor.clear();
    doctor.addLine(QStringLiteral("select id, title , fax  from docinfo where docname=:1"));
    doctor.bindText(QStringLiteral(":1"), list.text(QStringLiteral("doctorname")));
    if (!doctor.open())
        return failed(doctor.lastError());
    const bool found = doctor.recordCount() > 0;
    o.docFacility = QStringLiteral("Doc facility: ") + (found ? doctor.text(QStringLiteral("title")) : QString());
    o.doctorFax = found ? doctor.text(QStringLiteral("fax")) : QString();

    o.docId = m_session.id;
    if (m_session.isTranscriptionist())
        o.reportingRadiologistId = m_dm.WorklistQuery.text(QStringLiteral("radiologistid"));
    o.imageRowFile = firstFile;

    QString error;
    o.imageRecordOpen = openImageRecord(firstFile, &error);
    if (!o.imageRecordOpen)
        failed(error);
}

bool StudyLoader::openImageRecord(const QString& name, QString* error)
{
    Query& record = m_dm.PatientInfoQ;
    record.close();
    record.clear();
    record.addLine(QStringLiteral("select * from worklist where filename=:1"));
    record.bindText(QStringLiteral(":1"), images::storedName(name));
    if (record.open())
        return true;
    if (error)
        *error = record.lastError();
    return false;
}

ImageJob StudyLoader::job(quint64 group, int index, const QString& path, bool thumbnail) const
{
    return {group, index, m_web.url(path).toEncoded(), thumbnail, m_thumbBox};
}

void StudyLoader::startImages(const QStringList& jpegNames)
{
    cancel();
    const quint64 gen = m_gen = ++m_groups;
    m_names = jpegNames;
    m_cells.assign(size_t(jpegNames.size()), Cell{});
    m_nextDeliver = 0;
    m_running = true;
    if (jpegNames.isEmpty()) {
        // No image row: nothing to fetch, but the window still ends its wait as after a picture.
        emit fullImageReady(QImage());
        if (gen == m_gen)
            finish(true);
        return;
    }
    m_fetcher->submit({job(gen, kFullImage, fullImagePath(jpegNames.first()), false)});
}

void StudyLoader::onFetched(const QList<FetchedImage>& pictures)
{
    const quint64 gen = m_gen;
    bool cells = false;
    for (const FetchedImage& f : pictures) {
        if (f.group != gen || gen != m_gen || !m_running)
            continue;
        if (f.index == kFullImage) {
            emit fullImageReady(f.picture);
            // Only now: on a small machine the thumbnails' traffic and decoding would slow down
            // the decode of the picture the user waits for by more than their head start gains.
            if (gen == m_gen)
                launchThumbnails(gen);
        } else if (f.index >= 0 && f.index < int(m_cells.size())) {
            m_cells[size_t(f.index)].ready = true;
            m_cells[size_t(f.index)].picture = f.picture;
            cells = true;
        }
    }
    if (cells && gen == m_gen && m_running)
        deliver(gen);
    // Last: showing the cell's picture may open a message box, and with it an event loop.
    for (const FetchedImage& f : pictures) {
        if (f.group != m_cellGen)
            continue;
        m_cellGen = ++m_groups; // answered
        emit cellImageReady(f.picture, m_cellJpeg);
    }
}

void StudyLoader::launchThumbnails(quint64 gen)
{
    // All at once: the fetcher starts them in this order as its connections come free.
    QList<ImageJob> jobs;
    jobs.reserve(m_names.size());
    for (int index = 0; index < int(m_names.size()); ++index)
        jobs.append(job(gen, index, thumbnailPath(m_names[index]), true));
    m_fetcher->submit(jobs);
}

void StudyLoader::deliver(quint64 gen)
{
    const int total = int(m_cells.size());
    const int first = m_nextDeliver;
    QStringList captions;
    QList<QImage> pictures;
    while (m_nextDeliver < total && m_cells[size_t(m_nextDeliver)].ready) {
        const int index = m_nextDeliver++;
        captions.append(images::thumbnailCaption(m_names[index]));
        pictures.append(std::exchange(m_cells[size_t(index)].picture, QImage()));
    }
    if (captions.isEmpty())
        return;
    // The image list walks along with the strip, as readers of its current row expect; one step
    // per batch, as nothing can read it between the cells of one batch.
    m_dm.ImagesListQ.moveTo(m_nextDeliver - 1);
    if (gen != m_gen)
        return;
    emit thumbnailsReady(first, captions, pictures);
    if (gen != m_gen)
        return;
    emit progress(m_nextDeliver, total);
    if (gen != m_gen)
        return;
    if (m_nextDeliver == total)
        finish(true);
}

void StudyLoader::finish(bool completed)
{
    m_running = false;
    m_cells.clear();
    emit imagesFinished(completed);
}

void StudyLoader::cancel()
{
    if (!m_running)
        return;
    m_fetcher->cancel(m_gen);
    m_gen = ++m_groups;
    finish(false);
}

bool StudyLoader::drawStudyNumber(QString* error)
{
    Query& studies = m_dm.WorklistQuery;
    // No study row, nothing to number (a number drawn here would be lost).
    if (!studies.isOpen() || studies.recNo() < 0)
        return true;
    if (!studies.text(QStringLiteral("uniquenumber")).isEmpty())
        return true;
    const QString dos = studies.text(QStringLiteral("dos"));
    const QString patientId = studies.text(QStringLiteral("patientid"));
    const QString exam = studies.text(QStringLiteral("exam"));

    Query& cmd = m_dm.MyCommand;
    auto failed = [&] {
        if (error)
            *error = cmd.lastError();
        return false;
    };
    cmd.close();
    cmd.clear();
    cmd.addLine(QStringLiteral("insert into getunumber (test) values(1)"));
    if (!cmd.exec())
        return failed();
    cmd.close();
    cmd.clear();
    cmd.addLine(QStringLiteral("select LAST_INSERT_ID() as unumber"));
    if (!cmd.open())
        return failed();
    const QString number = cmd.text(QStringLiteral("unumber"));
    cmd.close();
    cmd.clear();
    cmd.addLine(QStringLiteral("update worklist set uniquenumber =:1 where (dos =:2 and patientid=:3 and exam=:4)"));
    // Another viewer may have numbered the study since the list was read; its number stands.
    cmd.addLine(QStringLiteral("and (uniquenumber is null or uniquenumber = '')"));
    cmd.bindText(QStringLiteral(":1"), number);
    cmd.bindText(QStringLiteral(":2"), dos);
    cmd.bindText(QStringLiteral(":3"), patientId);
    cmd.bindText(QStringLiteral(":4"), exam);
    if (!cmd.exec())
        return failed();

    // Re-read the list so it shows what the rows hold, staying on the same study.
    const int row = studies.recNo();
    if (!studies.open()) {
        if (error)
            *error = studies.lastError();
        return false;
    }
    const int dosColumn = studies.fieldIndex(QStringLiteral("dos"));
    const int patientColumn = studies.fieldIndex(QStringLiteral("patientid"));
    const int examColumn = studies.fieldIndex(QStringLiteral("exam"));
    for (int r = 0; r < studies.recordCount(); ++r) {
        if (studies.valueAt(r, dosColumn).toString() == dos && studies.valueAt(r, patientColumn).toString() == patientId &&
            studies.valueAt(r, examColumn).toString() == exam) {
            studies.moveTo(r);
            return true;
        }
    }
    studies.moveTo(qBound(0, row, studies.recordCount() - 1));
    return true;
}

void StudyLoader::fetchCellImage(const QString& caption)
{
    cancelCellImage();
    m_cellJpeg = images::jpegFromCaption(caption);
    m_fetcher->submit({job(m_cellGen, 0, fullImagePath(m_cellJpeg), false)});
}

void StudyLoader::cancelCellImage()
{
    m_fetcher->cancel(m_cellGen);
    m_cellGen = ++m_groups;
}

bool StudyLoader::prepareReportEditor(QString* macroGroupId, const QString& reportingRadiologistId,
                                      const QString& imageRowFile, QString* error)
{
    QString group = m_dm.WorklistQuery.text(QStringLiteral("fullpath"));
    if (group.isEmpty())
        group = QStringLiteral("-1");
    *macroGroupId = group;

    bool ok = false;
    const qint64 groupNumber = group.toLongLong(&ok);
    if (!ok) {
        *error = notAWholeNumber(group);
        return false;
    }
    const qint64 radiologistNumber = reportingRadiologistId.toLongLong(&ok);
    if (!ok) {
        *error = notAWholeNumber(reportingRadiologistId);
        return false;
    }

    Query& macros = m_dm.Macroquery;
    macros.close();
    macros.bindInt(QStringLiteral(":1"), groupNumber);
    macros.bindInt(QStringLiteral(":2"), radiologistNumber);
    if (!macros.open()) {
        *error = macros.lastError();
        return false;
    }

    Query& header = m_dm.EditExamQ;
    header.close();
    header.clear();
    header.addLine(QStringLiteral("select * from worklist where filename =:1"));
    header.bindText(QStringLiteral(":1"), imageRowFile);
    if (!header.open()) {
        *error = header.lastError();
        return false;
    }
    return true;
}

} // namespace talma::viewer
