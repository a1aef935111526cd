#pragma once

#include "data/Outcome.h"

#include <QString>

namespace talma::reading {

// Why an operation of the reading session did nothing. The window words each one.
enum class Refusal {
    None,
    NoStudyLoaded,     // nothing on screen: emptied, or the last load failed
    RowMoved,          // the study list's current row is another study than the one on screen
    StudyGone,         // the study on screen matches no row any more
    ResultsMissing,    // the Results text is empty
    ImpressionMissing, // the Impression text is empty
    NotRead,           // the study's stored report was never read, so a write could lose it
    NoNormalReport,    // no normal report is stored to file as the negative result
    NoSheet,           // no report sheet was built to send
    SheetTextsUnread,  // the sheet's report texts could not be read: it is blank where the report goes
    SheetRowGone,      // the sheet's study is no longer in the worklist
    Cancelled,         // the user cancelled a question the operation asked
    NoPrinter,         // no printer to print on
    NoPicture,         // no picture is on screen
    PictureElsewhere,  // the picture on screen is not of the study on screen
};

// The step that failed, for an operation of several steps whose failures the window words apart.
enum class FailedStep {
    None,
    ReadPdf,   // "report.pdf" could not be read back
    Queue,     // the fax queue refused the row
    Upload,    // the web server took no attachment
    Gateway,   // the mail gateway refused the mail
    MacroList, // the macro was stored; only the macro list could not be read again
};

// What one operation on the study on screen came to: the one shape every operation of the
// reading session returns, for the window to word. A default-made outcome is a failure: only an
// operation that got through says so.
struct ReadingOutcome
{
    enum class Kind {
        Done,
        Refused,          // nothing was done, for `refusal`
        Failed,           // the system's own text in `error`; steps before it stay done
        ChangedElsewhere, // another save came first: its time stamp in `storedTimeStamp`
    };
    Kind kind = Kind::Failed;
    Refusal refusal = Refusal::None;
    QString error;
    QString storedTimeStamp;
    FailedStep step = FailedStep::None; // with Failed, for an operation of several steps

    bool ok() const { return kind == Kind::Done; }

    static ReadingOutcome done() { return {Kind::Done, Refusal::None, {}, {}, FailedStep::None}; }
    static ReadingOutcome refused(Refusal why) { return {Kind::Refused, why, {}, {}, FailedStep::None}; }
    static ReadingOutcome failed(const QString& error, FailedStep step = FailedStep::None)
    {
        return {Kind::Failed, Refusal::None, error, {}, step};
    }
    static ReadingOutcome changedElsewhere(const QString& storedTimeStamp)
    {
        return {Kind::ChangedElsewhere, Refusal::None, {}, storedTimeStamp, FailedStep::None};
    }
    static ReadingOutcome of(const Outcome& o) { return o.ok ? done() : failed(o.error); }
};

// A write keyed by the study, in the one shape.
inline ReadingOutcome fromWrite(const WriteOutcome& w)
{
    switch (w.status) {
    case WriteStatus::Done:
        return ReadingOutcome::done();
    case WriteStatus::ResultsMissing:
        return ReadingOutcome::refused(Refusal::ResultsMissing);
    case WriteStatus::ImpressionMissing:
        return ReadingOutcome::refused(Refusal::ImpressionMissing);
    case WriteStatus::StudyNotFound:
        return ReadingOutcome::refused(Refusal::StudyGone);
    case WriteStatus::NotRead:
        return ReadingOutcome::refused(Refusal::NotRead);
    case WriteStatus::ChangedElsewhere:
        return ReadingOutcome::changedElsewhere(w.storedTimeStamp);
    case WriteStatus::Failed:
        break;
    }
    return ReadingOutcome::failed(w.error);
}

} // namespace talma::reading
