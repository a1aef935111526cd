#pragma once

#include <QString>

namespace talma {

// What a step came to, for the window to word and show; nothing here talks to the user. A
// default-made outcome is a failure: only a step that got through says so.
struct Outcome
{
    bool ok = false;
    QString error; // the reason, when not ok

    static Outcome success() { return {true, {}}; }
    static Outcome failure(const QString& error) { return {false, error}; }
};

// What a write keyed by a study came to.
enum class WriteStatus {
    Done,
    ResultsMissing,    // nothing written
    ImpressionMissing, // nothing written
    StudyNotFound,     // the key matched no row: nothing written
    NotRead,           // the held study's stored report was never read: nothing written
    ChangedElsewhere,  // the stored report is no longer the one read (another workstation wrote
                       // it since): nothing written; its time stamp in `storedTimeStamp`
    Failed,            // database or conversion error, in `error`; nothing written
};

struct WriteOutcome
{
    WriteStatus status = WriteStatus::Failed;
    QString error;
    QString storedTimeStamp; // with ChangedElsewhere: the stored report's time stamp
    bool ok() const { return status == WriteStatus::Done; }
};

} // namespace talma
