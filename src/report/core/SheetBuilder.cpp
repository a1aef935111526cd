#include "report/core/SheetBuilder.h"

#include "data/DataModule.h"
#include "data/HtmlToPlainText.h"
#include "data/ImageFetcher.h"
#include "data/ImageNames.h"
#include "data/Log.h"
#include "data/WebClient.h"
#include "report/core/SignatureFile.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

namespace talma::report {

const QStringList& SheetData::variableNames()
{
    static const QStringList names{
        QStringLiteral("resultat"),   QStringLiteral("impression1"), QStringLiteral("exam1"),
        QStringLiteral("examreason"), QStringLiteral("mytimestamp"), QStringLiteral("docfacility"),
        QStringLiteral("facility"),
    };
    return names;
}

std::optional<QString> SheetData::variable(const QString& name) const
{
    const QString key = name.toLower();
    if (!variableNames().contains(key))
        return std::nullopt;
    return values.value(key);
}

namespace {

QImage decodeJpeg(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "JPG");
    if (!ImageFetcher::declaredSizeFits(reader))
        return {};
    return reader.read();
}

} // namespace

SheetBuilder::SheetBuilder(TDataModule1& dm, WebClient& web, const QString& workDir,
                           const QString& localPassword)
    : m_dm(dm), m_web(web), m_workDir(workDir), m_localPassword(localPassword),
      m_values(dm.MySQLServer1, QStringLiteral("ReportValues")),
      m_images(dm.MySQLServer1, QStringLiteral("ReportImages"))
{
    // The texts and both facilities in one statement: a sheet asks for seven values, and one
    // round trip per value (three statements each) made the sheet wait on the server. The study's
    // row is joined to a one-row anchor, so the facilities come also when the row is gone.
    m_values.setLines({
        QStringLiteral(
            "select w.exam, w.examreason, w.resultat, w.impression, w.doctorname, w.ReportTimeStamp,"),
        QStringLiteral("w.radiologistID, w.id is not null as rowfound,"),
        QStringLiteral("(select title from docinfo where docname=:4 limit 1) as docfacility,"),
        QStringLiteral(
            "(select title from docinfo where ID=coalesce(w.radiologistID, :5) limit 1) as facility"),
        QStringLiteral("from (select 1 as anchor) as a left join worklist w"),
        QStringLiteral("on (w.dos=:1 and w.patientid=:2 and CAST(w.exam as char(255))=:3) "),
        QStringLiteral("limit 1"),
    });
    // The study's exam comes from the study list, cut to 255 characters, so both statements
    // compare it cut: a longer exam would otherwise find neither texts nor images.
    m_images.setLines({
        QStringLiteral("select * from worklist where dos =:1 and patientid =:2 and CAST(exam as char(255)) "
                       "=:3 order by id desc"),
    });
}

SheetBuilder::~SheetBuilder() = default;

SheetData SheetBuilder::build(const ReportStudy& study, bool withImages)
{
    SheetData data;
    data.study = study;
    // The pictures travel while the rest is read.
    std::unique_ptr<ImageBatch> batch;
    if (withImages)
        batch = startImages(data);
    readValues(data);
    readSignature(data);
    if (batch)
        finishImages(*batch, data);
    return data;
}

void SheetBuilder::readValues(SheetData& d)
{
    for (const QString& name : SheetData::variableNames())
        d.values.insert(name, QString());
    m_values.bindText(QStringLiteral("1"), d.study.key.dos);
    m_values.bindText(QStringLiteral("2"), d.study.key.patientId);
    m_values.bindText(QStringLiteral("3"), d.study.key.listedExam);
    m_values.bindText(QStringLiteral("4"), d.study.doctorName);
    // Without the row, the facility is the one of the radiologist the study was loaded with.
    m_values.bindText(QStringLiteral("5"), d.study.radiologistId);
    if (!m_values.open()) {
        d.messages.append(QObject::tr("The report texts could not be read: %1").arg(m_values.lastError()));
        return;
    }
    d.textsRead = true;
    d.rowFound = !m_values.eof() && m_values.integer(QStringLiteral("rowfound")) == 1;
    if (m_values.eof()) {
        m_values.close();
        return;
    }
    d.values[QStringLiteral("docfacility")] = m_values.text(QStringLiteral("docfacility"));
    d.values[QStringLiteral("facility")] = m_values.text(QStringLiteral("facility"));
    if (!d.rowFound) {
        m_values.close();
        return;
    }
    auto plain = [this](const char* field) { return HtmlToPlainText(m_values.text(QLatin1String(field))); };
    d.values[QStringLiteral("resultat")] = plain("resultat");
    d.values[QStringLiteral("impression1")] = plain("impression");
    d.values[QStringLiteral("exam1")] = plain("exam");
    d.values[QStringLiteral("examreason")] = plain("examreason");
    d.values[QStringLiteral("mytimestamp")] = plain("ReportTimeStamp");
    // Whoever filed the report last signs it: a save since the study list was read may have changed
    // the radiologist, so the signature follows the row as it is now.
    d.study.radiologistId = m_values.text(QStringLiteral("radiologistID"));
    m_values.close();
}

