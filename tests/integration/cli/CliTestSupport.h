#pragma once

// What the command line's test-bed tests share: a private folder with the default key in a file, virtual
// tokens, oathtool as the reference for codes, and python-pskc deliveries.

#include "CliRunner.h"
#include "OtpReference.h"
#include "Testbed.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <memory>

namespace tarvik::testing {

// One key of a delivery as python-pskc wrote it.
struct DeliveredKey {
    QByteArray serial;
    QByteArray secret;
    int digits = 0;
    int step = 0;
    QString hash;
};

class CliTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        keyFile = WriteFile(QStringLiteral("key"), testbed::defaultKeyHex().toLatin1() + "\n");
    }

    QString WriteFile(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }

    // The lines of the log file the command line writes in the working folder; the file must end with a
    // whole line.
    QStringList LogLines() const {
        QFile f(dir.filePath(QStringLiteral("Tarvik-Log.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray content = f.readAll();
        EXPECT_TRUE(content.isEmpty() || content.endsWith("\r\n")) << "the log ends with a whole line";
        return QString::fromLatin1(content).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    std::unique_ptr<testbed::VirtualToken> Plug(const testbed::TokenState& state, int slot = 0) {
        auto token = std::make_unique<testbed::VirtualToken>(slot, state);
        EXPECT_TRUE(token->ok()) << token->error().toStdString();
        return token;
    }

    // A command with the key file, on reader 0.
    CliRun Run(QStringList args, const QList<QPair<QString, QString>>& env = {}) {
        args << QStringLiteral("--key-file") << keyFile << QStringLiteral("--reader") << QStringLiteral("0");
        return RunCli(args, env);
    }

    // A delivery for the serial numbers with random keys (make_delivery.py); unlock is "none", "key" or
    // "password", and secretFile receives the key or password.
    std::vector<DeliveredKey> MakeDelivery(const QString& path, const QString& unlock,
                                           const QString& secretFile, const QStringList& serials) {
        QProcess p;
        const QString manifest = path + QStringLiteral(".json");
        p.start(qEnvironmentVariable("TARVIK_SOURCE_DIR") +
                    QStringLiteral("/tests/integration/cli/make_delivery.py"),
                QStringList{path, manifest, unlock, secretFile} + serials);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            ADD_FAILURE() << "make_delivery.py: " << p.readAllStandardError().toStdString();
            return {};
        }
        QFile f(manifest);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        std::vector<DeliveredKey> keys;
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).array()) {
            const QJsonObject o = v.toObject();
            keys.push_back({o.value("serial").toString().toLatin1(),
                            QByteArray::fromHex(o.value("secret").toString().toLatin1()),
                            o.value("digits").toInt(), o.value("step").toInt(), o.value("hash").toString()});
        }
        return keys;
    }

    QTemporaryDir dir;
    QString keyFile;
};

} // namespace tarvik::testing
