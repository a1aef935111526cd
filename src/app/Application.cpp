#include "app/Application.h"

#include "app/AppLog.h"
#include "app/Shell.h"
#include "app/SingleInstance.h"
#include "app/StderrDialogs.h"
#include "data/Settings.h"
#include "ui/Dialogs.h"
#include "ui/Shutdown.h"
#include "ui/Skin.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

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
    QApplication app(argc, argv);
    // Windows are hidden and shown all the time; only the exit paths end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("TALMA Viewer, the reading workstation"));
    parser.addHelpOption();
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("Read the settings from <file> instead of the default file."), QStringLiteral("file"));
    parser.addOption(configOption);
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fprintf(stdout, "%s", qPrintable(parser.helpText()));
        return 0;
    }

    // Unattended runs (scripts, tests) answer every box on standard error.
    std::unique_ptr<StderrDialogs> stderrDialogs;
    if (qEnvironmentVariable("TALMA_DIALOGS") == QLatin1String("stderr")) {
        stderrDialogs = std::make_unique<StderrDialogs>();
        ui::Dialogs::install(stderrDialogs.get());
    }

    const Settings settings = Settings::load(parser.value(configOption));

    // Scratch files are opened by bare name, so the working folder must be ours before anything
    // writes one.
    const QString workDir = settings.resolvedWorkDir();
    if (!makeWorkFolder(workDir) || !QDir::setCurrent(workDir)) {
        ui::dialogs().error(
            QStringLiteral("The working folder %1 cannot be used.").arg(QDir::toNativeSeparators(workDir)));
        return 1;
    }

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

    ui::applySkin(app);

    Shell shell(settings);
    if (!shell.create()) {
        ui::dialogs().error(shell.startError());
        return 1;
    }
    QObject::connect(&guard, &SingleInstance::frontRequested, &shell, &Shell::bringToFront);

    shell.showLogin();
    const int code = QApplication::exec();
    ui::Dialogs::install(nullptr);
    return code;
}

} // namespace talma::app
