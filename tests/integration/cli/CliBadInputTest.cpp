// Input that is known to be bad never reaches the token: a key that is not one never spends a try, and a
// provision refused for its seed, title or time leaves the profile exactly as it was.
#include "CliTestSupport.h"
#include "QtWait.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <functional>
#include <unistd.h>

namespace tarvik::testing {
namespace {
using testbed::TokenState;

const QString kSeedBase32 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

class CliBadInputTest : public CliTestBase {};

TEST_F(CliBadInputTest, AKeyThatCannotBeOneNeverSpendsATry) {
    TokenState state;
    state.triesLeft = 1; // one wrong key would lock it
    auto token = Plug(state);
    ASSERT_TRUE(token->ok());

    const auto settingsWith = [this](const QByteArray& content) {
        return [this, content] {
            const QString path = dir.filePath(QStringLiteral("TarvikCfg.ini"));
            QFile::remove(path);
            QDir(dir.path()).rmdir(QStringLiteral("TarvikCfg.ini"));
            WriteFile(QStringLiteral("TarvikCfg.ini"), content);
            return QStringList{QStringLiteral("--settings"), path};
        };
    };
    const auto keyFileWith = [this](const QByteArray& content) {
        return [this, content] {
            return QStringList{QStringLiteral("--key-file"), WriteFile(QStringLiteral("badkey"), content)};
        };
    };
    struct Case {
        const char* name;
        std::function<QStringList()> options;
        const char* said;  // part of the error
        QByteArray envKey; // the TARVIK_BAD_KEY variable, when set
    };
    const Case cases[] = {
        {"key file XYZ", keyFileWith("XYZ\n"), "32 hex digits", {}},
        {"key file 1234", keyFileWith("1234"), "32 hex digits", {}},
        {"key file GG41...", keyFileWith("GG41E09A5B3D28F6C0A97E1352B8D46F"), "32 hex digits", {}},
        {"key file that is a folder",
         [this] {
             return QStringList{QStringLiteral("--key-file"), dir.path()};
         },
         "folder",
         {}},
        {"key file /dev/zero",
         [] {
             return QStringList{QStringLiteral("--key-file"), QStringLiteral("/dev/zero")};
         },
         "too long",
         {}},
        {"settings of garbage",
         settingsWith(QByteArray("\x7F"
                                 "ELF\0\0\x02\x01",
                                 8)),
         "not text",
         {}},
        {"settings empty", settingsWith(""), "empty", {}},
        {"settings without a key", settingsWith("[CONFIG]\r\n"), "holds no access key", {}},
        {"settings with CUSTOMER_KEY=ZZZ",
         settingsWith("[CONFIG]\r\nCUSTOMER_KEY=ZZZ\r\n"),
         "32 hex digits",
         {}},
        {"settings that are a folder",
         [this] {
             return QStringList{QStringLiteral("--settings"), dir.path()};
         },
         "folder",
         {}},
        {"settings /dev/zero",
         [] {
             return QStringList{QStringLiteral("--settings"), QStringLiteral("/dev/zero")};
         },
         "larger than 64 KiB",
         {}},
        {"settings linked to /dev/zero",
         [this] {
             const QString link = dir.filePath(QStringLiteral("zero.ini"));
             QFile::link(QStringLiteral("/dev/zero"), link);
             return QStringList{QStringLiteral("--settings"), link};
         },
         "larger than 64 KiB",
         {}},
        {"environment XYZ",
         [] {
             return QStringList{QStringLiteral("--key-env"), QStringLiteral("TARVIK_BAD_KEY")};
         },
         "TARVIK_BAD_KEY", "XYZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QPair<QString, QString>> env;
        if (!c.envKey.isEmpty())
            env.append({QStringLiteral("TARVIK_BAD_KEY"), QString::fromLatin1(c.envKey)});
        const CliRun run = RunCli(
            QStringList{QStringLiteral("otp"), QStringLiteral("--reader"), QStringLiteral("0")} + c.options(),
            env);
        EXPECT_EQ(run.exitCode, 5) << run.Dump();
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.said))) << run.Dump();
        const TokenState after = token->state();
        EXPECT_EQ(after.triesLeft, 1);
        EXPECT_FALSE(after.locked);
        EXPECT_EQ(after.callCounts.count(QStringLiteral("CardVerify")), 0u);
    }

    // An unreadable settings file (only meaningful when the permissions bind, not for root).
    if (geteuid() != 0) {
        const QString path = WriteFile(QStringLiteral("locked.ini"), "[CONFIG]\r\n");
        QFile::setPermissions(path, QFileDevice::Permissions());
        const CliRun run = RunCli({QStringLiteral("otp"), QStringLiteral("--reader"), QStringLiteral("0"),
                                   QStringLiteral("--settings"), path});
        EXPECT_EQ(run.exitCode, 5) << run.Dump();
        EXPECT_TRUE(run.err.contains(QStringLiteral("cannot be read"))) << run.Dump();
    }
    EXPECT_EQ(token->state().callCounts.count(QStringLiteral("CardVerify")), 0u);
}

