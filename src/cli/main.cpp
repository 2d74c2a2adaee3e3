#include "cli/Commands.h"
#include "common/BuildSettings.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvik-config"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tarvik::build::kVersion));
    return tarvik::cli::RunCommandLine(QCoreApplication::arguments());
}
