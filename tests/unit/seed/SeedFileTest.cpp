// Seed files: the line parser, whole texts, real files on disk, and what "Load from file" does with a path.
#include "seed/SeedFile.h"

#include "FakePrompts.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace tarvik {
namespace {

// A literal with NUL bytes inside, whole.
template <std::size_t N> std::string WithNul(const char (&text)[N]) {
    return std::string(text, N - 1);
}

using Bytes = std::vector<std::uint8_t>;
using test::FakePrompts;

// JBSWY3DPEHPK3PXP is "Hello!" followed by DE AD BE EF.
const Bytes kHello{0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x21, 0xDE, 0xAD, 0xBE, 0xEF};
const Bytes kOther{0x00, 0x20, 0x32, 0x14, 0xC7}; // AAQDEFGH

TEST(SeedFileLine, EachFormOfLineIsTakenSkippedOrRefused) {
    struct Case {
        std::string line;
        SeedFileLine::Kind kind;
        QByteArray serial;
        Bytes seed;
    };
    const std::string base32Of512Bytes(820, 'A'); // the most data characters that fit 512 bytes
    const Case cases[] = {
        {"TVK-01 JBSWY3DPEHPK3PXP", SeedFileLine::Entry, "TVK-01", kHello},
        // Only the first space separates; later ones are ignored by the decoder.
        {"TVK-01 JBSWY3DP EHPK 3PXP", SeedFileLine::Entry, "TVK-01", kHello},
        {"TVK-01  JBSWY3DPEHPK3PXP", SeedFileLine::Entry, "TVK-01", kHello},
        {"TVK-01 JBSWY3DPEHPK3PXP\r", SeedFileLine::Entry, "TVK-01", kHello},
        {"TVK-01 JBSWY3DPEHPK3PXP====", SeedFileLine::Entry, "TVK-01", kHello},
        {" JBSWY3DPEHPK3PXP", SeedFileLine::Entry, "", kHello},
        // The serial number is whatever stands before the first space, a tab included.
        {"TVK-01\tJBSWY3DP EHPK3PXP",
         SeedFileLine::Entry,
         "TVK-01\tJBSWY3DP",
         {0x21, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"TVK-01 " + base32Of512Bytes, SeedFileLine::Entry, "TVK-01", Bytes(512, 0)},
        // No space: a header or an empty line.
        {"SERIAL,SEED", SeedFileLine::Skipped, "", {}},
        {"", SeedFileLine::Skipped, "", {}},
        {"\r", SeedFileLine::Skipped, "", {}},
        {std::string(10000, 'X'), SeedFileLine::Skipped, "", {}},
        // Refused: lower case, a tab, nothing to decode, too long, a NUL anywhere, a stray carriage return.
        {"TVK-01 jbswy3dpehpk3pxp", SeedFileLine::Illegal, "", {}},
        {"TVK-01 JBSWY3DP\tEHPK3PXP", SeedFileLine::Illegal, "", {}},
        {"TVK-01 ", SeedFileLine::Illegal, "", {}},
        {"TVK-01 ====", SeedFileLine::Illegal, "", {}},
        {"TVK-01 " + base32Of512Bytes + "A", SeedFileLine::Illegal, "", {}},
        {"TVK-01 " + std::string(10000, 'A'), SeedFileLine::Illegal, "", {}},
        {std::string("TVK-01 JBSWY3DP\0EHPK3PXP", 24), SeedFileLine::Illegal, "", {}},
        {std::string("TVK\0-01 JBSWY3DPEHPK3PXP", 24), SeedFileLine::Illegal, "", {}},
        {"TVK-01 JBSWY3DP\rEHPK3PXP", SeedFileLine::Illegal, "", {}},
    };
    for (const Case& c : cases) {
        const SeedFileLine parsed = ParseSeedFileLine(c.line);
        const std::string shown = c.line.substr(0, 40);
        EXPECT_EQ(parsed.kind, c.kind) << shown;
        EXPECT_EQ(parsed.serial, c.serial) << shown;
        EXPECT_EQ(parsed.seed, c.seed) << shown;
    }
}

TEST(SeedFileText, LineEndsHeaderByteOrderMarkAndRepeatedSerialNumbers) {
    const std::string lf =
        "SerialNumber,Seed\nTVK-01 JBSWY3DPEHPK3PXP\nTVK-02 AAQDEFGH\n\nTVK-01 AAQDEFGH\nTVK-03 "
        "JBSWY3DPEHPK3PXP";
    std::string crlf;
    for (char ch : lf)
        crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const SeedMap expected{{"TVK-01", kOther}, {"TVK-02", kOther}, {"TVK-03", kHello}};
    for (const std::string& text : {lf, lf + "\n", crlf, crlf + "\r\n", "\xEF\xBB\xBF" + crlf}) {
        const SeedFileContent content = ParseSeedFileText(text);
        EXPECT_TRUE(content.ok) << text;
        EXPECT_EQ(content.badLine, 0);
        // The later line of a serial number met twice wins.
        EXPECT_EQ(content.seeds, expected) << text;
    }
}

TEST(SeedFileText, TheFirstIllegalLineEndsTheTextKeepingTheLinesBefore) {
    struct Case {
        std::string text;
        int badLine;
        SeedMap seeds;
    };
    const Case cases[] = {
        {"", 0, {}},
        {"\n\n\r\n", 0, {}},
        {"no-space-anywhere\n", 0, {}},
        // A header with a space is a line like any other, and "seed" is not base32.
        {"serial seed\nTVK-01 JBSWY3DPEHPK3PXP\n", 1, {}},
        {"TVK-01 JBSWY3DPEHPK3PXP\nTVK-02 aaqdefgh\nTVK-03 AAQDEFGH\n", 2, {{"TVK-01", kHello}}},
        {"TVK-01 JBSWY3DPEHPK3PXP\nTVK-02 AAQD\tEFGH\n", 2, {{"TVK-01", kHello}}},
        {WithNul("TVK-01 JBSWY3DPEHPK3PXP\n\0\nTVK-03 AAQDEFGH\n"), 2, {{"TVK-01", kHello}}},
        {"TVK-01 JBSWY3DPEHPK3PXP\nTVK-02 " + std::string(10000, 'B') + "\n", 2, {{"TVK-01", kHello}}},
    };
    for (const Case& c : cases) {
        const SeedFileContent content = ParseSeedFileText(c.text);
        EXPECT_EQ(content.ok, c.badLine == 0) << c.text.substr(0, 60);
        EXPECT_EQ(content.badLine, c.badLine) << c.text.substr(0, 60);
        EXPECT_EQ(content.seeds, c.seeds) << c.text.substr(0, 60);
    }
}

class SeedFileLoadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }
    Bytes SeedOf(const char* serial) const {
        Bytes seed;
        const auto source = state.BySerial();
        if (source == nullptr || !source->SeedFor(serial, seed))
            return {};
        return seed;
    }

