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

// The settings an administrator wrote that are not in force, each with the reason.
QString settingsProblemsText(const QList<SettingProblem>& problems)
{
    if (problems.isEmpty())
        return {};
    QStringList lines;
    lines << QStringLiteral("These settings were not used; the values before them stay in force:");
    for (const SettingProblem& p : problems) {
        const QString line = QStringLiteral("%1 = %2").arg(p.key, p.value);
        switch (p.kind) {
        case SettingProblem::Kind::NotANumber:
            lines << QStringLiteral("%1: not a number").arg(line);
            break;
        case SettingProblem::Kind::OutOfRange:
            lines << QStringLiteral("%1: must lie between %2 and %3").arg(line).arg(p.min).arg(p.max);
            break;
        case SettingProblem::Kind::NotASwitch:
            lines << QStringLiteral("%1: wanted on or off (true/false, yes/no, 1/0)").arg(line);
            break;
        case SettingProblem::Kind::UnknownKey:
            lines << QStringLiteral("%1: there is no such setting").arg(p.key);
            break;
        case SettingProblem::Kind::Unreadable:
            lines << QStringLiteral("%1: the file could not be read as settings")
                         .arg(QDir::toNativeSeparators(p.key));
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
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
    const WorkFolder folder = prepareWorkFolder(workDir, settings.workDir.isEmpty());
    if (!folder.usable || !QDir::setCurrent(workDir)) {
        ui::dialogs().error(
            QStringLiteral("The working folder %1 cannot be used.").arg(QDir::toNativeSeparators(workDir)));
        return 1;
    }
    if (folder.created)
        qCInfo(lcApp).noquote() << "working folder" << workDir << "created for its user only";
    if (folder.tightened)
        qCWarning(lcApp).noquote() << "working folder" << workDir
                                   << "was open to other users; now its user's only";
    if (folder.openToOthers)
        qCWarning(lcApp).noquote() << "working folder" << workDir
                                   << "(named in the settings) can be read by other users; it holds "
                                      "patient files";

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

    // A setting or key line that is not in force is named now, in the log for whoever runs the
    // service and in a box for the user at the desk, not discovered later by a time-out that never
    // changed or a key that does something else. Before the connection: a port that was not taken
    // explains a connection that fails.
    {
        viewer::KeyMap keyCheck;
        QList<viewer::KeyProblem> keyProblems = keyCheck.apply(settings.keyLines);
        keyProblems += keyCheck.applyPresets(settings.presetLines);
        QStringList parts;
        for (const QString& part :
             {settingsProblemsText(settings.problems), viewer::ViewerKeys::problemsText(keyProblems)})
            if (!part.isEmpty())
                parts << part;
        if (!parts.isEmpty()) {
            const QString warning = parts.join(QStringLiteral("\n\n"));
            qCWarning(lcApp).noquote() << warning;
            ui::dialogs().warning(warning);
        }
    }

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
