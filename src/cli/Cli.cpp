// The command table, the help texts and the dispatch of tarvik-config.
#include "cli/Commands.h"
#include "common/BuildSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace tarvik::cli {

namespace {

// Encodes the text in the local 8-bit encoding and flushes at once, so help and errors reach the
// terminal or pipe in the order they were printed.
void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Only the last path component of argument zero is shown, so "/usr/bin/tarvik-config" gives
// "tarvik-config"; an empty list falls back to the fixed name.
QString ProgramName(const QStringList& arguments) {
    return arguments.isEmpty() ? QStringLiteral("tarvik-config") : QFileInfo(arguments.front()).fileName();
}

// %1 is the program name as invoked, so the usage lines show whatever name the user typed.
QString OverallHelp(const QString& program) {
    QString text =
        QStringLiteral("Usage: %1 <command> [options]\n"
                       "Configures Tarvik tokens from scripts and production lines: every operation of "
                       "the Tarvik USB Config tool,\nwithout a window.\n\nCommands:\n")
            .arg(program);
    // Each name is padded to 13 characters so the summaries line up: "readers" gets six spaces,
    // "display-off" two; leftJustified does not cut a longer name, it only pushes that summary
    // right.
    for (const CommandSpec& c : AllCommands())
        text += QStringLiteral("  %1%2\n").arg(c.name.leftJustified(13)).arg(c.summary);
    text +=
        QStringLiteral(
            "\nThe access key comes from the settings file TarvikCfg.ini (the window's; --settings chooses "
            "another),\n"
            "or from a file (--key-file) or an environment variable (--key-env); never from the command "
            "line.\n"
            "--json prints one JSON object per result. '%1 <command> --help' lists a command's options;\n"
            "'%1 -V' (--version) prints the version.\n\n"
            "Exit status: 0 success; 1 the operation failed (the message ends with the status in hex);\n"
            "2 usage; 3 the written seed does not give the token's code, or the token's clock is\n"
            "more than a time step off; 4 no reader or no token; 5 a file, seed or key that cannot be\n"
            "used, or a log file that cannot be written; 6 the device library cannot be loaded;\n"
            "7 a question that needs --yes.\n")
            .arg(program);
    return text;
}

QString CommandHelp(const CommandSpec& c, const QCommandLineParser& parser) {
    QString help = parser.helpText();
    // Qt's first line is "Usage: <program> [options]"; the command and its arguments belong in it.
    const qsizetype end = help.indexOf(u'\n');
    // Searching backward from the first line break keeps the match on the first line; everything
    // from " [options]" to that break is replaced. When it is not found, Qt's text is returned
    // unchanged.
    const qsizetype options = help.lastIndexOf(QStringLiteral(" [options]"), end);
    if (options > 0)
        help.replace(options, end - options,
                     QStringLiteral(" %1 [options]%2")
                         .arg(c.name, c.arguments.isEmpty() ? QString() : u' ' + c.arguments));
    return help;
}

// The order of the addOption calls is the order the options appear in the help; QCommandLineParser
// refuses a second option with a name already added, so a command's own options must not reuse
// these.
void AddCommonOptions(QCommandLineParser& parser, const CommandSpec& c) {
    // Qt's own help option would also offer --help-all with the Qt toolkit's options, which mean nothing
    // here.
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")});
    AddOutputOptions(parser);
    // Neither lists readers nor works on a token.
    if (c.name != QLatin1String("readers") && c.name != QLatin1String("export") &&
        c.name != QLatin1String("pool import")) {
        AddReaderOption(parser);
        // The line waits for tokens to come; every other command takes the one token it is given.
        if (c.name != QLatin1String("line"))
            AddSerialOption(parser);
        AddKeyOptions(parser);
    }
    c.addOptions(parser);
}

// The commands named by two words whose first word is group ("key change", "key reset" for "key").
std::vector<const CommandSpec*> CommandsOfGroup(const QString& group) {
    std::vector<const CommandSpec*> found;
    for (const CommandSpec& c : AllCommands()) {
        if (c.name.startsWith(group + u' '))
            found.push_back(&c);
    }
    return found;
}

// "key --help": the commands of the group, as the overall help lists them.
QString GroupHelp(const QString& program, const QString& group,
                  const std::vector<const CommandSpec*>& commands) {
    QString text = QStringLiteral("Usage: %1 %2 <command> [options]\n\nCommands:\n").arg(program, group);
    for (const CommandSpec* c : commands)
        text += QStringLiteral("  %1%2\n").arg(c->name.leftJustified(13)).arg(c->summary);
    text += QStringLiteral("\n'%1 %2 <command> --help' lists a command's options.\n").arg(program, group);
    return text;
}

// The bare word "help" counts as well as the two option spellings.
bool IsHelp(const QString& argument) {
    return argument == QLatin1String("--help") || argument == QLatin1String("-h") ||
           argument == QLatin1String("help");
}

} // namespace