    QTemporaryDir dir;
    SeedSourceState state;
};

TEST_F(SeedFileLoadTest, AFileOfManyTokensLoadsWhicheverTokenIsConnected) {
    QByteArray text;
    for (int i = 1; i <= 20; ++i)
        text += QStringLiteral("TVK-%1 JBSWY3DPEHPK3PXP\r\n").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
    EXPECT_EQ(LoadSeedFile(Write("seeds.txt", text), state), 1);
    EXPECT_EQ(state.Kind(), SEED_SOURCE_FILE);
    for (const char* serial : {"TVK-01", "TVK-10", "TVK-20"})
        EXPECT_EQ(SeedOf(serial), kHello) << serial;
    EXPECT_EQ(SeedOf("TVK-21"), Bytes{});
    // Exact, case-sensitive, whole-text matches only.
    EXPECT_EQ(SeedOf("tvk-01"), Bytes{});
    EXPECT_EQ(SeedOf("TVK-0"), Bytes{});
}

TEST_F(SeedFileLoadTest, EmptyFileLoadsWithAnEmptyMap) {
    EXPECT_EQ(LoadSeedFile(Write("empty.txt", {}), state), 1);
    EXPECT_EQ(state.Kind(), SEED_SOURCE_FILE);
    ASSERT_NE(state.BySerial(), nullptr);
    EXPECT_EQ(SeedOf("TVK-01"), Bytes{});
}

