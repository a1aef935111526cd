#pragma once

#include "data/Statement.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <utility>

namespace talma {
class TDataModule1;
struct Session;
} // namespace talma

namespace talma::worklist {

class WorklistList;

// The four search boxes. A box counts as filled when its text is not empty; blanks are text.
struct SearchBoxes
{
    QString patientId;
    QString patientName;
    QString refDoctor;
    QString dos;
};

// Fill modes: "" the full list, "-1" a search, anything else the initial letter of the name.
inline const QString kSearchMode = QStringLiteral("-1");

// The first parameter number of the doctor names; the search uses 1 to 4.
constexpr int kFirstDoctorParam = 10;

// Picks the one statement for the mode and role. The doctor names stand in the statement as
// placeholders, one per name; a Transcriptionist's statements have none.
Statement buildWorklistStatement(const QString& mode, bool transcriptionist, const QStringList& doctors,
                                 const SearchBoxes& boxes);

// The fill of the worklist: reads the account's doctor list, runs one statement in
// PatientListQuery and rebuilds the list with one row per patient.
class WorklistFill
{
public:
    enum class Result {
        Filled,  // the list holds the fill's rows (possibly none)
        Refused, // the doctor list cannot be read as a list: no statement sent, the list unchanged
        Failed,  // a statement failed: the list unchanged
    };

    WorklistFill(TDataModule1& dm, const Session& session, WorklistList& list);

    // Called when a fill ends in a state the user can go on from (filled or refused); a failed
    // statement leaves a shown please-wait window open until a later fill completes.
    void setFinishedHook(std::function<void()> hook) { m_finished = std::move(hook); }

    Result run(const QString& mode, const SearchBoxes& boxes = {});

    // What the user is to be told about the last run, shown by the window: empty after Filled,
    // a warning after Refused, the database's text after Failed.
    QString message() const { return m_message; }
    // A note to show on the screen about the last fill (empty when there is nothing to say).
    QString note() const { return m_note; }
    // Rows the last statement returned, before one row per patient was kept.
    int resultRows() const { return m_resultRows; }

    static QString emptyDoctorListNote();
    static QString unreadableDoctorListMessage();

private:
    TDataModule1& m_dm;
    const Session& m_session;
    WorklistList& m_list;
    std::function<void()> m_finished;
    QString m_note;
    QString m_message;
    int m_resultRows = 0;
};

} // namespace talma::worklist
