// Input that is known to be bad never reaches the token: a key that is not one never spends a try, and a
// provision refused for its seed, title or time leaves the profile exactly as it was.
#include "CliTestSupport.h"
#include "QtWait.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace tarvik::testing {
namespace {
using testbed::TokenState;

const QString kSeedBase32 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

class CliBadInputTest : public CliTestBase {};

// Each case runs "otp" on reader 0 with one malformed key source. With a single try left, a
// CardVerify that reached the token would show as a spent try, a lock or a recorded call, so the
// checks after every case show the key was refused first.
TEST_F(CliBadInputTest, AKeyThatCannotBeOneNeverSpendsATry) {
    TokenState state;
    state.triesLeft = 1; // one wrong key would lock it
    auto token = Plug(state);
    // ASSERT stops the test here when the token did not come up, since every later check reads its
    // state.
    ASSERT_TRUE(token->ok());

    // Returns a maker rather than options, so the settings file is written only when its case
    // runs; each settings case then replaces the previous one at the same path.
    const auto settingsWith = [this](const QByteArray& content) {
        return [this, content] {
            const QString path = dir.filePath(QStringLiteral("TarvikCfg.ini"));
            // Clears whatever an earlier case left under this name, a file or an empty folder, so
            // WriteFile starts from nothing.
            QFile::remove(path);
            QDir(dir.path()).rmdir(QStringLiteral("TarvikCfg.ini"));
            WriteFile(QStringLiteral("TarvikCfg.ini"), content);
            return QStringList{QStringLiteral("--settings"), path};
        };
    };
    // Key files are made the same way. The path WriteFile returns goes straight after --key-file,
    // so each key case overwrites "badkey" when it runs.
    const auto keyFileWith = [this](const QByteArray& content) {
        return [this, content] {
            return QStringList{QStringLiteral("--key-file"), WriteFile(QStringLiteral("badkey"), content)};
        };
    };
    // One bad key source and the part of the error it must produce; every case expects exit status
    // 5.
    struct Case {
        const char* name;
        // A std::function so files and links are made in table order as the loop reaches them, not
        // all at once when the table is built.
        std::function<QStringList()> options;
        const char* said;  // part of the error
        QByteArray envKey; // the TARVIK_BAD_KEY variable, when set
    };
    // Key sources are a key file, a settings file and an environment variable, each given
    // malformed text, a folder or a device that never ends.
    const Case cases[] = {
        {"key file XYZ", keyFileWith("XYZ\n"), "32 hex digits", {}},
        {"key file 1234", keyFileWith("1234"), "32 hex digits", {}},
        {"key file GG41...", keyFileWith("GG41E09A5B3D28F6C0A97E1352B8D46F"), "32 hex digits", {}},
        {"key file that is a folder",
         [this] {
             // The test folder itself stands in for a key file that is a folder.
             return QStringList{QStringLiteral("--key-file"), dir.path()};
         },
         "folder",
         {}},
        {"key file /dev/zero",
         [] {
             // /dev/zero never reaches an end, so a key file read has to stop at a size limit,
             // hence "too long" rather than a format error.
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
             // Same folder as the key file case, now given as the settings file.
             return QStringList{QStringLiteral("--settings"), dir.path()};
         },
         "folder",
         {}},
        {"settings /dev/zero",
         [] {
             // Given as settings, /dev/zero is refused by its file type before any read, unlike
             // the key file case above.
             return QStringList{QStringLiteral("--settings"), QStringLiteral("/dev/zero")};
         },
         "is not a regular file",
         {}},
        {"settings linked to /dev/zero",
         [this] {
             // A symlink in the test folder pointing at /dev/zero; the expected message matches
             // the direct case, so the link's target is what is judged. QFile::link's result is
             // not checked.
             const QString link = dir.filePath(QStringLiteral("zero.ini"));
             QFile::link(QStringLiteral("/dev/zero"), link);
             return QStringList{QStringLiteral("--settings"), link};
         },
         "is not a regular file",
         {}},
        {"environment XYZ",
         [] {
             // Only the variable's name is on the command line; its value "XYZ" comes from envKey
             // and is set for this case alone.
             return QStringList{QStringLiteral("--key-env"), QStringLiteral("TARVIK_BAD_KEY")};
         },
         "TARVIK_BAD_KEY", "XYZ"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags every failure inside this iteration with the case name.
        SCOPED_TRACE(c.name);
        QList<QPair<QString, QString>> env;
        // Other cases add nothing, so TARVIK_BAD_KEY stays out of their environment.
        if (!c.envKey.isEmpty())
            env.append({QStringLiteral("TARVIK_BAD_KEY"), QString::fromLatin1(c.envKey)});
        // c.options() runs here, writing that case's file just before the CLI reads it.
        const CliRun run = RunCli(
            QStringList{QStringLiteral("otp"), QStringLiteral("--reader"), QStringLiteral("0")} + c.options(),
            env);
        EXPECT_EQ(run.exitCode, 5) << run.Dump();
        // said is only a fragment, so contains() is used and the exact wording around it may vary.
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.said))) << run.Dump();
        const TokenState after = token->state();
        // Checked after every case, not once at the end, so a try spent by any one case is caught
        // at that case.
        EXPECT_EQ(after.triesLeft, 1);
        EXPECT_FALSE(after.locked);
        // count() asks whether the name has an entry at all, so 0 means CardVerify was never
        // recorded since Plug.
        EXPECT_EQ(after.callCounts.count(QStringLiteral("CardVerify")), 0u);
    }

    // An unreadable settings file (only meaningful when the permissions bind, not for root).
    if (geteuid() != 0) {
        // The file holds a valid-looking header, so the only fault left is that it cannot be
        // opened for reading.
        const QString path = WriteFile(QStringLiteral("locked.ini"), "[CONFIG]\r\n");
        // An empty permission set removes every read right; root ignores that, hence the geteuid
        // guard.
        QFile::setPermissions(path, QFileDevice::Permissions());
        const CliRun run = RunCli({QStringLiteral("otp"), QStringLiteral("--reader"), QStringLiteral("0"),
                                   QStringLiteral("--settings"), path});
        EXPECT_EQ(run.exitCode, 5) << run.Dump();
        EXPECT_TRUE(run.err.contains(QStringLiteral("cannot be read"))) << run.Dump();
    }
    // Also covers the unreadable-file run, which checks no token state inside its own block.
    EXPECT_EQ(token->state().callCounts.count(QStringLiteral("CardVerify")), 0u);
}

