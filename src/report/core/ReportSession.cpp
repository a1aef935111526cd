/*
 * Reads and writes one held study's report in the worklist under an optimistic check. load() holds
 * the study and keeps the rows it read in m_read. save() and reset() hand their updates to
 * writeHeld, which begins a transaction, re-reads the rows locked and compares them with m_read as
 * sets. It then either runs the updates and commits, or rolls back and keeps what it found in
 * m_stored and m_changed. overwriteChange() makes m_stored the new comparison base; load() must
 * precede any write.
 */
#include "report/core/ReportSession.h"

#include "data/DataModule.h"
#include "data/Query.h"
#include "data/Session.h"
#include "data/Statement.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>
#include <tuple>

namespace talma::report {

bool ReportRow::operator<(const ReportRow& other) const
{
    // Compares the four fields in order, so sort and unique in sameReport group identical rows
    // together.
    return std::tie(result, impression, status, timeStamp) <
           std::tie(other.result, other.impression, other.status, other.timeStamp);
}

bool sameReport(ReportRows a, ReportRows b)
{
    // Both lists are copies, so sorting them leaves the callers' lists alone; e.g. [A, A, B] and
    // [B, A] both reduce to [A, B] and compare equal.
    for (ReportRows* rows : {&a, &b}) {
        std::sort(rows->begin(), rows->end());
        rows->erase(std::unique(rows->begin(), rows->end()), rows->end());
    }
    return a == b;
}

ReportRow changedRow(const ReportRows& stored, const ReportRows& read)
{
    for (const ReportRow& row : stored)
        if (!read.contains(row))
            return row;
    // Reached when every stored row was also read, so read held an extra distinct row; an empty
    // stored list gives a default row.
    return stored.value(0);
}

// The server reports changed rows, not matched ones: re-saving the same text would look like a
// study that is not there. Reading the rows first, locked, gives the matched rows too.
bool readReportRows(Query& q, const StudyKey& key, bool lock, ReportRows* rows, QString* error)
{
    const QString select = QStringLiteral(
        "select resultat, impression, status, ReportTimeStamp from worklist where dos=:1 and patientid=:2 "
        "and exam=:3");
    // With lock, FOR UPDATE holds the matched rows until the caller's transaction ends.
    if (!Statement{lock ? select + QStringLiteral(" for update") : select}
             .bind(QStringLiteral(":1"), key.dos)
             .bind(QStringLiteral(":2"), key.patientId)
             .bind(QStringLiteral(":3"), key.exam)
             .openIn(q)) {
        *error = q.lastError();
        return false;
    }
    const int result = q.fieldIndex(QStringLiteral("resultat"));
    const int impression = q.fieldIndex(QStringLiteral("impression"));
    const int status = q.fieldIndex(QStringLiteral("status"));
    const int stamp = q.fieldIndex(QStringLiteral("ReportTimeStamp"));
    // rows is cleared only after the statement ran, so a failed read leaves it as it was.
    rows->clear();
    for (int r = 0; r < q.recordCount(); ++r)
        rows->append({q.valueAt(r, result).toString(), q.valueAt(r, impression).toString(),
                      q.valueAt(r, status).toString(), q.valueAt(r, stamp).toString()});
    return true;
}

ReportSession::ReportSession(TDataModule1& dm, const Session& session) : m_dm(dm), m_session(session) {}

void ReportSession::overwriteChange()
{
    // Without a refused write m_stored is empty, and the comparison base stays the report read at
    // load.
    if (!m_stored.isEmpty())
        m_read = m_stored;
}

QString ReportSession::notAWholeNumber(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

ReportSession::Activation ReportSession::activation(const EditorStudy& current, bool keepText,
                                                    bool unsaved) const
{
    // KeepText wins first; with nothing held or nothing unsaved it loads; unsaved text stays
    // without asking while the viewer shows the held study or the one it was already kept against.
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
    // All per-study state is reset before the read, so a failed read leaves m_readOk false and
    // writeHeld answers NotRead.
    m_held = study;
    m_keptAgainst.reset();
    m_readOk = false;
    m_read.clear();
    m_stored.clear();
    StoredReport r;
    Query q(m_dm.MySQLServer1, QStringLiteral("ReportReadQuery"));
    const Statement select =
        Statement{
            QStringLiteral("select resultat, impression, examreason, status, ReportTimeStamp from worklist "
                           "where dos=:1 and patientid=:2 and exam=:3")}
            .bind(QStringLiteral(":1"), study.key.dos)
            .bind(QStringLiteral(":2"), study.key.patientId)
            .bind(QStringLiteral(":3"), study.key.exam);
    if (!select.openIn(q)) {
        r.error = q.lastError();
        return r;
    }
    r.read = true;
    // Writes need at least one row: a read that found none still holds the study but forbids Save
    // and Reset.
    r.found = q.recordCount() > 0;
    m_readOk = r.found;
    r.result = q.text(QStringLiteral("resultat"));
    r.impression = q.text(QStringLiteral("impression"));
    r.examReason = q.text(QStringLiteral("examreason"));
    for (int row = 0; row < q.recordCount(); ++row)
        r.rows.append({q.valueAt(row, q.fieldIndex(QStringLiteral("resultat"))).toString(),
                       q.valueAt(row, q.fieldIndex(QStringLiteral("impression"))).toString(),
                       q.valueAt(row, q.fieldIndex(QStringLiteral("status"))).toString(),
                       q.valueAt(row, q.fieldIndex(QStringLiteral("ReportTimeStamp"))).toString()});
    m_read = r.rows;
    return r;
}

template <typename Statements> WriteOutcome ReportSession::writeHeld(Statements statements)
{
    WriteOutcome out;
    // No held study gives StudyNotFound and an unread one NotRead, both before any database
    // access.
    if (!m_held) {
        out.status = WriteStatus::StudyNotFound;
        return out;
    }
    if (!m_readOk) {
        out.status = WriteStatus::NotRead;
        return out;
    }
    Connection& conn = m_dm.MySQLServer1;
    // A failed begin returns with its error text and leaves no transaction to roll back.
    if (!conn.begin(&out.error))
        return out;
    Query q(m_dm.MySQLServer1, QStringLiteral("ReportWriteQuery"));
    // From here every path ends in either rollback or commit.
    auto fail = [&](const QString& error) {
        out.error = error;
        conn.rollback();
        return out;
    };
    QString error;
    ReportRows stored;
    if (!readReportRows(q, m_held->key, true, &stored, &error))
        return fail(error);
    // The rows were deleted since load, so there is nothing to write.
    if (stored.isEmpty()) {
        conn.rollback();
        out.status = WriteStatus::StudyNotFound;
        return out;
    }
    // E.g. load read status New and another workstation saved Final since: nothing is written, the
    // found rows go to m_stored, and the first differing row's time stamp is returned.
    if (!sameReport(stored, m_read)) {
        conn.rollback();
        m_stored = stored;
        m_changed = changedRow(stored, m_read);
        out.status = WriteStatus::ChangedElsewhere;
        out.storedTimeStamp = m_changed.timeStamp;
        return out;
    }
    ReportRows written;
    // The rows are re-read inside the same transaction, before commit, so written is exactly what
    // this write left.
    if (!statements(q, &error) || !readReportRows(q, m_held->key, false, &written, &error))
        return fail(error);
    if (!conn.commit(&error))
        return fail(error);
    // What this editor wrote is what its next write may replace.
    m_read = written;
    // Dropping m_stored keeps a later overwriteChange from restoring an older refusal.
    m_stored.clear();
    out.status = WriteStatus::Done;
    return out;
}

WriteOutcome ReportSession::save(const ReportTexts& texts, const QString& timeStamp)
{
    // These checks run on the plain texts, result before impression, before any database access;
    // the HTML forms are what gets stored.
    if (texts.resultPlain.isEmpty())
        return {WriteStatus::ResultsMissing, {}, {}};
    if (texts.impressionPlain.isEmpty())
        return {WriteStatus::ImpressionMissing, {}, {}};
    if (!m_held)
        return {WriteStatus::StudyNotFound, {}, {}};
    bool number = false;
    // E.g. "12" binds 12, while "" or "12a" fails with notAWholeNumber and writes nothing.
    const qint64 radiologist = m_held->reportingRadiologistId.toLongLong(&number);
    if (!number)
        return {WriteStatus::Failed, notAWholeNumber(m_held->reportingRadiologistId), {}};

    const bool transcriptionist = m_session.isTranscriptionist();
    const EditorStudy& st = *m_held;
    // The lambda captures texts, st and radiologist by reference; writeHeld calls it before
    // returning, so they stay valid.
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
        // The transcription update runs only for a transcriptionist and only after the report
        // update succeeded; either failure makes writeHeld roll both back.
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
        return {WriteStatus::StudyNotFound, {}, {}};
    const EditorStudy& st = *m_held;
    return writeHeld([&](Query& q, QString* error) {
        // Unlike save, this leaves the time stamp and the transcription status untouched.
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
