#pragma once

// The GetSeed calls of the tests' seed-provider libraries, which run in the tool's helper process: while an
// instance lives, TARVIK_PROVIDER_CALL_LOG names its file, every helper started meanwhile inherits it, and
// each call appends the serial number it was asked for.
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

namespace tarvik::test {

class ProviderCallLog {
public:
    ProviderCallLog() : path_(dir_.filePath(QStringLiteral("calls.txt"))) {
        qputenv("TARVIK_PROVIDER_CALL_LOG", QFile::encodeName(path_));
    }
    ~ProviderCallLog() { qunsetenv("TARVIK_PROVIDER_CALL_LOG"); }
    ProviderCallLog(const ProviderCallLog&) = delete;
    ProviderCallLog& operator=(const ProviderCallLog&) = delete;

    // The serial numbers asked for so far, oldest first.
    QStringList Serials() const {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

} // namespace tarvik::test
