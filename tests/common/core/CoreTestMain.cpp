#include "common/Stack.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>

namespace {
// The shared stacks drop their scratch databases while the application object still exists.
class ReleaseStacks : public ::testing::Environment
{
public:
    void TearDown() override { talma::test::releaseAll(); }
};

bool widgetLibraryLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Widgets");
}
} // namespace

// What makes this a core's program: no window system was asked for and none was started.
TEST(CoreProgram, RunsWithoutWindowSystem)
{
    EXPECT_EQ(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_FALSE(widgetLibraryLoaded());
}

int main(int argc, char** argv)
{
    // No window system, whatever the caller's environment offers.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        qunsetenv(name);
    QLocale::setDefault(QLocale::c());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ReleaseStacks);
    return RUN_ALL_TESTS();
}