TEST_F(SeedFileLoadTest, AFileThatCannotBeReadLeavesTheLastMapBound) {
    ASSERT_EQ(LoadSeedFile(Write("first.txt", "TVK-01 JBSWY3DPEHPK3PXP\n"), state), 1);
    const auto first = state.BySerial();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.txt"));
    const QString vanished = Write("vanished.txt", "TVK-02 AAQDEFGH\n");
    ASSERT_TRUE(QFile::remove(vanished));
    for (const QString& path : {dir.filePath("folder.txt"), vanished, dir.filePath("never.txt"), QString(),
                                QStringLiteral("/dev/zero")}) {
        state.SetKind(SEED_SOURCE_QR);
        EXPECT_EQ(LoadSeedFile(path, state), 0) << path.toStdString();
        EXPECT_EQ(state.Kind(), SEED_SOURCE_FILE);
        EXPECT_EQ(state.BySerial(), first);
    }
}

TEST_F(SeedFileLoadTest, AnIllegalLineBindsTheLinesBeforeIt) {
    ASSERT_EQ(LoadSeedFile(Write("first.txt", "TVK-09 AAQDEFGH\n"), state), 1);
    EXPECT_EQ(LoadSeedFile(Write("bad.txt", "TVK-01 JBSWY3DPEHPK3PXP\nTVK-02 jbswy3dpehpk3pxp\n"), state), 0);
    EXPECT_EQ(state.Kind(), SEED_SOURCE_FILE);
    EXPECT_EQ(SeedOf("TVK-01"), kHello);
    EXPECT_EQ(SeedOf("TVK-02"), Bytes{});
    // The earlier file's map is gone: every load starts from an empty map.
    EXPECT_EQ(SeedOf("TVK-09"), Bytes{});
}

TEST(SeedSourcePath, TheExtensionChoosesTheSourceAfterUpperCasing) {
    const struct {
        const char* path;
        SeedPathKind kind;
    } cases[] = {
        {"/x/seeds.txt", SeedPathKind::SeedFile},    {"/x/seeds.Txt", SeedPathKind::SeedFile},
        {"/x/seeds.TXT", SeedPathKind::SeedFile},    {"/x/provider.dll", SeedPathKind::Provider},
        {"/x/provider.DLL", SeedPathKind::Provider}, {"/x/provider.so", SeedPathKind::Provider},
        {"/x/provider.So", SeedPathKind::Provider},  {"/x/seeds.txt.bak", SeedPathKind::Other},
        {"/x/seeds", SeedPathKind::Other},           {"/x/seeds.text", SeedPathKind::Other},
        {"/x/libfoo.so.1", SeedPathKind::Other},     {"", SeedPathKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifySeedPath(QString::fromLatin1(c.path)), c.kind) << c.path;
}

TEST_F(SeedFileLoadTest, LoadFromFileReportsAFailedLoadAndLeavesOtherPathsAlone) {
    FakePrompts prompts;
    SeedSourceLoad load = LoadSeedSource(Write("bad.txt", "TVK-01 jbswy\n"), state, prompts);
    EXPECT_EQ(load.kind, SeedPathKind::SeedFile);
    EXPECT_TRUE(load.failed);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, "Hints");
    EXPECT_EQ(prompts.messages[0].text, "Failed to load seed file!");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);

    load = LoadSeedSource(Write("not-a-library.so", "TVK-01 JBSWY3DPEHPK3PXP\n"), state, prompts);
    EXPECT_EQ(load.kind, SeedPathKind::Provider);
    EXPECT_TRUE(load.failed);
    EXPECT_EQ(prompts.messages.back().text, "Failed to load dynamic library!");
    EXPECT_EQ(state.Kind(), SEED_SOURCE_PLUGIN);

    prompts.messages.clear();
    state.SetKind(SEED_SOURCE_QR);
    load = LoadSeedSource(Write("seeds.csv", "TVK-01 JBSWY3DPEHPK3PXP\n"), state, prompts);
    EXPECT_EQ(load.kind, SeedPathKind::Other);
    EXPECT_FALSE(load.failed);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(state.Kind(), SEED_SOURCE_QR);

    load = LoadSeedSource(Write("seeds.TXT", "TVK-01 JBSWY3DPEHPK3PXP\n"), state, prompts);
    EXPECT_FALSE(load.failed);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(SeedOf("TVK-01"), kHello);
}

} // namespace
} // namespace tarvik
