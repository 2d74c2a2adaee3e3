#include "cli/ArgumentFiles.h"
#include "cli/Commands.h"
#include "common/BuildSettings.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvik-config"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tarvik::build::kVersion));
    // File names are bytes: QCoreApplication::arguments() would lose those that are not UTF-8.
    return tarvik::cli::RunCommandLine(tarvik::cli::ArgumentsWithReachableFiles(argc, argv));
}
