// The window's executable. --help and --version are answered before the window's application object exists,
// so they work where there is no display (help2man reads them when the manual page is built).
#include "app/SeldruneApp.h"
#include "common/BuildSettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

namespace {

bool AsksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

void Print(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

int AnswerHelpOrVersion(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Configures Tarvik TOTP hardware tokens in a window: choose the token's reader and press "
        "\"connect\",\n"
        "then write seeds into its profiles, configure profiles and the token, manage the access key and\n"
        "follow every outcome in the log. tarvik-config runs the same operations from the command line.\n\n"
        "The access key is kept in TarvikCfg.ini: beside the executable in a build tree or another copy in\n"
        "the user's own folder, in ~/.config/tarvik-usb-config/ for an installed executable. The window\n"
        "also takes Qt's own options, such as -platform and -style."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    parser.addOption(help);
    parser.addOption(version);
    // Qt's own options are the window's business, not errors here.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(version) && !parser.isSet(help)) {
        Print(QStringLiteral("%1 %2\n").arg(program, QLatin1String(tarvik::build::kVersion)));
        return 0;
    }
    // Qt names the program as it was started; the usage line names it as people type it.
    QString text = parser.helpText();
    const qsizetype end = text.indexOf(u'\n');
    const qsizetype start = text.indexOf(u' ') + 1;
    const qsizetype options = text.lastIndexOf(QStringLiteral(" [options]"), end);
    if (start > 0 && options > start)
        text.replace(start, options - start, program);
    Print(text);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (AsksForHelpOrVersion(argc, argv))
        return AnswerHelpOrVersion(argc, argv);
    tarvik::CSeldruneApp app(argc, argv);
    return app.RunMainWindow();
}
