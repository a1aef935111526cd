#pragma once

#include "common/Stack.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

namespace talma::worklist {
class WorklistList;
}

namespace talma::test {

// The worklist tests' shared stack, with a few accounts and studies chosen so that
// each rule of the fill decides which patients show.
//
// Image rows (id: patient, name, doctor, dates, status, soundstatus):
//   1, 2: P1    Alice Anders  Dr Adams    2024-01-10  Final  no sound
//   3:    pat-7 Bert Baker    Dr Adams    2024-02-01  NEW    no sound
//   4:    PAT-7 Bert Baker    Dr Adams    2024-02-05  Final  Dictated
//   5:    P3    Carla Cruz    Dr O'Brien  2024-03-01  New    no sound
//   6:    P4    Dan Dorn      Dr Zed      2024-03-02  NEW    no sound
//   7:    P1    Alice Anders  Dr Adams    2024-03-15  NEW    Dictated
//   8:    P5    Anna Ames     Dr O'Brien  2024-01-20  NEW    no sound
class WorklistDb : public StackFixture
{
public:
    // Account ids of the fixture.
    enum Account {
        Radiologist = 1,      // 'Dr Adams', 'Dr O''Brien'
        Transcriptionist = 2, // empty doctor list
        Guest = 3,            // no role; 'Dr Zed'
        EmptyList = 4,        // Radiologist with an empty doctor list
        Malformed = 5,        // Radiologist; folder not a list of literals
        Injection = 6,        // Radiologist; folder that would reopen the statement if pasted
    };

    WorklistDb();
    static WorklistDb& get() { return sharedStack<WorklistDb>(); }

    static Session session(Account account);
};

// A test on this stack ends at its first check when the stack is down, before a window runs a
// statement and shows the failure in a box that nobody answers.
template <class Base = ::testing::Test> class WorklistTest : public Base
{
protected:
    void SetUp() override { TALMA_REQUIRE_STACK(WorklistDb::get()); }
};

// Ids of the rows the list shows, in its own order.
QList<qint64> visibleIds(const worklist::WorklistList& list);

// Renames the worklist table away for the lifetime of the guard, so statements on it fail.
class WorklistTableAway
{
public:
    WorklistTableAway();
    ~WorklistTableAway();
};

} // namespace talma::test
