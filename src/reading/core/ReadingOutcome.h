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

    bool ok() const { return kind == Kind::Done; }

    static ReadingOutcome done() { return {Kind::Done, Refusal::None, {}, {}}; }
    static ReadingOutcome refused(Refusal why) { return {Kind::Refused, why, {}, {}}; }
    static ReadingOutcome failed(const QString& error) { return {Kind::Failed, Refusal::None, error, {}}; }
    static ReadingOutcome changedElsewhere(const QString& storedTimeStamp)
    {
        return {Kind::ChangedElsewhere, Refusal::None, {}, storedTimeStamp};
    }
    static ReadingOutcome of(const Outcome& o) { return o.ok ? done() : failed(o.error); }
};

namespace detail {

// A write outcome may or may not know of a save made elsewhere since the study was read; these
// take that case where the type has it and compile away where it has not.
template <typename Status> constexpr bool changedElsewhere(Status status)
{
    if constexpr (requires { Status::ChangedElsewhere; })
        return status == Status::ChangedElsewhere;
    else
        return false;
}

template <typename Write> QString storedTimeStamp(const Write& w)
{
    if constexpr (requires { w.storedTimeStamp; })
        return w.storedTimeStamp;
    else
        return {};
}

} // namespace detail

// A write keyed by the study, in the one shape.
template <typename Write = WriteOutcome> ReadingOutcome fromWrite(const Write& w)
{
    if (detail::changedElsewhere(w.status))
        return ReadingOutcome::changedElsewhere(detail::storedTimeStamp(w));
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
    default:
        return ReadingOutcome::failed(w.error);
    }
}

} // namespace talma::reading