QList<int> SheetBuilder::pageRows(int imageCount)
{
    QList<int> rows;
    for (int i = 0; i < imageCount && i < kImagePages - 1; ++i)
        rows.append(i);
    if (imageCount >= kImagePages)
        rows.append(imageCount - 1);
    return rows;
}

std::unique_ptr<SheetBuilder::ImageBatch> SheetBuilder::startImages(SheetData& d)
{
    m_images.bindText(QStringLiteral("1"), d.study.key.dos);
    m_images.bindText(QStringLiteral("2"), d.study.key.patientId);
    m_images.bindText(QStringLiteral("3"), d.study.key.listedExam);
    if (!m_images.open()) {
        d.messages.append(
            QObject::tr("The study's image list could not be read: %1").arg(m_images.lastError()));
        return nullptr;
    }
    QStringList names;
    // Every image row has its page; one without a file name gets the page that says so.
    for (m_images.first(); !m_images.eof(); m_images.next())
        names.append(images::jpegName(m_images.text(QStringLiteral("filename"))));
    m_images.close();

    const QList<int> rows = pageRows(int(names.size()));
    if (rows.isEmpty())
        return nullptr;
    if (!m_fetcher) {
        m_fetcher = std::make_unique<ImageFetcher>();
        QObject::connect(m_fetcher.get(), &ImageFetcher::fetched, m_fetcher.get(),
                         [this](const QList<FetchedImage>& done) {
                             for (const FetchedImage& f : done) {
                                 ImageBatch* batch = m_batches.value(f.group);
                                 if (!batch)
                                     continue;
                                 batch->arrived.append(f);
                                 // Decoded on the pool while the other pictures still travel.
                                 batch->decodes.append(QtConcurrent::run(decodeJpeg, f.bytes));
                                 if (--batch->pending <= 0 && batch->wait)
                                     batch->wait->quit();
                             }
                         });
    }
    auto batch = std::make_unique<ImageBatch>();
    batch->group = ++m_group;
    QList<ImageJob> jobs;
    for (int page = 0; page < rows.size(); ++page) {
        const QString& name = names[rows[page]];
        d.images.append({name, QImage(), {}});
        ImageJob job;
        job.group = batch->group;
        job.index = page;
        // A refused name goes without an address: its page gets no picture, in its turn.
        if (const std::optional<QByteArray> url = images::pictureUrl(m_web.base(), name))
            job.url = *url;
        else if (!name.isEmpty())
            qCWarning(lcWeb) << "image name refused, it could reach outside the image folder:" << name;
        job.rawBytes = true;
        jobs.append(job);
    }
    batch->pending = int(jobs.size());
    m_batches.insert(batch->group, batch.get());
    m_fetcher->submit(jobs);
    return batch;
}

void SheetBuilder::finishImages(ImageBatch& batch, SheetData& d)
{
    if (batch.pending > 0) {
        QEventLoop loop;
        batch.wait = &loop;
        loop.exec();
        batch.wait = nullptr;
    }
    m_batches.remove(batch.group);
    for (QFuture<QImage>& f : batch.decodes)
        f.waitForFinished();
    for (int i = 0; i < batch.arrived.size() && i < batch.decodes.size(); ++i) {
        const int page = batch.arrived[i].index;
        if (page < 0 || page >= d.images.size())
            continue;
        const QImage picture = batch.decodes[i].result();
        // Bytes that do not decode are not put into a PDF either.
        d.images[page] = {d.images[page].name, picture,
                          picture.isNull() ? QByteArray() : batch.arrived[i].bytes};
    }
}

void SheetBuilder::readSignature(SheetData& d)
{
    QString message;
    if (!ensureSignatureFile(m_web, m_workDir, m_localPassword, &m_signatureFetched, &message)) {
        d.messages.append(message);
        return;
    }
    d.signature =
        loadSignature(m_dm.ABSDatabase1, m_dm.DBQuery, QDir(m_workDir).filePath(signatureFileName()),
                      d.study.radiologistId, &message);
    if (d.signature.isNull())
        d.messages.append(message);
}

} // namespace talma::report