// Profile 7 gets a full setup. Each case joins the same change with one input that must be
// refused. The whole profile map must match the snapshot, and neither CardConfig nor CardBurnSeed
// may be recorded.
TEST_F(CliBadInputTest, AProvisionRefusedForItsInputLeavesTheProfileAsItWas) {
    TokenState state;
    // operator[] creates profile 7 in the map, so it exists before Plug.
    testbed::Profile& profile = state.profiles[7];
    profile.seed = QByteArray("12345678901234567890");
    profile.algorithm = QStringLiteral("SHA1");
    profile.timeStep = 30;
    profile.otpLength = 6;
    profile.clearSeed = true; // a change of algorithm or step would drop the seed
    profile.title = "Old";
    auto token = Plug(state);
    ASSERT_TRUE(token->ok());
    // Snapshot taken after Plug, so the comparison covers only what the refused runs did.
    const TokenState before = token->state();

    // This change alters algorithm, digits and step, so any case that slipped through would leave
    // profile 7 different from the snapshot.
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
    // Seed and title faults expect exit 5 and time faults expect 2. "Thirteen char" is 13
    // characters, one over the limit, and "Zürich" is short but not ASCII.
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
    // Each case starts from the same token, since a refused run must leave nothing behind for the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Run(change + c.options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Dump();
        // The message is looked for in both the output and the error stream.
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.said)) ||
                    run.err.contains(QString::fromUtf8(c.said)))
            << run.Dump();
        const TokenState after = token->state();
        // Compares the whole profile map, so a change to any profile fails, not just to 7.
        EXPECT_EQ(after.profiles, before.profiles);
        EXPECT_EQ(after.callCounts.count(QStringLiteral("CardConfig")), 0u);
        EXPECT_EQ(after.callCounts.count(QStringLiteral("CardBurnSeed")), 0u);
    }
}

