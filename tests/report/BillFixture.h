#pragma once

#include "common/Stack.h"

#include <gtest/gtest.h>

#include <QString>

namespace talma::test {

// The report-output tests' shared stack.
//
// Accounts: 7 "Dr Seven" and 8 "Dr Eight" (Radiologists), 9 login "qivu" (the administrator).
// Studies in May 2024 (patient, exam, dates, status, radiologist; cost from examcost, else 20):
//   M1  CT Head   2024-05-01  Final  7   45.50   two image rows
//   M2  MR Knee   2024-05-10  Final  7  120.25
//   M3  XR Chest  2024-05-05  Final  8   20.00
//   M4  US Abd    2024-05-06  NEW    7
//   M0  CT Spine  2024-04-30  Final  7   (the day before the range)
//   M9  CT Spine  2024-05-11  Final  7   (the day after)
// June 2024: 45 final studies J01..J45 of radiologist 8, one a day from 2024-06-01 on with the
// dates wrapping at the month's end, for bills that run over several pages.
class BillDb : public StackFixture
{
public:
    enum Account { Seven = 7, Eight = 8, Admin = 9 };

    BillDb();
    static BillDb& get() { return sharedStack<BillDb>(); }

    static Session session(Account account);
};

// A test on this stack ends at its first check when the stack is down, before a window runs a
// statement and shows the failure in a box that nobody answers.
class BillTest : public ::testing::Test
{
protected:
    void SetUp() override { TALMA_REQUIRE_STACK(BillDb::get()); }
};

// What a window needs from the application, for one account.
struct BillContext
{
    explicit BillContext(BillDb::Account account)
        : session(BillDb::session(account)),
          web(BillDb::get().settings.webBase()), ctx{BillDb::get().settings, BillDb::get().dm, web, session}
    {
    }
    Session session;
    WebClient web;
    Context ctx;
};

} // namespace talma::test
