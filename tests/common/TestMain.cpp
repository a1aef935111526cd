#include "common/Stack.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

namespace {
// The shared stacks drop their scratch databases while the application object still exists.
class ReleaseStacks : public ::testing::Environment
{
public:
    void TearDown() override { talma::test::releaseAll(); }
};
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QLocale::setDefault(QLocale::c());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ReleaseStacks);
    return RUN_ALL_TESTS();
}
