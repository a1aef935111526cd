#include "app/Application.h"

#include "app/AppLog.h"
#include "app/CommandLine.h"
#include "app/Shell.h"
#include "app/SingleInstance.h"
#include "app/StderrDialogs.h"
#include "data/ImageFetcher.h"
#include "data/Settings.h"
#include "dicom/core/DicomWebSource.h"
#include "ui/Dialogs.h"
#include "ui/Shutdown.h"
#include "ui/Skin.h"
#include "ui/Titles.h"
#include "viewer/gui/TForm1.h"
#include "viewer/gui/ViewerKeys.h"

#include <QApplication>
#include <QDir>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace talma::app {

namespace {

QString secondCopyWarning()
{
    return QStringLiteral("Another instance of %1 is running.\n"
                          "You cannot launch a second process.\n"
                          "Thank you")
        .arg(ui::programName());
}

} // namespace

int run(int argc, char** argv)
{
    // Read before the window system starts: --help and --version answer without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString self = QStringLiteral("talma-viewer");
    const CommandLine commandLine = parseCommandLine(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::fputs(qPrintable(commandLineHelp(self)), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fprintf(stdout, "%s %s\n", qPrintable(self), qPrintable(ui::programVersion()));
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options it takes.\n", qPrintable(self),
                     qPrintable(commandLine.problem), qPrintable(self));
        return 2;
    case CommandLine::Action::Run:
        break;
    }

    QApplication app(argc, argv);
    // Windows are hidden and shown all the time; only the exit paths end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // Unattended runs (scripts, tests) answer every box on standard error.
    std::unique_ptr<StderrDialogs> stderrDialogs;
    if (qEnvironmentVariable("TALMA_DIALOGS") == QLatin1String("stderr")) {
        stderrDialogs = std::make_unique<StderrDialogs>();
        ui::Dialogs::install(stderrDialogs.get());
    }

    const Settings settings = Settings::load(commandLine.configFile);

    // Scratch files are opened by bare name, so the working folder must be ours before anything
    // writes one.
    const QString workDir = settings.resolvedWorkDir();
    if (!makeWorkFolder(workDir) || !QDir::setCurrent(workDir)) {
        ui::dialogs().error(
            QStringLiteral("The working folder %1 cannot be used.").arg(QDir::toNativeSeparators(workDir)));
        return 1;
    }

    // Chosen once for the run: every picture fetcher made from here on takes its pictures there.
    if (settings.useDicomWeb())
        ImageFetcher::setPictureSource(std::make_shared<dicom::DicomWebSource>(
            dicom::ArchiveAccount{QUrl(settings.dicomWebUrl), settings.dicomWebUser,
                                  settings.dicomWebPassword},
            settings.instanceRule));

    SingleInstance guard(SingleInstance::keyFor(applicationTitle()));
    switch (guard.claim()) {
    case SingleInstance::Claim::Second:
        ui::dialogs().warning(secondCopyWarning());
        if (!guard.askRunningToFront())
            qCWarning(lcApp) << "the running copy did not take the request to come to the front";
        ui::setEndProgramHook([](ui::ExitPath) {});
        ui::endProgram(ui::ExitPath::SecondCopy);
        return 0;
    case SingleInstance::Claim::Failed:
        // Better a second copy than no program at all.
        qCWarning(lcApp) << "single-instance guard unavailable:" << guard.errorString();
        break;
    case SingleInstance::Claim::First:
        break;
    }

    ui::applySkin(app, settings.darkPalette);

    Shell shell(settings);
    if (!shell.create()) {
        ui::dialogs().error(shell.startError());
        return 1;
    }
    // A key line the viewer could not take is named now, not discovered later by a key that
    // does something else.
    const QString keyWarning = shell.viewer()->keys().problemsText();
    if (!keyWarning.isEmpty()) {
        qCWarning(lcApp).noquote() << keyWarning;
        ui::dialogs().warning(keyWarning);
    }
    QObject::connect(&guard, &SingleInstance::frontRequested, &shell, &Shell::bringToFront);

    shell.showLogin();
    const int code = QApplication::exec();
    ui::Dialogs::install(nullptr);
    return code;
}

} // namespace talma::app
