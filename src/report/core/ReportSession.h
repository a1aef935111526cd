#pragma once

#include "data/Outcome.h"
#include "report/core/EditorStudy.h"

#include <QString>

#include <optional>

namespace talma {
class TDataModule1;
struct Session;
} // namespace talma

namespace talma::report {

// The stored report of one study; texts are empty when a column is NULL or no row matched. Only
// a read that ran says ok: a report made any other way is a failure.
struct StoredReport
{
    QString result;
    QString impression;
    QString examReason;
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

    // "'x' is not a valid integer value", the conversion error every whole-number value reports.
    static QString notAWholeNumber(const QString& text);

private:
    // Runs `statements` after counting the held study's rows, inside one transaction.
    template <typename Statements> WriteOutcome writeHeld(Statements statements);

    TDataModule1& m_dm;
    const Session& m_session;
    std::optional<EditorStudy> m_held;
    std::optional<EditorStudy> m_keptAgainst;
    bool m_readOk = false;
};

} // namespace talma::report