// "title" and "config" refuse a title or time the token cannot take before any device call, as "provision"
// does: nothing reaches the token, not even the read of its serial number.
TEST_F(CliBadInputTest, TitleAndConfigRefuseWhatTheTokenCannotTakeBeforeAnyDeviceCall) {
    // Only profile 7's title is set, so a title change that slipped through would show as a
    // difference in the map.
    TokenState state;
    state.profiles[7].title = "Old";
    auto token = Plug(state);
    ASSERT_TRUE(token->ok());
    // callCounts is part of this snapshot, so the check below covers every device call by name.
    const TokenState before = token->state();
    // Same text "provision" gives for its titles, so the three commands report a bad title alike.
    const QString titleError = QStringLiteral("7-The title must be no more than 12 ASCII characters!");
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        // Compared as text against the JSON field, so it keeps its leading zeros and upper-case
        // letters.
        const char* statusHex;
        QString said;
    };
    const QStringList title{QStringLiteral("title"), QStringLiteral("--profile"), QStringLiteral("7"),
                            QStringLiteral("--title")};
    const QStringList config{QStringLiteral("config"), QStringLiteral("--profile"), QStringLiteral("7"),
                             QStringLiteral("--time")};
    // "WayTooLongTitle" is 15 characters and fails on length. "Ünïcødé-Tïtl" is exactly 12 and
    // fails only as non-ASCII. The time uses dashes, a space and colons instead of the slashes the
    // message asks for.
    const Case cases[] = {
        {"title too long", title + QStringList{QStringLiteral("WayTooLongTitle")}, 5, "7FFF0006", titleError},
        {"title not ASCII", title + QStringList{QStringLiteral("Ünïcødé-Tïtl")}, 5, "7FFF0006", titleError},
        {"time in another form", config + QStringList{QStringLiteral("2026-12-13 10:00:00")}, 2, "7FFF0112",
         QStringLiteral("--time takes now, keep or a time YYYY/MM/DD/hh/mm/ss (UTC), not \"2026-12-13 "
                        "10:00:00\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With --json, Result() supplies the object whose statusHex and error fields are compared
        // below.
        const CliRun run = Run(c.args + QStringList{QStringLiteral("--json")});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Dump();
        const QJsonObject result = run.Result();
        EXPECT_EQ(result.value("statusHex").toString(), QString::fromLatin1(c.statusHex));
        // Exact equality here, unlike the fragment checks of the other tests, so the whole wording
        // is fixed.
        EXPECT_EQ(result.value("error").toString(), c.said) << run.Dump();
        const TokenState after = token->state();
        EXPECT_EQ(after.profiles, before.profiles);
        // Equal counts for every call name, so not even the serial number read took place.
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
    // A Delay fault on CardBurnSeed, the call the token is pulled during; the 3000 is the hold the
    // timing below relies on.
    state.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, token::FaultKind::Delay, 0, 3000});
    auto token = Plug(state);
    ASSERT_TRUE(token->ok());

    // QProcess is used directly rather than RunCli because the test must act on the token while
    // the CLI is still running.
    QProcess p;
    p.start(CliPath(),
            {QStringLiteral("provision"), QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--yes"),
             QStringLiteral("--time"), QStringLiteral("keep"), QStringLiteral("--key-file"), keyFile,
             QStringLiteral("--reader"), QStringLiteral("0")});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The seed write follows the seed-flag read at once and is held by the token for 3 s: pulled within it.
    ASSERT_TRUE(test::WaitFor(
        [&] { return token->state().callCounts[QStringLiteral("CardGetSeedFlag")] >= 1; }, 10000));
    // 500 ms after the seed-flag read falls well inside the 3000 ms hold of the seed write, so the
    // pull lands during it.
    QThread::msleep(500);
    ASSERT_TRUE(token->pull());
    // 30 s leaves room for the 3 s hold and whatever the CLI does once the token is gone.
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // Only a nonzero status is required; the messages below carry the reason.
    EXPECT_NE(p.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("0-provision failed: the token was pulled out during the operation![")))
        << err.toStdString();
    // Two separate lines must both name the pull: the command's own failure and the token's status
    // line.
    EXPECT_TRUE(err.contains(QStringLiteral("0-The token was pulled out during the operation!")))
        << err.toStdString();
}

} // namespace
} // namespace tarvik::testing

