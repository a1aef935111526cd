// The memory the image tools keep while one picture is worked on: the largest picture of the demo
// studies (2000 x 2500, decoded from its JPEG as a study load does) in the viewer's image view
// with its processor and tool panel, then 500 presses of the keys that make new pixels (the
// quarter turns, the flips and the negative, in turn):
//   - resident memory of the picture on screen (the study's own), and after the presses,
//   - what the view history holds then, and the steps it kept,
//   - the time of one press (median).
// Checks on the way: a held key that makes pixels does not repeat, the history stays within its
// budget, and "reset the view" gives back the very picture first shown.
//
//   bench-history [--presses N (500)] [--short]
//
// --short runs the same path once with 20 presses and its checks, without the memory goal.
// Needs no service stack.

#include "BenchSupport.h"
#include "viewer/core/KeyMap.h"
#include "viewer/core/ViewHistory.h"
#include "viewer/gui/ImageProcessor.h"
#include "viewer/gui/ImageTools.h"
#include "viewer/gui/ImageView.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>

using namespace talma;
using namespace talma::viewer;

namespace {

constexpr int kWidth = 2000; // the demo studies' pictures
constexpr int kHeight = 2500;
constexpr double kGoalMb = 100.0; // above the study's own

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct Checks
{
    int failed = 0;
    void expect(bool ok, const char* what)
    {
        if (!ok) {
            ++failed;
            std::fprintf(stderr, "bench-history: check failed: %s\n", what);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addHelpOption();
    args.addOption({QStringLiteral("presses"), QStringLiteral("Key presses on the picture."),
                    QStringLiteral("n"), QStringLiteral("500")});
    args.addOption(bench::shortOption());
    args.process(app);
    const bool quick = args.isSet(QStringLiteral("short"));
    const int presses = quick ? 20 : qMax(1, args.value(QStringLiteral("presses")).toInt());
    Checks checks;

    auto host = std::make_unique<QWidget>();
    auto* view = new ImageView(host.get());
    auto* processor = new ImageProcessor(view);
    auto* tools = new ImageTools(view, processor, host.get());
    host->resize(1280, 900);
    tools->setGeometry(0, 0, 300, 900);
    view->setGeometry(300, 0, 980, 900);
    host->show();
    host->activateWindow();
    if (!QTest::qWaitForWindowActive(host.get())) {
        std::fprintf(stderr, "bench-history: the window did not become active\n");
        return 1;
    }

    // The picture as a study load has it: fetched as JPEG, decoded.
    QByteArray bytes = bench::jpeg(bench::radiograph(kWidth, kHeight, 7), 90);
    const double before = residentMb();
    QImage picture;
    {
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "JPG");
        picture = reader.read();
    }
    bytes.clear();
    view->setImage(picture);
    QCoreApplication::processEvents();
    const double shown = residentMb();
    const ViewState first = tools->viewState();

    // Held: the first press turns, its repeats do nothing.
    {
        QWindow* window = host->windowHandle();
        const QImage was = view->image();
        for (int i = 0; i < 5; ++i)
            QTest::simulateEvent(window, true, Qt::Key_R, Qt::NoModifier, QStringLiteral("r"), i > 0);
        QTest::simulateEvent(window, false, Qt::Key_R, Qt::NoModifier, QStringLiteral("r"), false);
        checks.expect(view->image().size() == was.size().transposed(), "one held R turns the picture once");
        QTest::keyClick(host.get(), Qt::Key_L);
        checks.expect(view->image().size() == was.size(), "L turns it back");
    }

    const Qt::Key cycle[] = {Qt::Key_R, Qt::Key_H, Qt::Key_V, Qt::Key_N, Qt::Key_L};
    QList<double> pressMs;
    for (int i = 0; i < presses; ++i) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(host.get(), cycle[i % std::size(cycle)]);
        pressMs << t.nsecsElapsed() / 1e6;
    }
    QCoreApplication::processEvents();
    const double after = residentMb();
    const ViewHistory& history = tools->history();
    checks.expect(history.heldBytes() <= ViewHistory::maxBytes, "the history stays within its budget");
    checks.expect(history.size() > 1, "the history keeps recent steps");

    QTest::keyClick(host.get(), Qt::Key_Space); // reset the view
    checks.expect(tools->viewState() == first, "reset gives the view first shown");
    checks.expect(view->image().cacheKey() == picture.cacheKey(), "reset shows the very picture first shown");

    const double own = shown - before;
    const double growth = after - shown;
    std::fprintf(stdout,
                 "picture %d x %d, %.1f MB decoded\n"
                 "resident: before %.1f MB, picture shown %.1f MB (the study's own: %.1f MB)\n"
                 "after %d presses: %.1f MB, %.1f MB above the picture shown\n"
                 "history: %d steps, %.1f MB of pictures (budget %.1f MB)\n"
                 "one press: median %.1f ms\n",
                 kWidth, kHeight, picture.sizeInBytes() / 1048576.0, before, shown, own, presses, after,
                 growth, history.size(), history.heldBytes() / 1048576.0, ViewHistory::maxBytes / 1048576.0,
                 bench::median(pressMs));
    if (!quick) {
        const bool met = growth < kGoalMb;
        std::fprintf(stdout, "Goal: under %.0f MB above the study's own after %d presses: %s\n", kGoalMb,
                     presses, met ? "met" : "missed");
        if (!met)
            ++checks.failed;
    }
    return checks.failed == 0 ? 0 : 1;
}
