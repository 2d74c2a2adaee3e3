// Deliveries written by python-pskc (Debian's PSKC library) with random serials, secrets and settings, plain,
// under a pre-shared key and under a password: the reader must give back what the library was given.
#include "PskcTestSupport.h"
#include "seed/pskc/PskcSeedSource.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvik {
namespace {

using test::ToQByteArray;

class PskcPythonCrossTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QString script = QString::fromLocal8Bit(qgetenv("TARVIK_SOURCE_DIR")) +
                               QStringLiteral("/tests/unit/pskc/make_deliveries.py");
        QProcess python;
        // The system interpreter: python3-pskc is a Debian package, not in any other environment.
        python.start(QStringLiteral("/usr/bin/python3"), {script, dir_.path()});
        ASSERT_TRUE(python.waitForFinished(120000)) << "python3 did not finish";
        ASSERT_EQ(python.exitCode(), 0) << "make_deliveries.py failed (is python3-pskc installed?):\n"
                                        << python.readAllStandardError().toStdString();
        QFile manifest(dir_.filePath(QStringLiteral("manifest.json")));
        ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
        manifest_ = QJsonDocument::fromJson(manifest.readAll()).object();
        std::printf("  python-pskc deliveries from seed %lld\n",
                    static_cast<long long>(manifest_.value(QStringLiteral("seed")).toDouble()));
    }

    static PskcUnlock UnlockFor(const QJsonObject& c) {
        const QString unlock = c.value(QStringLiteral("unlock")).toString();
        SecretBytes secret;
        QString error;
        if (unlock == u"key") {
            EXPECT_TRUE(ReadPskcKeyFile(c.value(QStringLiteral("keyFile")).toString(), secret, error))
                << error.toStdString();
            return PskcUnlock::WithKey(std::move(secret));
        }
        if (unlock == u"password") {
            EXPECT_TRUE(
                ReadPskcPasswordFile(c.value(QStringLiteral("passwordFile")).toString(), secret, error))
                << error.toStdString();
            return PskcUnlock::WithPassword(std::move(secret));
        }
        return PskcUnlock::None();
    }

    QTemporaryDir dir_;
    QJsonObject manifest_;
};

TEST_F(PskcPythonCrossTest, ReadsWhatPythonPskcWrote) {
    const QJsonArray cases = manifest_.value(QStringLiteral("cases")).toArray();
    ASSERT_EQ(cases.size(), 7);
    int loaded = 0;
    QStringList unlocks;
    for (const QJsonValue& value : cases) {
        const QJsonObject c = value.toObject();
        if (c.contains(QStringLiteral("refusedPackage")))
            continue;
        const QString file = c.value(QStringLiteral("file")).toString();
        SCOPED_TRACE(file.toStdString());
        QString error;
        const auto source = PskcSeedSource::Load(file, UnlockFor(c), error);
        ASSERT_TRUE(source) << error.toStdString();
        const QJsonArray keys = c.value(QStringLiteral("keys")).toArray();
        ASSERT_EQ(source->Size(), static_cast<std::size_t>(keys.size()));
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QJsonObject k = keys[i].toObject();
            const QByteArray serial = k.value(QStringLiteral("serial")).toString().toUtf8();
            SCOPED_TRACE(serial.toStdString());
            EXPECT_EQ(source->Entries()[static_cast<std::size_t>(i)].serial, serial); // the file's order
            std::vector<std::uint8_t> seed;
            ASSERT_TRUE(source->SeedFor(serial, seed));
            EXPECT_EQ(
                QByteArray(reinterpret_cast<const char*>(seed.data()), static_cast<qsizetype>(seed.size())),
                QByteArray::fromHex(k.value(QStringLiteral("secret")).toString().toLatin1()));
            const std::optional<SeedSettings> settings = source->SettingsFor(serial);
            ASSERT_TRUE(settings);
            EXPECT_EQ(settings->digits, k.value(QStringLiteral("digits")).toInt());
            EXPECT_EQ(settings->timeStep, k.value(QStringLiteral("step")).toInt());
            EXPECT_EQ(settings->algorithm, k.value(QStringLiteral("hash")).toString().toLatin1());
        }
        ++loaded;
        unlocks << c.value(QStringLiteral("unlock")).toString();
    }
    EXPECT_EQ(loaded, 6);
    EXPECT_EQ(unlocks.count(QStringLiteral("none")), 1);
    EXPECT_EQ(unlocks.count(QStringLiteral("key")), 3);
    EXPECT_EQ(unlocks.count(QStringLiteral("password")), 2);
}

TEST_F(PskcPythonCrossTest, RefusesAnAlteredMacAndAWrongKey) {
    for (const QJsonValue& value : manifest_.value(QStringLiteral("cases")).toArray()) {
        const QJsonObject c = value.toObject();
        const QString file = c.value(QStringLiteral("file")).toString();
        SCOPED_TRACE(file.toStdString());
        QString error;
        if (c.contains(QStringLiteral("refusedPackage"))) {
            const int position = c.value(QStringLiteral("refusedPackage")).toInt();
            const QString serial = c.value(QStringLiteral("keys"))
                                       .toArray()[position - 1]
                                       .toObject()
                                       .value(QStringLiteral("serial"))
                                       .toString();
            EXPECT_FALSE(PskcSeedSource::Load(file, UnlockFor(c), error));
            EXPECT_TRUE(error.startsWith(
                QStringLiteral("Key package %1 (Id key-%2, serial %2): the MAC does not match")
                    .arg(position)
                    .arg(serial)))
                << error.toStdString();
            continue;
        }
        if (c.value(QStringLiteral("unlock")).toString() == u"none")
            continue;
        // The right key or password with one bit changed.
        PskcUnlock unlock = UnlockFor(c);
        unlock.secret.data()[0] ^= 0x01;
        EXPECT_FALSE(PskcSeedSource::Load(file, unlock, error));
        EXPECT_TRUE(error.contains(QLatin1String("wrong key or password"))) << error.toStdString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Key package 1 ("))) << error.toStdString();
    }
}

} // namespace
} // namespace tarvik
