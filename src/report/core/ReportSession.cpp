#include "report/core/ReportSession.h"

#include "data/DataModule.h"
#include "data/Query.h"
#include "data/Session.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace talma::report {

namespace {

const QString kSelectReport = QStringLiteral(
    "select resultat, impression, examreason from worklist where dos=:1 and patientid=:2 and exam=:3");
const QString kSave =
    QStringLiteral("update worklist set resultat =:1 , impression=:2 , status=:6 , radiologistid=:7 , "
                   "ReportTimeStamp=:8  where dos=:3 and patientid=:4 and exam=:5");
const QString kTranscripted =
    QStringLiteral("update worklist set transcriptionStatus =:1 where dos=:3 and patientid=:4 and exam=:5");
const QString kReset =
    QStringLiteral("update worklist set status=:1,impression=:3 , resultat=:4 , radiologistid=0 , "
                   "soundstatus=:8 where dos=:5 and patientid=:6 and exam=:7");
// The server reports changed rows, not matched ones: re-saving the same text would look like a
// study that is not there. Counting first, with the rows locked, gives the matched rows.
const QString kCount = QStringLiteral(
    "select count(*) as matched from worklist where dos=:1 and patientid=:2 and exam=:3 for update");

void bindKey(Query& q, const EditorStudy& s, const char* dos, const char* patient, const char* exam)
{
    q.bindText(QString::fromLatin1(dos), s.dos);
    q.bindText(QString::fromLatin1(patient), s.patientId);
    q.bindText(QString::fromLatin1(exam), s.exam);
}

void setStatement(Query& q, const QString& text)
{
    q.close();
    q.clear();
    q.addLine(text);
}

} // namespace

ReportSession::ReportSession(TDataModule1& dm, const Session& session) : m_dm(dm), m_session(session) {}

QString ReportSession::notAWholeNumber(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

ReportSession::Activation ReportSession::activation(const EditorStudy& current, bool keepText,
                                                    bool unsaved) const
{
    if (keepText)
        return Activation::Keep;
    if (!m_held || !unsaved)
        return Activation::Load;
    if (m_held->sameStudy(current))
        return Activation::Keep;
    if (m_keptAgainst && m_keptAgainst->sameStudy(current))
        return Activation::Keep;
    return Activation::AskDiscard;
}

StoredReport ReportSession::load(const EditorStudy& study)
{
    m_held = study;
    m_keptAgainst.reset();
    StoredReport r;
    Query& q = m_dm.Myquery;
    setStatement(q, kSelectReport);
    bindKey(q, study, ":1", ":2", ":3");
    if (!q.open()) {
        r.error = q.lastError();
        return r;
    }
    r.found = q.recordCount() > 0;
    r.result = q.text(QStringLiteral("resultat"));
    r.impression = q.text(QStringLiteral("impression"));
    r.examReason = q.text(QStringLiteral("examreason"));
    return r;
}

template <typename Statements> WriteOutcome ReportSession::writeHeld(Statements statements)
{
    WriteOutcome out;
    if (!m_held) {
        out.status = WriteStatus::StudyNotFound;
        return out;
    }
    QSqlDatabase db = m_dm.MySQLServer1.database();
    if (!db.transaction()) {
        out.error = db.lastError().text();
        return out;
    }
    Query& q = m_dm.Myquery;
    auto fail = [&](const QString& error) {
        out.error = error;
        // After a lost connection the server has already dropped the transaction.
        db.rollback();
        return out;
    };
    setStatement(q, kCount);
    bindKey(q, *m_held, ":1", ":2", ":3");
    if (!q.open())
        return fail(q.lastError());
    if (q.integer(QStringLiteral("matched")) == 0) {
        db.rollback();
        out.status = WriteStatus::StudyNotFound;
        return out;
    }
    QString error;
    if (!statements(q, &error))
        return fail(error);
    if (!db.commit())
        return fail(db.lastError().text());
    out.status = WriteStatus::Done;
    return out;
}

WriteOutcome ReportSession::save(const ReportTexts& texts, const QString& timeStamp)
{
    if (texts.resultPlain.isEmpty())
        return {WriteStatus::ResultsMissing, {}};
    if (texts.impressionPlain.isEmpty())
        return {WriteStatus::ImpressionMissing, {}};
    if (!m_held)
        return {WriteStatus::StudyNotFound, {}};
    bool number = false;
    const qint64 radiologist = m_held->reportingRadiologistId.toLongLong(&number);
    if (!number)
        return {WriteStatus::Failed, notAWholeNumber(m_held->reportingRadiologistId)};

    const bool transcriptionist = m_session.isTranscriptionist();
    return writeHeld([&](Query& q, QString* error) {
        setStatement(q, kSave);
        q.bindText(QStringLiteral(":1"), texts.resultHtml);
        q.bindText(QStringLiteral(":2"), texts.impressionHtml);
        bindKey(q, *m_held, ":3", ":4", ":5");
        q.bindText(QStringLiteral(":6"), QStringLiteral("Final"));
        q.bindInt(QStringLiteral(":7"), radiologist);
        q.bindText(QStringLiteral(":8"), timeStamp);
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
        if (!transcriptionist)
            return true;
        setStatement(q, kTranscripted);
        q.bindText(QStringLiteral(":1"), QStringLiteral("Transcripted"));
        bindKey(q, *m_held, ":3", ":4", ":5");
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
        return true;
    });
}

WriteOutcome ReportSession::reset()
{
    return writeHeld([&](Query& q, QString* error) {
        setStatement(q, kReset);
        q.bindText(QStringLiteral(":1"), QStringLiteral("New"));
        q.bindEmpty(QStringLiteral(":3"));
        q.bindEmpty(QStringLiteral(":4"));
        bindKey(q, *m_held, ":5", ":6", ":7");
        q.bindText(QStringLiteral(":8"), QStringLiteral("no sound"));
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
        return true;
    });
}

} // namespace talma::report