TEST_F(CliBadInputTest, AProvisionRefusedForItsInputLeavesTheProfileAsItWas) {
    TokenState state;
    testbed::Profile& profile = state.profiles[7];
    profile.seed = QByteArray("12345678901234567890");
    profile.algorithm = QStringLiteral("SHA1");
    profile.timeStep = 30;
    profile.otpLength = 6;
    profile.clearSeed = true; // a change of algorithm or step would drop the seed
    profile.title = "Old";
    auto token = Plug(state);
    ASSERT_TRUE(token->ok());
    const TokenState before = token->state();

    const QStringList change{
        QStringLiteral("provision"),   QStringLiteral("--profile"), QStringLiteral("7"),
        QStringLiteral("--algorithm"), QStringLiteral("SHA256"),    QStringLiteral("--digits"),
        QStringLiteral("8"),           QStringLiteral("--step"),    QStringLiteral("60"),
        QStringLiteral("--yes"),       QStringLiteral("--json")};
    struct Case {
        const char* name;
        QStringList options;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {"lower-case seed",
         {QStringLiteral("--seed"), QStringLiteral("jbswy3dpehpk3pxp")},
         5,
         "The seed has illegal characters!"},
        {"empty seed", {QStringLiteral("--seed"), QString()}, 5, "No seed input!"},
        {"title of 13 characters",
         {QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--title"), QStringLiteral("Thirteen char")},
         5,
         "7-The title must be no more than 12 ASCII characters!"},
        {"title not ASCII",
         {QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--title"), QStringLiteral("Zürich")},
         5,
         "7-The title must be no more than 12 ASCII characters!"},
        {"time that is no time",
         {QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--time"), QStringLiteral("yesterday")},
         2,
         "--time takes now, keep or a time"},
        {"time that does not exist",
         {QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--time"),
          QStringLiteral("2026/02/30/10/00/00")},
         2,
         "--time takes now, keep or a time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Run(change + c.options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Dump();
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.said)) ||
                    run.err.contains(QString::fromUtf8(c.said)))
            << run.Dump();
        const TokenState after = token->state();
        EXPECT_EQ(after.profiles, before.profiles);
        EXPECT_EQ(after.callCounts.count(QStringLiteral("CardConfig")), 0u);
        EXPECT_EQ(after.callCounts.count(QStringLiteral("CardBurnSeed")), 0u);
    }
}

// "title" and "config" refuse a title or time the token cannot take before any device call, as "provision"
// does: nothing reaches the token, not even the read of its serial number.
TEST_F(CliBadInputTest, TitleAndConfigRefuseWhatTheTokenCannotTakeBeforeAnyDeviceCall) {
    TokenState state;
    state.profiles[7].title = "Old";
    auto token = Plug(state);
    ASSERT_TRUE(token->ok());
    const TokenState before = token->state();
    const QString titleError = QStringLiteral("7-The title must be no more than 12 ASCII characters!");
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* statusHex;
        QString said;
    };
    const QStringList title{QStringLiteral("title"), QStringLiteral("--profile"), QStringLiteral("7"),
                            QStringLiteral("--title")};
    const QStringList config{QStringLiteral("config"), QStringLiteral("--profile"), QStringLiteral("7"),
                             QStringLiteral("--time")};
    const Case cases[] = {
        {"title too long", title + QStringList{QStringLiteral("WayTooLongTitle")}, 5, "7FFF0006", titleError},
        {"title not ASCII", title + QStringList{QStringLiteral("Ünïcødé-Tïtl")}, 5, "7FFF0006", titleError},
        {"time in another form", config + QStringList{QStringLiteral("2026-12-13 10:00:00")}, 2, "7FFF0112",
         QStringLiteral("--time takes now, keep or a time YYYY/MM/DD/hh/mm/ss (UTC), not \"2026-12-13 "
                        "10:00:00\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Run(c.args + QStringList{QStringLiteral("--json")});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Dump();
        const QJsonObject result = run.Result();
        EXPECT_EQ(result.value("statusHex").toString(), QString::fromLatin1(c.statusHex));
        EXPECT_EQ(result.value("error").toString(), c.said) << run.Dump();
        const TokenState after = token->state();
        EXPECT_EQ(after.profiles, before.profiles);
        EXPECT_EQ(after.callCounts, before.callCounts);
    }
}

} // namespace
} // namespace tarvik::testing

namespace tarvik::testing {
namespace {

// A token pulled while the seed is being written: the failure says so, not only its status.
TEST_F(CliBadInputTest, ATokenPulledDuringTheOperationIsSaidSo) {
    TokenState state;
    state.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, token::FaultKind::Delay, 0, 3000});
    auto token = Plug(state);
    ASSERT_TRUE(token->ok());

    QProcess p;
    p.start(CliPath(),
            {QStringLiteral("provision"), QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--yes"),
             QStringLiteral("--time"), QStringLiteral("keep"), QStringLiteral("--key-file"), keyFile,
             QStringLiteral("--reader"), QStringLiteral("0")});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The seed write follows the seed-flag read at once and is held by the token for 3 s: pulled within it.
    ASSERT_TRUE(test::WaitFor(
        [&] { return token->state().callCounts[QStringLiteral("CardGetSeedFlag")] >= 1; }, 10000));
    QThread::msleep(500);
    ASSERT_TRUE(token->pull());
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_NE(p.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("0-provision failed: the token was pulled out during the operation![")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("0-The token was pulled out during the operation!")))
        << err.toStdString();
}

} // namespace
} // namespace tarvik::testing
