/*
 * Turns the argument list into a CommandLine value before any window exists. One
 * QCommandLineParser learns the program's own three options and, hidden, the window system's
 * options; it parses, rejects stray arguments, then picks Help, Version, Run or Error. A --config
 * file is opened once here, so a bad path fails at the prompt and not later. commandLineHelp
 * builds the same Options struct, so the help lists exactly the options the parser accepts.
 */
#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

namespace talma::app {

namespace {

// Options the window system itself reads from the command line; the program passes them on
// untouched, so they must not count as unknown here.
const char* const kToolkitValueOptions[] = {"platform",        "platformpluginpath",
                                            "platformtheme",   "plugin",
                                            "qwindowgeometry", "qwindowtitle",
                                            "qwindowicon",     "display",
                                            "geometry",        "style",
                                            "stylesheet",      "session"};
// Toolkit switches that take no value: they are registered without a value name, so the parser
// does not swallow the argument after them.
const char* const kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Built by both parseCommandLine and commandLineHelp, so names and descriptions live in one place;
// its members are the handles that isSet and value are asked with.
struct Options
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{QStringLiteral("version"),
                               QStringLiteral("Show the program's version and exit.")};
    QCommandLineOption config{QStringLiteral("config"),
                              QStringLiteral("Read the settings from <file> instead of the default file."),
                              QStringLiteral("file")};
};

void addOptions(QCommandLineParser& parser, const Options& o)
{
    // "-style fusion" as the window system spells its own options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(o.help);
    parser.addOption(o.version);
    parser.addOption(o.config);
    // Each value option takes its word along, so "-platform xcb" consumes "xcb" instead of leaving
    // it as a positional argument, which parseCommandLine rejects.
    for (const char* name : kToolkitValueOptions) {
        QCommandLineOption opt(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        opt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(opt);
    }
    for (const char* name : kToolkitFlags) {
        QCommandLineOption opt(QString::fromLatin1(name));
        opt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(opt);
    }
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine result;
    Options o;
    QCommandLineParser parser;
    addOptions(parser, o);
    // parse rather than process: process would print and exit by itself, while parse lets the
    // error go back as Action::Error, with the parser's own text, for run to print.
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Error;
        result.problem = parser.errorText();
        return result;
    }
    // Only the first stray word is named: "talma-viewer a b" reports 'a'.
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Error;
        result.problem =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return result;
    }
    // Help wins when both --help and --version are given.
    if (parser.isSet(o.help))
        result.action = CommandLine::Action::Help;
    else if (parser.isSet(o.version))
        result.action = CommandLine::Action::Version;
    // An unset option gives an empty string, which means the default file.
    result.configFile = parser.value(o.config);
    // Checked only on Run, so "--help --config missing.ini" still prints the help.
    if (parser.isSet(o.config) && result.action == CommandLine::Action::Run) {
        // A file named on purpose that cannot be read must not leave the program running on the
        // built-in settings, as if it had said nothing.
        QFile file(result.configFile);
        // Reasons are tried in order: empty name, then a folder, then a file that exists but will
        // not open (the system's error text), else "no such file". The file is opened only as a
        // test and closes with the QFile.
        if (result.configFile.isEmpty() || QFileInfo(result.configFile).isDir() ||
            !file.open(QIODevice::ReadOnly)) {
            result.action = CommandLine::Action::Error;
            result.problem =
                QStringLiteral("The settings file '%1' cannot be read: %2")
                    .arg(result.configFile,
                         result.configFile.isEmpty()            ? QStringLiteral("no file named")
                         : QFileInfo(result.configFile).isDir() ? QStringLiteral("it is a folder")
                         : QFileInfo::exists(result.configFile) ? file.errorString()
                                                                : QStringLiteral("no such file"));
        }
    }
    return result;
}

QString commandLineHelp(const QString& programName)
{
    const Options o;
    QString options;
    for (const QCommandLineOption* opt : {&o.help, &o.version, &o.config}) {
        QStringList names;
        for (const QString& n : opt->names())
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString left = names.join(QStringLiteral(", "));
        if (!opt->valueName().isEmpty())
            left += QStringLiteral(" <%1>").arg(opt->valueName());
        options += QStringLiteral("  %1%2\n").arg(left, -20).arg(opt->description());
    }
    return QStringLiteral("Usage: %1 [options]\n"
                          "The reading workstation of the teleradiology service.\n"
                          "\n"
                          "Options:\n"
                          "%2"
                          "\n"
                          "Settings: ~/.config/talma/talma-viewer.ini, then TALMA_* environment variables.\n"
                          "Working folder: ~/.local/share/talma-viewer unless the settings name another.\n"
                          "See talma-viewer(1) for the keys, the variables and the files written.\n")
        .arg(programName, options);
}

} // namespace talma::app
