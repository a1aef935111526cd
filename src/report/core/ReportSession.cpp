#include "report/core/ReportSession.h"

#include "data/DataModule.h"
#include "data/Query.h"
#include "data/Session.h"
#include "data/Statement.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace talma::report {

namespace {

// The server reports changed rows, not matched ones: re-saving the same text would look like a
// study that is not there. Counting first, with the rows locked, gives the matched rows.
Statement countRows(const EditorStudy& st)
{
    return Statement{
        QStringLiteral(
            "select count(*) as matched from worklist where dos=:1 and patientid=:2 and exam=:3 for update")}
        .bind(QStringLiteral(":1"), st.key.dos)
        .bind(QStringLiteral(":2"), st.key.patientId)
        .bind(QStringLiteral(":3"), st.key.exam);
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
    m_readOk = false;
    StoredReport r;
    Query q(m_dm.MySQLServer1, QStringLiteral("ReportReadQuery"));
    const Statement select =
        Statement{QStringLiteral(
                      "select resultat, impression, examreason from worklist where dos=:1 and patientid=:2 "
                      "and exam=:3")}
            .bind(QStringLiteral(":1"), study.key.dos)
            .bind(QStringLiteral(":2"), study.key.patientId)
            .bind(QStringLiteral(":3"), study.key.exam);
    if (!select.openIn(q)) {
        r.error = q.lastError();
        return r;
    }
    r.read = true;
    r.found = q.recordCount() > 0;
    m_readOk = r.found;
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
    if (!m_readOk) {
        out.status = WriteStatus::NotRead;
        return out;
    }
    Connection& conn = m_dm.MySQLServer1;
    if (!conn.begin(&out.error))
        return out;
    Query q(m_dm.MySQLServer1, QStringLiteral("ReportWriteQuery"));
    auto fail = [&](const QString& error) {
        out.error = error;
        conn.rollback();
        return out;
    };
    if (!countRows(*m_held).openIn(q))
        return fail(q.lastError());
    if (q.integer(QStringLiteral("matched")) == 0) {
        conn.rollback();
        out.status = WriteStatus::StudyNotFound;
        return out;
    }
    QString error;
    if (!statements(q, &error))
        return fail(error);
    if (!conn.commit(&error))
        return fail(error);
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
    const EditorStudy& st = *m_held;
    return writeHeld([&](Query& q, QString* error) {
        const Statement save =
            Statement{QStringLiteral(
                          "update worklist set resultat =:1 , impression=:2 , status=:6 , radiologistid=:7 , "
                          "ReportTimeStamp=:8  where dos=:3 and patientid=:4 and exam=:5")}
                .bind(QStringLiteral(":1"), texts.resultHtml)
                .bind(QStringLiteral(":2"), texts.impressionHtml)
                .bind(QStringLiteral(":3"), st.key.dos)
                .bind(QStringLiteral(":4"), st.key.patientId)
                .bind(QStringLiteral(":5"), st.key.exam)
                .bind(QStringLiteral(":6"), QStringLiteral("Final"))
                .bind(QStringLiteral(":7"), radiologist)
                .bind(QStringLiteral(":8"), timeStamp);
        const Statement transcribed =
            Statement{
                QStringLiteral(
                    "update worklist set transcriptionStatus =:1 where dos=:3 and patientid=:4 and exam=:5")}
                .bind(QStringLiteral(":1"), QStringLiteral("Transcripted"))
                .bind(QStringLiteral(":3"), st.key.dos)
                .bind(QStringLiteral(":4"), st.key.patientId)
                .bind(QStringLiteral(":5"), st.key.exam);
        if (!save.execIn(q) || (transcriptionist && !transcribed.execIn(q))) {
            *error = q.lastError();
            return false;
        }
        return true;
    });
}

WriteOutcome ReportSession::reset()
{
    if (!m_held)
        return {WriteStatus::StudyNotFound, {}};
    const EditorStudy& st = *m_held;
    return writeHeld([&](Query& q, QString* error) {
        const Statement reset =
            Statement{QStringLiteral(
                          "update worklist set status=:1,impression=:3 , resultat=:4 , radiologistid=0 , "
                          "soundstatus=:8 where dos=:5 and patientid=:6 and exam=:7")}
                .bind(QStringLiteral(":1"), QStringLiteral("New"))
                .bind(QStringLiteral(":3"), QStringLiteral(""))
                .bind(QStringLiteral(":4"), QStringLiteral(""))
                .bind(QStringLiteral(":5"), st.key.dos)
                .bind(QStringLiteral(":6"), st.key.patientId)
                .bind(QStringLiteral(":7"), st.key.exam)
                .bind(QStringLiteral(":8"), QStringLiteral("no sound"));
        if (!reset.execIn(q)) {
            *error = q.lastError();
            return false;
        }
        return true;
    });
}

} // namespace talma::report
