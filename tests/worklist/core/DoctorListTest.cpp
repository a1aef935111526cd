/*
 * Checks that `parseDoctorList` either yields every name in a folder text, with doubled quotes
 * undone, or refuses the whole text with no value. Also checks that `buildWorklistStatement` keeps
 * the names out of its text and passes them as bound parameters.
 */
#include "worklist/core/DoctorList.h"
#include "worklist/core/WorklistFill.h"

#include <gtest/gtest.h>

using talma::Statement;
using namespace talma::worklist;

namespace {

// `valid` says whether parsing must succeed; `names` is checked only when it does.
struct DoctorListCase
{
    const char* folder;
    bool valid;
    QStringList names;
};

// Lets gtest label each failing case by its folder text rather than by raw bytes.
void PrintTo(const DoctorListCase& c, std::ostream* os)
{
    *os << '"' << c.folder << '"';
}

class DoctorListParsing : public ::testing::TestWithParam<DoctorListCase>
{
};

TEST_P(DoctorListParsing, ReadsLiteralsOrRefuses)
{
    const auto& c = GetParam();
    const auto parsed = parseDoctorList(QString::fromUtf8(c.folder));
    // ASSERT rather than EXPECT, so a refused parse is never dereferenced below.
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (c.valid) {
        EXPECT_EQ(*parsed, c.names);
    }
}

// An empty or all-blank folder is a valid empty list, while "''" is one empty name. A comma
// without a literal on both sides, or two literals without a comma, is refused.
INSTANTIATE_TEST_SUITE_P(
    Folders, DoctorListParsing,
    ::testing::Values(DoctorListCase{"'Dr Adams'", true, {"Dr Adams"}},
                      DoctorListCase{"'Dr Adams','Dr Baker'", true, {"Dr Adams", "Dr Baker"}},
                      DoctorListCase{"  'Dr Adams' ,\t'Dr Baker'\n ", true, {"Dr Adams", "Dr Baker"}},
                      DoctorListCase{"'Dr O''Brien', 'Dr Ng'", true, {"Dr O'Brien", "Dr Ng"}},
                      DoctorListCase{"'Dr  Two  Blanks '", true, {"Dr  Two  Blanks "}},
                      DoctorListCase{"'Dr Müller'", true, {"Dr Müller"}}, DoctorListCase{"''", true, {""}},
                      DoctorListCase{"", true, {}}, DoctorListCase{"   ", true, {}},
                      // Not a list of literals.
                      DoctorListCase{"Dr Adams", false, {}}, DoctorListCase{"\"Dr Adams\"", false, {}},
                      DoctorListCase{"'Dr Adams", false, {}}, DoctorListCase{"'Dr Adams',", false, {}},
                      DoctorListCase{",'Dr Adams'", false, {}},
                      DoctorListCase{"'Dr Adams' 'Dr Baker'", false, {}},
                      DoctorListCase{"'Dr Adams',,'Dr Baker'", false, {}},
                      // Injection attempts: closing the parenthesis is refused, and a backslash (an escape on
                      // the server) is refused; a quote doubled inside stays part of one name.
                      DoctorListCase{"'Dr Nobody') or ('1'='1", false, {}},
                      DoctorListCase{"'Dr Adams'; drop table worklist; --", false, {}},
                      DoctorListCase{"'x\\', 'y'", false, {}},
                      DoctorListCase{"'x'') or 1=1 -- '", true, {"x') or 1=1 -- "}}));

// However a name is written, the statement's text stays the same: only placeholders go in.
TEST(DoctorListStatement, NamesNeverEnterTheStatementText)
{
    const QStringList plain{"Dr Adams", "Dr Baker"};
    const QStringList hostile{"x') or 1=1 -- ", "Dr O'Brien"};
    // The check repeats for the default mode, the search mode and the mode "c".
    for (const QString& mode : {QString(), kSearchMode, QStringLiteral("c")}) {
        const Statement a = buildWorklistStatement(mode, false, plain, {});
        const Statement b = buildWorklistStatement(mode, false, hostile, {});
        // The same lines for plain and hostile names show that a name's text never changes the
        // statement.
        EXPECT_EQ(a.lines, b.lines) << mode.toStdString();
        EXPECT_FALSE(b.lines.join('\n').contains(QLatin1String("1=1")));
        ASSERT_GE(b.params.size(), 2);
        // With no fourth argument, the names are the last bound parameters in list order: of two
        // names, the first sits second from the end.
        EXPECT_EQ(b.params[b.params.size() - 2].second.toString(), hostile[0]);
    }
}

} // namespace