namespace tarvik::testing {
namespace {

// A PNG chunk: length, type, data and the CRC of type and data.
QByteArray PngChunk(const QByteArray& type, const QByteArray& data) {
    QByteArray chunk;
    // Appends v most significant byte first, as PNG stores every length and dimension.
    const auto be32 = [&chunk](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk += static_cast<char>((v >> shift) & 0xFF);
    };
    // The length counts only the data, never the four type bytes.
    be32(static_cast<quint32>(data.size()));
    // CRC-32 as PNG uses it, one bit at a time: start at all ones, reflected polynomial
    // 0xEDB88320. 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is XORed in only then.
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : type + data) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The CRC is computed over type and data before they are appended, and goes after them.
    chunk += type + data;
    // The final XOR with all ones finishes the CRC; the length field stays outside it.
    be32(crc ^ 0xFFFFFFFFu);
    return chunk;
}

// A PNG whose header claims width x height over a few bytes of pixels: a picture's size is known before
// its pixels are read, which is where a decompression bomb is stopped.
QByteArray PngClaiming(quint32 width, quint32 height) {
    QByteArray ihdr;
    // Width then height, four big-endian bytes each, at the start of IHDR.
    for (const quint32 side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr += static_cast<char>((side >> shift) & 0xFF);
    ihdr += QByteArray("\x01\x00\x00\x00\x00", 5); // 1 bit grey, no interlace
    // The 8-byte PNG signature, then IHDR, a few bytes of IDAT and an empty IEND. The claimed size
    // never matches the pixel data, which is never supposed to be read.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
           PngChunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + PngChunk("IEND", {});
}

// An argument for printf's %b: bytes that are not printable ASCII as octal escapes.
QString PrintfEscaped(const QByteArray& bytes) {
    QString escaped;
    for (const char c : bytes) {
        const auto b = static_cast<quint8>(c);
        // A backslash is escaped too, or %b would take it as the start of an escape and change the
        // argument.
        if (b == '\\' || b < 0x20 || b >= 0x7F)
            escaped += QStringLiteral("\\0%1").arg(b, 3, 8, QLatin1Char('0'));
        else
            escaped += QLatin1Char(c);
    }
    return escaped;
}

// tarvik-config with arguments given as bytes: QProcess would hand them on as UTF-8, so the shell's printf
// makes each one from its escapes.
CliRun RunCliBytes(const QList<QByteArray>& args) {
    // $0 is "sh" and $1 the CLI path, taken into tool. "for a" walks the argument list as it was
    // when the loop began. Each pass shifts one escaped argument off the front and appends its
    // printf result at the end, so after n passes all are replaced in order.
    QStringList shell{
        QStringLiteral("-c"),
        QStringLiteral("tool=$1; shift; for a; do shift; set -- \"$@\" \"$(printf '%b' \"$a\")\"; "
                       "done; exec \"$tool\" \"$@\""),
        QStringLiteral("sh"), CliPath()};
    for (const QByteArray& a : args)
        shell << PrintfEscaped(a);
    QProcess p;
    // Arguments reach /bin/sh as printable ASCII only, so no encoding by QProcess can change the
    // bytes the CLI finally gets.
    p.start(QStringLiteral("/bin/sh"), shell);
    CliRun run;
    // Allows 10 s to start and 60 s to finish. On a timeout the process is killed and reaped, and
    // ADD_FAILURE records the failure without stopping the test, which gets a default run back.
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "tarvik-config did not run";
        return run;
    }
    // A crash gives -1, so it never matches any exit status a case expects.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

// What the command line says it does: each case's exit status and message, and whether it reached the
// token at all.
TEST_F(CliBadInputTest, TheCommandLineKeepsItsPromises) {
    TokenState state;
    // Matched by the --serial cases below; every other value fails to find it.
    state.serial = QStringLiteral("TVK-PROMISE");
    // Profile 3 holds a seed so "otp --profile 3" has one to use and --keep-existing has one to
    // keep.
    state.profiles[3].seed = QByteArray("12345678901234567890");
    auto token = Plug(state);
    ASSERT_TRUE(token->ok());

    // 30000 x 30000 is 900,000,000 pixels, far over the 40,000,000 the expected message names.
    const QString bombPng = WriteFile(QStringLiteral("bomb.png"), PngClaiming(30000, 30000));
    // 1 x 100000 is only 100,000 pixels, well under the total, but a side of 100000 is over 32768,
    // so the side limit alone must refuse it. notSaid shows the picture was not decoded and
    // searched instead.
    const QString tallPng = WriteFile(QStringLiteral("tall.png"), PngClaiming(1, 100000));
    const QString longSeed = WriteFile(QStringLiteral("long-seed.txt"), QByteArray(2100, 'A'));
    const QString badKey = WriteFile(QStringLiteral("bad.key"), "XYZ\n");
    const QString badSeeds =
        WriteFile(QStringLiteral("bad-seeds.txt"), "TVK-1 " + kSeedBase32.toLatin1() + "\nTVK-2 gezdgnbv\n");
    const QString delivery = WriteFile(QStringLiteral("delivery.xml"), "<KeyContainer/>\n");
    // Lines for profiles 3 and 4 with the same seed; profile 3 already holds one, so
    // --keep-existing must skip it and write 4.
    const QString keepBulk =
        WriteFile(QStringLiteral("keep.txt"), "3 " + kSeedBase32.toLatin1() +
                                                  " SHA1 6 30 NO NO \n"
                                                  "4 " +
                                                  kSeedBase32.toLatin1() + " SHA1 6 30 NO NO \n");
    const QString reader = QStringLiteral("--reader");
    const QStringList key{QStringLiteral("--key-file"), keyFile};

    // readsToken defaults to true, and an empty notSaid turns that check off.
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        QString said;           // in the output or the errors
        // Checked only through CardReadSnAndTime, the serial and time read each device case is
        // expected to make first.
        bool readsToken = true; // false: not one device call
        QString notSaid = {};
    };
    // Cases run in order against one token. The --keep-existing case writes profile 4, and the
    // checks after the loop depend on it.
    const std::vector<Case> cases = {
        {"a QR picture of 30000 x 30000 pixels",
         QStringList{QStringLiteral("provision"), QStringLiteral("--qr"), bombPng} + key, 5,
         QStringLiteral("bomb.png: the picture is too large: 30000 x 30000 pixels; at most 40000000 pixels, "
                        "and 32768 on a side, are read"),
         false},
        {"a QR picture of 1 x 100000 pixels",
         QStringList{QStringLiteral("provision"), QStringLiteral("--qr"), tallPng} + key, 5,
         QStringLiteral("too large: 1 x 100000 pixels"), false, QStringLiteral("No QR code detected")},
        {"an illegal seed",
         QStringList{QStringLiteral("provision"), QStringLiteral("--seed"), QStringLiteral("gezdgnbv")} + key,
         5, QStringLiteral("The seed has illegal characters!"), false},
        {"a seed longer than the token takes",
         QStringList{QStringLiteral("provision"), QStringLiteral("--seed"), u'@' + longSeed} + key, 5,
         QStringLiteral("0-provision failed![7FFF0006]"), false},
        {"a seed among the arguments",
         QStringList{QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("6"),
                     QStringLiteral("--seed"), kSeedBase32, QStringLiteral("--time"),
                     QStringLiteral("keep")} +
             key,
         0,
         QStringLiteral("Warning: a seed given on the command line can be read by every user of this "
                        "computer in the process list: give it as - (standard input) or @file")},
        {"a seed from a file is not warned of",
         QStringList{QStringLiteral("provision"), QStringLiteral("--profile"), QStringLiteral("7"),
                     QStringLiteral("--seed"),
                     u'@' + WriteFile(QStringLiteral("seed.txt"), kSeedBase32.toLatin1()),
                     QStringLiteral("--time"), QStringLiteral("keep")} +
             key,
         0, QStringLiteral("7-Successful operation"), true, QStringLiteral("Warning")},
        {"info with a key file that holds no key",
         {QStringLiteral("info"), QStringLiteral("--key-file"), badKey},
         5,
         QStringLiteral("must be 32 hex digits"),
         false},
        {"info with a key variable that is not set",
         {QStringLiteral("info"), QStringLiteral("--key-env"), QStringLiteral("TARVIK_NO_SUCH_KEY")},
         5,
         QStringLiteral("the environment variable TARVIK_NO_SUCH_KEY is not set"),
         false},
        {"info with a settings file that is a folder",
         {QStringLiteral("info"), QStringLiteral("--settings"), dir.path()},
         5,
         QStringLiteral("folder"),
         false},
        {"an unknown reader",
         {QStringLiteral("info"), reader, QStringLiteral("Nowhere")},
         4,
         QStringLiteral("No reader \"Nowhere\" ('readers' lists them)![7FFF0002]"),
         false},
        {"two seed sources for the line",
         QStringList{QStringLiteral("line"), reader, QStringLiteral("0"), QStringLiteral("--seed-file"),
                     badSeeds, QStringLiteral("--pskc"), delivery} +
             key,
         2,
         QStringLiteral("2 seed sources given: only one of --seed-file, --provider, --pskc, --oath-csv, "
                        "--generate and --pool may be given"),
         false},
        {"two seeds for provision",
         QStringList{QStringLiteral("provision"), QStringLiteral("--seed"), QStringLiteral("-"),
                     QStringLiteral("--qr"), bombPng} +
             key,
         2,
         QStringLiteral("2 seeds given: only one of --seed, --qr, --pskc, --oath-csv and --generate may be "
                        "given"),
         false},
        {"a seed file with a bad seed",
         QStringList{QStringLiteral("line"), reader, QStringLiteral("0"), QStringLiteral("--seed-file"),
                     badSeeds} +
             key,
         5, QStringLiteral("bad-seeds.txt, line 2: the seed has characters that are not base32 (A-Z, 2-7)"),
         false},
        {"a bulk file that is not there",
         QStringList{QStringLiteral("bulk"), dir.filePath(QStringLiteral("none.txt"))} + key, 5,
         QStringLiteral("none.txt: it does not exist"), false, QStringLiteral("File format or data error!")},
        {"bulk asks nothing, so it takes no --yes",
         QStringList{QStringLiteral("bulk"), keepBulk, QStringLiteral("--yes")} + key, 2,
         QStringLiteral("Unknown option 'yes'"), false},
        {"bulk --keep-existing leaves a profile's seed",
         QStringList{QStringLiteral("bulk"), keepBulk, QStringLiteral("--keep-existing")} + key, 1,
         QStringLiteral("3-not written: the profile holds a seed (--keep-existing)![00000001]")},
        {"a token chosen by its serial number",
         QStringList{QStringLiteral("otp"), QStringLiteral("--profile"), QStringLiteral("3"),
                     QStringLiteral("--serial"), QStringLiteral("TVK-PROMISE")} +
             key,
         0, QString()},
        {"no token with the serial number",
         {QStringLiteral("info"), QStringLiteral("--serial"), QStringLiteral("TVK-OTHER")},
         4,
         QStringLiteral("No token with the serial number TVK-OTHER in any reader![00000002]")},
        {"the serial number in the reader named",
         {QStringLiteral("info"), QStringLiteral("--serial"), QStringLiteral("TVK-PROMISE"), reader,
          QStringLiteral("Tarvik Token 00 01")},
         4,
         QStringLiteral("No token with the serial number TVK-PROMISE in \"Tarvik Token 00 01\"")},
        {"-V", {QStringLiteral("-V")}, 0, QStringLiteral("tarvik-config 0.2"), false},
        {"key --help",
         {QStringLiteral("key"), QStringLiteral("--help")},
         0,
         QStringLiteral("  key change   Give the token a new access key."),
         false},
        {"pool --help",
         {QStringLiteral("pool"), QStringLiteral("--help")},
         0,
         QStringLiteral("  pool import"),
         false},
        {"key alone", {QStringLiteral("key")}, 2, QStringLiteral("  key reset"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before every case, so a read from an earlier case cannot count against this one.
        const int readsBefore = token->state().callCounts[QStringLiteral("CardReadSnAndTime")];
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.Dump();
        // A case with an empty said always passes here, since QString::contains is true for an
        // empty string; "a token chosen by its serial number" is checked only by its exit status.
        EXPECT_TRUE(run.out.contains(c.said) || run.err.contains(c.said)) << run.Dump();
        if (!c.notSaid.isEmpty()) {
            EXPECT_FALSE(run.out.contains(c.notSaid) || run.err.contains(c.notSaid)) << run.Dump();
        }
        // Cases with readsToken true may read the token or not; only the false ones are checked.
        if (!c.readsToken) {
            EXPECT_EQ(token->state().callCounts[QStringLiteral("CardReadSnAndTime")], readsBefore);
        }
    }
    // --keep-existing left profile 3 as it was and wrote profile 4.
    EXPECT_EQ(token->state().profiles[3].seed, QByteArray("12345678901234567890"));
    EXPECT_EQ(token->state().profiles[4].seed, QByteArray("12345678901234567890"));

    // File names are bytes: a Latin-1 "é" (0xE9) is not UTF-8, and each option that names a file finds it.
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QByteArray keyName = folder + "cl\xe9.key";
    const QByteArray seedName = folder + "lat\xe9-seed.txt";
    const QByteArray seedsName = folder + "lat\xe9-seeds.txt";
    // Written with open and write by byte name, since a QString path would pass through Qt's file
    // name encoding.
    for (const auto& [name, content] : {std::pair{keyName, testbed::defaultKeyHex().toLatin1()},
                                        std::pair{seedName, kSeedBase32.toLatin1()},
                                        std::pair{seedsName, QByteArray("TVK-1 gezdgnbv\n")}}) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), static_cast<size_t>(content.size())), content.size());
        ::close(fd);
    }
    // No --reader is given here, unlike the "line" run below; the seed and key come from files
    // whose names hold the 0xE9 byte.
    CliRun run = RunCliBytes(
        {"provision", "--profile", "8", "--time", "keep", "--seed", "@" + seedName, "--key-file", keyName});
    EXPECT_EQ(run.exitCode, 0) << run.Dump();
    // The seed read through the Latin-1 file name reached profile 8.
    EXPECT_EQ(token->state().profiles[8].seed, QByteArray("12345678901234567890"));
    // --key-file=name is one argument, so the byte name sits after the '='. The seed file's one
    // line is lower case, so exit 5 shows the file was found and read, not reported missing.
    run = RunCliBytes({"line", "--reader", "0", "--key-file=" + keyName, "--seed-file", seedsName});
    EXPECT_EQ(run.exitCode, 5) << run.Dump();
    // Only the ASCII tail of the name is matched, since 0xE9 is decoded from local 8-bit and the
    // rest may vary.
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("-seeds.txt, line 1: the seed has characters that are not base32")))
        << run.Dump();
    // The error must name the file as given, not a /proc/self/fd path.
    EXPECT_FALSE(run.err.contains(QStringLiteral("/proc/self/fd/"))) << "the name given is shown";
    // QTemporaryDir finds its files by their names as Qt decodes them, so it would not find these.
    for (const QByteArray& name : {keyName, seedName, seedsName})
        ::unlink(name.constData());
}

} // namespace
} // namespace tarvik::testing
