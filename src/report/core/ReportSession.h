#pragma once

#include "data/Outcome.h"
#include "report/core/EditorStudy.h"

#include <QList>
#include <QString>

#include <optional>

namespace talma {
class Query;
class TDataModule1;
struct Session;
struct StudyKey;
} // namespace talma

namespace talma::report {

// One worklist row's report, as a write compares it before replacing it.
struct ReportRow
{
    QString result;
    QString impression;
    QString status;
    QString timeStamp;
    bool operator==(const ReportRow& other) const = default;
    bool operator<(const ReportRow& other) const;
};
// A study's report over all its rows. Rows carry the same report unless something wrote them one
// by one, so two reads are compared as the sets of different row reports they found.
using ReportRows = QList<ReportRow>;
bool sameReport(ReportRows a, ReportRows b);
// Reads `key`'s report on every row; `lock` keeps the rows from any other writer until the running
// transaction ends, so what is compared is what gets replaced.
bool readReportRows(Query& q, const StudyKey& key, bool lock, ReportRows* rows, QString* error);
// The stored report to name when a write meets a changed one: the first row that differs from
// what was read (any row when none does).
ReportRow changedRow(const ReportRows& stored, const ReportRows& read);

// The stored report of one study; texts are empty when a column is NULL or no row matched. Only
// a read that ran says ok: a report made any other way is a failure.
struct StoredReport
{
    QString result;
    QString impression;
    QString examReason;
    ReportRows rows;   // every row's report, as later writes compare it
    bool read = false; // the statement ran
    bool found = false;
    QString error; // the database's text when the read failed
    bool ok() const { return read && error.isEmpty(); }
};

// The two boxes as Save takes them.
struct ReportTexts
{
    QString resultHtml;
    QString impressionHtml;
    QString resultPlain;
    QString impressionPlain;
};

using talma::WriteOutcome;
using talma::WriteStatus;

// The report editor without its window: which study it holds, whether an activation may replace
// the boxes, and the statements that read, save and reset that study's report.
class ReportSession
{
public:
    ReportSession(TDataModule1& dm, const Session& session);

    enum class Activation {
        Load,       // take the viewer's current study and its stored texts
        Keep,       // leave the boxes, the header and the held study as they are
        AskDiscard, // unsaved text of the held study while the viewer shows another one
    };
    // What becoming active does, given the viewer's current study, the KeepText flag and whether
    // the boxes hold text that is not stored.
    Activation activation(const EditorStudy& current, bool keepText, bool unsaved) const;
    // The user kept the unsaved text of the held study although the viewer shows `current`: no
    // further question until the viewer shows yet another study.
    void keepAgainst(const EditorStudy& current) { m_keptAgainst = current; }

    // Holds `study` from now on and reads its stored texts (the hold happens even when the read
    // fails, so nothing is ever written to the study held before).
    StoredReport load(const EditorStudy& study);
    bool holds() const { return m_held.has_value(); }
    // The held study's stored report was read and found: only then may Save or Reset replace it,
    // or text typed over emptied boxes would replace a report nobody saw.
    bool readSucceeded() const { return m_readOk; }
    const EditorStudy& held() const { return *m_held; }

    // Files both texts as the held study's final report, stamped `timeStamp`; a transcriptionist's
    // save also marks the study transcribed. Both updates commit together or not at all.
    WriteOutcome save(const ReportTexts& texts, const QString& timeStamp);
    // Sets the held study back to new, with empty texts, no radiologist and no sound.
    WriteOutcome reset();
    // Save and Reset replace only the report that was read: when another workstation stored one
    // since, they write nothing and answer ChangedElsewhere. The report met then:
    const ReportRow& changedReport() const { return m_changed; }
    // The user chose to write over the report met: the next Save or Reset compares with it in
    // place of the one read (a further change meanwhile is met again).
    void overwriteChange();

    // "'x' is not a valid integer value", the conversion error every whole-number value reports.
    static QString notAWholeNumber(const QString& text);

private:
    // Runs `statements` inside one transaction, after locking the held study's rows and finding
    // them as they were read.
    template <typename Statements> WriteOutcome writeHeld(Statements statements);

    TDataModule1& m_dm;
    const Session& m_session;
    std::optional<EditorStudy> m_held;
    std::optional<EditorStudy> m_keptAgainst;
    bool m_readOk = false;
    ReportRows m_read;   // the report the next write may replace
    ReportRows m_stored; // as the last refused write found it
    ReportRow m_changed;
};

} // namespace talma::report