// Built once on first use and never changed, so the CommandSpec pointers taken by the dispatch
// stay valid; a name with a space is matched as consecutive arguments, and a non-empty arguments
// field is what allows positional arguments.
const std::vector<CommandSpec>& AllCommands() {
    static const std::vector<CommandSpec> commands = {
        {QStringLiteral("readers"),
         QStringLiteral("List the readers and the token in each."),
         {},
         AddReadersOptions,
         RunReaders},
        {QStringLiteral("info"),
         QStringLiteral("Serial number and clock of the token."),
         {},
         AddInfoOptions,
         RunInfo},
        {QStringLiteral("provision"),
         QStringLiteral("Configure a profile, set its title and write its seed (\"provision profile\")."),
         {},
         AddProvisionOptions,
         RunProvision},
        {QStringLiteral("otp"), QStringLiteral("Print a profile's current code."), {}, AddOtpOptions, RunOtp},
        {QStringLiteral("remove"),
         QStringLiteral("Remove a profile's seed."),
         {},
         AddRemoveOptions,
         RunRemove},
        {QStringLiteral("title"), QStringLiteral("Set a profile's title."), {}, AddTitleOptions, RunTitle},
        {QStringLiteral("config"),
         QStringLiteral("Change a profile's settings and the token's clock."),
         {},
         AddConfigCommandOptions,
         RunConfig},
        {QStringLiteral("bulk"),
         QStringLiteral("Apply a bulk file to the token (\"bulk import\"), without questions."),
         QStringLiteral("<file>"), AddBulkOptions, RunBulk},
        {QStringLiteral("line"),
         QStringLiteral(
             "Production line: burn every token plugged into the reader, until Ctrl+C (\"write seed\")."),
         {},
         AddLineOptions,
         RunLine},
        {QStringLiteral("export"),
         QStringLiteral("Export the journal's burned seeds for an authentication server (PSKC or OATH CSV)."),
         {},
         AddExportOptions,
         RunExport},
        {QStringLiteral("pool import"),
         QStringLiteral("Put seeds not tied to serial numbers into the journal's pool, for line --pool."),
         QStringLiteral("[<file>]"), AddPoolImportOptions, RunPoolImport},
        {QStringLiteral("key change"),
         QStringLiteral("Give the token a new access key."),
         {},
         AddKeyChangeOptions,
         RunKeyChange},
        {QStringLiteral("key reset"),
         QStringLiteral("Factory reset: the token takes the default access key again."),
         {},
         AddKeyResetOptions,
         RunKeyReset},
        {QStringLiteral("display-off"),
         QStringLiteral("How long the display stays on: 15, 30, 60 or 120 seconds."),
         QStringLiteral("<15|30|60|120>"), AddDisplayOffOptions, RunDisplayOff},
        {QStringLiteral("keypad"), QStringLiteral("Turn the numeric keypad on or off."),
         QStringLiteral("on|off"), AddKeypadOptions, RunKeypad},
    };
    return commands;
}

int RunCommandLine(const QStringList& arguments) {
    const QString program = ProgramName(arguments);
    // value(1) yields an empty string when there is no second argument, so an explicitly empty
    // argument is treated the same as none.
    const QString first = arguments.value(1);
    if (first.isEmpty()) {
        Print(stderr, OverallHelp(program));
        return kExitUsage;
    }
    if (IsHelp(first)) {
        Print(stdout, OverallHelp(program));
        return kExitOk;
    }
    if (first == QLatin1String("--version") || first == QLatin1String("-V")) {
        Print(stdout, QStringLiteral("%1 %2\n").arg(program, QLatin1String(build::kVersion)));
        return kExitOk;
    }

    // Two-word commands ("key change") first.
    const CommandSpec* spec = nullptr;
    qsizetype words = 0;
    // Longest match wins: for "tarvik-config key change --yes" the split name ["key","change"]
    // equals arguments 1 and 2, and size 4 > 2 requires the program name before them; should a
    // one-word command share the first word, the two-word name still takes precedence.
    for (const CommandSpec& c : AllCommands()) {
        const QStringList parts = c.name.split(u' ');
        if (arguments.size() > parts.size() && arguments.mid(1, parts.size()) == parts &&
            parts.size() > words) {
            spec = &c;
            words = parts.size();
        }
    }
    // "key --help", or "key" alone: what the group's commands are.
    if (const std::vector<const CommandSpec*> group = CommandsOfGroup(first);
        spec == nullptr && !group.empty() && (arguments.size() == 2 || IsHelp(arguments.value(2)))) {
        // A third argument exists here only when it is a help word, so its presence means help was
        // asked for.
        const bool asked = arguments.size() > 2;
        Print(asked ? stdout : stderr, GroupHelp(program, first, group));
        return asked ? kExitOk : kExitUsage;
    }
    if (spec == nullptr) {
        Print(stderr, QStringLiteral("%1: unknown command \"%2\"; '%1 --help' lists the commands\n")
                          .arg(program, first));
        return kExitUsage;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(spec->summary);
    // Makes a single-dash word such as "-yes" parse as "--yes" instead of the letters y, e and s.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddCommonOptions(parser, *spec);
    // The program name stays first because QCommandLineParser::parse skips the first element;
    // "tarvik-config key change --yes" gives ["tarvik-config", "--yes"].
    QStringList rest{arguments.front()};
    rest += arguments.mid(1 + words);
    if (!parser.parse(rest)) {
        Print(
            stderr,
            QStringLiteral("%1 %2: %3\nTry '%1 %2 --help'.\n").arg(program, spec->name, parser.errorText()));
        return kExitUsage;
    }
    // Checked only after a successful parse, so an unknown option next to --help still reports the
    // error.
    if (parser.isSet(QStringLiteral("help"))) {
        Print(stdout, CommandHelp(*spec, parser));
        return kExitOk;
    }
    // Commands that declare no arguments reject any positional one; those that declare some
    // receive their positionals unchecked here.
    if (spec->arguments.isEmpty() && !parser.positionalArguments().isEmpty()) {
        Print(stderr, QStringLiteral("%1 %2: unexpected argument \"%3\"\nTry '%1 %2 --help'.\n")
                          .arg(program, spec->name, parser.positionalArguments().front()));
        return kExitUsage;
    }
    // The command's run receives the parsed options through the session, and its return value
    // becomes the exit status.
    Session session(parser, spec->name);
    return spec->run(session);
}

} // namespace tarvik::cli
