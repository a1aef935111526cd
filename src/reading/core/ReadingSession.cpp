#include "reading/core/ReadingSession.h"

#include "data/DataModule.h"
#include "data/Session.h"
#include "data/Settings.h"
#include "data/Statement.h"
#include "data/StudyList.h"
#include "dictation/core/Dictation.h"
#include "reading/core/PicturePrinter.h"
#include "report/core/Delivery.h"
#include "report/core/Macros.h"
#include "report/core/ReportSession.h"
#include "report/core/SheetTemplate.h"
#include "viewer/core/PatientPrefetch.h"
#include "viewer/core/StudyLoader.h"
#include "worklist/core/WorklistList.h"

#include <QDir>
#include <QFile>

namespace talma::reading {

namespace {

QString currentWorklistPatient(const worklist::WorklistList* list)
{
    const worklist::WorklistRow* row = list ? list->currentRow() : nullptr;
    return row ? row->patientid : QString();
}

// Reopens the study list for one patient; its first row, the latest study, becomes current.
ReadingOutcome reopenStudyList(Query& studies, const QString& patientId)
{
    studies.close();
    studies.bindText(QStringLiteral(":1"), patientId);
    if (studies.open())
        return ReadingOutcome::done();
    return ReadingOutcome::failed(studies.lastError());
}

QString soundByLine(const QString& name)
{
    return QStringLiteral("Sound recorded by ") + name;
}

} // namespace

ReadingSession::ReadingSession(Context& ctx, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_report(ctx.dm, ctx.session),
      m_sheetBuilder(ctx.dm, ctx.web, ctx.settings.resolvedWorkDir(), ctx.settings.localDbPassword)
{
    m_studies = new Query(ctx.dm.MySQLServer1, QStringLiteral("WorklistQuery"), this);
    defineStudyList(*m_studies);
    m_loader = new viewer::StudyLoader(ctx.dm, *m_studies, ctx.web, ctx.session, this);
    m_prefetch = new viewer::PatientPrefetch(ctx.settings, ctx.web, m_studies->lines(), this);
    m_loader->setPrefetch(m_prefetch);
    connect(m_loader, &viewer::StudyLoader::imagesFinished, this, &ReadingSession::onImagesFinished);
    connect(m_loader, &viewer::StudyLoader::loaded, this, &ReadingSession::onLoaded);
    // Before any window hears of them: the windows draw the picture, not the loader's image.
    connect(m_loader, &viewer::StudyLoader::fullImageReady, this, [this](const QImage& image) {
        m_picture.show(image, {m_loaded ? m_loaded->key : StudyKey{}, {}});
    });
    connect(m_loader, &viewer::StudyLoader::cellImageReady, this,
            [this](const QImage& image, const QString& jpeg) {
                m_picture.show(image, {m_loaded ? m_loaded->key : StudyKey{}, jpeg});
            });
}

ReadingSession::~ReadingSession() = default;

void ReadingSession::setWorklist(worklist::WorklistList* worklist)
{
    for (const QMetaObject::Connection& c : m_worklistLinks)
        disconnect(c);
    m_worklistLinks.clear();
    m_worklist = worklist;
    if (!worklist)
        return;
    // Another worklist, filter or order: what was fetched ahead may no longer be the next patient.
    using M = QAbstractItemModel;
    auto drop = [this] { m_prefetch->drop(); };
    m_worklistLinks = {
        connect(worklist, &M::modelReset, this, drop), connect(worklist, &M::layoutChanged, this, drop),
        connect(worklist, &M::rowsInserted, this, drop), connect(worklist, &M::rowsRemoved, this, drop),
        connect(worklist, &M::dataChanged, this, drop)};
}

QString ReadingSession::docId() const
{
    return m_docId;
}

ReadingOutcome ReadingSession::studyInHand() const
{
    if (!m_loaded)
        return ReadingOutcome::refused(Refusal::NoStudyLoaded);
    const Query& list = studies();
    if (!list.isOpen() || list.recordCount() == 0)
        return ReadingOutcome::done();
    return StudyKey::fromRow(list).sameStudy(m_loaded->key) ? ReadingOutcome::done()
                                                            : ReadingOutcome::refused(Refusal::RowMoved);
}

void ReadingSession::clearStudy()
{
    m_loaded.reset();
    m_picture.clear();
    m_docFacility.clear();
    m_soundBy.clear();
    m_studyNumber.clear();
}

ReadingOutcome ReadingSession::load()
{
    // Nothing of the study shown before may describe the one now loading, nor stay when this load
    // fails: the header and the labels go with it.
    clearStudy();
    m_ctx.dm.PatientInfoQ.close();
    emit changed();

    const viewer::StudyOpening o = m_loader->load();
    CurrentPatientId = o.key.patientId;
    if (o.docId)
        m_docId = *o.docId;
    if (o.reportingRadiologistId)
        ReportingRadiologistID = *o.reportingRadiologistId;
    if (o.imageRowFile)
        ImageRowFile = *o.imageRowFile;
    if (o.loaded) {
        LoadedStudy loaded = *o.loaded;
        loaded.reportingRadiologistId = ReportingRadiologistID;
        m_loaded = loaded;
        // The next patient's picture, fetched ahead, was put on screen inside the load, before the
        // study was known; the screen was emptied when this load began, so it is this study's.
        if (!m_picture.isEmpty() && m_picture.source().study.isEmpty())
            m_picture.identify({loaded.key, {}});
        m_docFacility = o.docFacility.value_or(QString());
        // The study's own first image row, not the list's current row, which the user may move.
        m_soundBy = soundByLine(m_ctx.dm.ImagesListQ.text(QStringLiteral("SoundByRadiologistName")));
        m_studyNumber = m_loader->studyNumber();
        emit changed();
    }
    if (!o.ok())
        return ReadingOutcome::failed(o.error);
    return ReadingOutcome::done();
}

void ReadingSession::onLoaded(bool completed, const QString& error)
{
    if (completed && m_loaded) {
        m_studyNumber = m_loader->studyNumber();
        emit changed();
    }
    emit loadEnded(completed, error.isEmpty() ? ReadingOutcome::done() : ReadingOutcome::failed(error));
}

void ReadingSession::onImagesFinished(bool completed)
{
    if (!completed || !m_worklist)
        return;
    // The patient "Next Patient >>" would open, in the list's own filter and order; none on the
    // last row, where the press reloads the patient shown.
    const int current = m_worklist->current();
    if (current >= 0 && current + 1 < m_worklist->count())
        m_prefetch->prefetch(m_worklist->at(current + 1).patientid);
}

void ReadingSession::eraseAll()
{
    m_loader->cancel();
    m_loader->cancelCellImage();
    m_ctx.dm.PatientInfoQ.close();
    // Nothing of the study that was shown may reach the next patient's fax or comparison.
    clearStudy();
    CurrentPatientId.clear();
    emit erased();
    emit changed();
}

ReadingOutcome ReadingSession::openPatient(const QString& patientId)
{
    eraseAll();
    // The newest picture travels while the study list and the image list are read.
    QString error;
    if (!m_loader->fetchAhead(patientId, &error))
        return ReadingOutcome::failed(error);
    return reopenStudyList(studies(), patientId);
}

ReadingOutcome ReadingSession::stepPatient(PatientStep step)
{
    ReloadOnActivate = true;
    // prior()/next() refuse at the ends, which leaves the same patient to be opened again.
    if (m_worklist) {
        if (step == PatientStep::Previous)
            m_worklist->prior();
        else
            m_worklist->next();
    }
    return openPatient(currentWorklistPatient(m_worklist));
}

// --- the patient's study list

QString ReadingSession::studyListPatient() const
{
    return m_studies->isOpen() ? m_studies->boundValue(QStringLiteral(":1")).toString() : QString();
}

ReadingOutcome ReadingSession::handOver(const QString& patientId)
{
    eraseAll();
    ReloadOnActivate = true;
    return reopenStudyList(*m_studies, patientId);
}

ReadingOutcome ReadingSession::activate()
{
    if (!ReloadOnActivate || m_studyListHeld)
        return ReadingOutcome::done();
    eraseAll();
    return reopenStudyList(studies(), currentWorklistPatient(m_worklist));
}

void ReadingSession::selectCell(const QString& caption)
{
    ImageRowFile = m_ctx.dm.ImagesListQ.text(QStringLiteral("filename"));
    m_loader->fetchCellImage(caption);
}

ReadingOutcome ReadingSession::openCellRecord(const QString& jpeg)
{
    QString error;
    if (m_loader->openImageRecord(jpeg, &error))
        return ReadingOutcome::done();
    return ReadingOutcome::failed(error);
}

ReadingOutcome ReadingSession::refreshSoundBy()
{
    if (!m_loaded)
        return ReadingOutcome::refused(Refusal::NoStudyLoaded);
    Query q(m_ctx.dm.MySQLServer1, QStringLiteral("SoundByQuery"));
    const StudyKey& key = m_loaded->key;
    if (!Statement{QStringLiteral("select SoundByRadiologistName from worklist where dos =:1 and "
                                  "patientid =:2 and CAST(exam as char(255)) =:3 order by id desc limit 1")}
             .bind(QStringLiteral(":1"), key.dos)
             .bind(QStringLiteral(":2"), key.patientId)
             .bind(QStringLiteral(":3"), key.listedExam)
             .openIn(q))
        return ReadingOutcome::failed(q.lastError());
    m_soundBy = soundByLine(q.text(QStringLiteral("SoundByRadiologistName")));
    emit changed();
    return ReadingOutcome::done();
}

ReadingOutcome ReadingSession::markDictated()
{
    if (const ReadingOutcome inHand = studyInHand(); !inHand.ok())
        return inHand;
    const StudyKey key = m_loaded->key;
    if (const ReadingOutcome marked = fromWrite(dictation::markDictated(m_ctx.dm, key, m_ctx.session));
        !marked.ok())
        return marked;
    QString error;
    if (!dictation::refreshStudies(*m_studies, key, &error))
        return ReadingOutcome::failed(error);
    return refreshSoundBy();
}

ReadingOutcome ReadingSession::printPicture(PicturePrinter& printer) const
{
    if (m_picture.isEmpty())
        return ReadingOutcome::refused(Refusal::NoPicture);
    // A picture is printed under no header, so only the study it came with says whose it is: never
    // one of another study than the one whose header is on screen.
    if (!m_loaded || !m_picture.source().study.sameStudy(m_loaded->key))
        return ReadingOutcome::refused(Refusal::PictureElsewhere);
    return printer.print(m_picture.image());
}

ReadingOutcome ReadingSession::setNegativeResult(bool overMet)
{
    if (const ReadingOutcome inHand = studyInHand(); !inHand.ok())
        return inHand;
    const report::EditorStudy study = editorStudy();
    // The normal report replaces only the report the viewer shows for the study, or the one stored
    // meanwhile that the user chose to write over.
    const report::ReportRows replaced = overMet && m_negativeMet
                                            ? m_negativeMet->stored
                                            : report::shownReport(m_ctx.dm.PatientInfoQ, study.key);
    m_negativeMet.reset();
    const report::QuickReportOutcome filed = report::setNegativeResult(m_ctx.dm, study, replaced);
    if (filed.missingMacro)
        return ReadingOutcome::refused(Refusal::NoNormalReport);
    if (filed.write.status == WriteStatus::ChangedElsewhere)
        m_negativeMet = NegativeMet{filed.stored, filed.changed};
    return fromWrite(filed.write);
}

// ------------------------------------------------------------------------------ the editor's report

report::EditorStudy ReadingSession::editorStudy() const
{
    if (!m_loaded)
        return {};
    report::EditorStudy s;
    s.key = m_loaded->key;
    s.patientName = m_loaded->patientName;
    s.doctorName = m_loaded->doctorName;
    s.radiologist = m_loaded->radiologist;
    s.reportingRadiologistId = m_loaded->reportingRadiologistId;
    s.doctorFax = m_loaded->doctorFax;
    s.macroGroupId = m_loaded->macroGroupId;
    return s;
}

ReadingOutcome ReadingSession::openReport()
{
    if (!m_loaded)
        return ReadingOutcome::refused(Refusal::NoStudyLoaded);
    m_openedReport = m_report.load(editorStudy());
    if (!m_openedReport.ok())
        return ReadingOutcome::failed(m_openedReport.error);
    return ReadingOutcome::done();
}

ReadingOutcome ReadingSession::saveReport(const report::ReportTexts& texts, const QString& timeStamp)
{
    // Over the editor's own read, never over one made now: a save made elsewhere since the editor
    // showed the report would otherwise look like the report the user saw.
    if (!m_report.holds())
        return ReadingOutcome::refused(Refusal::NoStudyLoaded);
    return fromWrite(m_report.save(texts, timeStamp));
}

ReadingOutcome ReadingSession::resetReport()
{
    if (!m_report.holds())
        return ReadingOutcome::refused(Refusal::NoStudyLoaded);
    return fromWrite(m_report.reset());
}

ReadingOutcome ReadingSession::saveMacro(const QString& title, const QString& resultHtml,
                                         const QString& impressionHtml)
{
    if (!m_report.holds())
        return ReadingOutcome::refused(Refusal::NoStudyLoaded);
    const report::MacroSaveOutcome saved =
        report::saveMacro(m_ctx.dm, m_report.held(), title, resultHtml, impressionHtml);
    if (!saved.write.ok())
        return fromWrite(saved.write);
    if (!saved.refreshError.isEmpty())
        return ReadingOutcome::failed(saved.refreshError, FailedStep::MacroList);
    return ReadingOutcome::done();
}

// ------------------------------------------------------------------------------ the report sheet

ReadingOutcome ReadingSession::buildSheet(SheetOf of, bool withImages)
{
    report::ReportStudy study;
    QString doctorFax;
    if (of == SheetOf::StudyOnScreen) {
        if (const ReadingOutcome inHand = studyInHand(); !inHand.ok())
            return inHand;
        study = report::ReportStudy::of(*m_loaded);
        doctorFax = m_loaded->doctorFax;
    } else {
        if (!m_report.holds())
            return ReadingOutcome::refused(Refusal::NoStudyLoaded);
        study = m_report.held().sheet();
        doctorFax = m_report.held().doctorFax;
    }
    m_sheetData = m_sheetBuilder.build(study, withImages);
    m_sheetDoc = report::layoutSheet(report::reportSheetTemplate(), m_sheetData);
    m_sheetDoctorFax = doctorFax;
    m_sheetBuilt = true;
    if (!m_sheetDoc.messages.isEmpty())
        return ReadingOutcome::failed(m_sheetDoc.messages.join(QLatin1Char('\n')));
    return ReadingOutcome::done();
}

void ReadingSession::reloadSignature()
{
    if (!m_loaded)
        return;
    const report::ReportStudy study = report::ReportStudy::of(*m_loaded);
    // The sheet read the study's radiologist from its row; the loaded one may predate a save.
    const bool sameStudy = m_sheetData.study.key.sameStudy(study.key);
    const QString readRadiologist = m_sheetData.study.radiologistId;
    m_sheetData.study = study;
    if (sameStudy)
        m_sheetData.study.radiologistId = readRadiologist;
    m_sheetData.signature = QImage();
    m_sheetBuilder.readSignature(m_sheetData);
    m_sheetDoc = report::layoutSheet(report::reportSheetTemplate(), m_sheetData);
}

QString ReadingSession::reportPdfPath() const
{
    return QDir(m_ctx.settings.resolvedWorkDir()).filePath(report::reportPdfName());
}

ReadingOutcome ReadingSession::saveSheetPdf(const QString& path)
{
    if (!m_sheetBuilt)
        return ReadingOutcome::refused(Refusal::NoSheet);
    QString error;
    if (!report::exportSheetPdf(m_sheetDoc, path, &error))
        return ReadingOutcome::failed(error);
    return ReadingOutcome::done();
}

ReadingOutcome ReadingSession::writeReportPdf()
{
    return saveSheetPdf(reportPdfPath());
}

ReadingOutcome ReadingSession::sheetCarriesReport() const
{
    if (!m_sheetBuilt)
        return ReadingOutcome::refused(Refusal::NoSheet);
    // A sheet without its report is blank where the report goes: it may be shown, never sent.
    if (!m_sheetData.textsRead)
        return ReadingOutcome::refused(Refusal::SheetTextsUnread);
    if (!m_sheetData.rowFound)
        return ReadingOutcome::refused(Refusal::SheetRowGone);
    return ReadingOutcome::done();
}

ReadingOutcome ReadingSession::faxReportPdf(const QString& number)
{
    if (const ReadingOutcome carries = sheetCarriesReport(); !carries.ok())
        return carries;
    QFile file(reportPdfPath());
    if (!file.open(QIODevice::ReadOnly))
        return ReadingOutcome::failed(file.errorString(), FailedStep::ReadPdf);
    const Outcome queued = report::queueFax(m_ctx.dm, m_sheetData.study, number, file.readAll());
    if (!queued.ok)
        return ReadingOutcome::failed(queued.error, FailedStep::Queue);
    return ReadingOutcome::done();
}

ReadingOutcome ReadingSession::mailReportPdf(const QString& address)
{
    if (const ReadingOutcome carries = sheetCarriesReport(); !carries.ok())
        return carries;
    const report::MailOutcome sent = report::mailReport(m_ctx.web, reportPdfPath(), address);
    switch (sent.failed) {
    case report::MailOutcome::Step::None:
        return ReadingOutcome::done();
    case report::MailOutcome::Step::Upload:
        return ReadingOutcome::failed(sent.error, FailedStep::Upload);
    case report::MailOutcome::Step::Gateway:
        return ReadingOutcome::failed(sent.error, FailedStep::Gateway);
    case report::MailOutcome::Step::NotTried:
    case report::MailOutcome::Step::ReadFile:
        break;
    }
    return ReadingOutcome::failed(sent.error, FailedStep::ReadPdf);
}

} // namespace talma::reading
