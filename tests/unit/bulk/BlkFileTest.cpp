// The bulk file reader: one table of lines with the record each gives, and whole files on disk.
#include "bulk/BlkFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace tarvik;

namespace {

// JBSWY3DPEHPK3PXP: "Hello!" followed by DE AD BE EF.
const std::string kSeed = "JBSWY3DPEHPK3PXP";
const char* const kSeedHex = "48656C6C6F21DEADBEEF";

struct Expected {
    int profile;
    bool removal;
    const char* seedHex;
    const char* algorithm;
    int otpLen;
    int timeStep;
    int setTime;
    int autoEnter;
    const char* title;
};

enum class Outcome { Reject, Skip, Record };

struct LineCase {
    const char* name;
    std::string line;
    Outcome outcome;
    Expected record{};
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

Expected Removal(int profile) {
    return {profile, true, "", "", 0, 0, 0, 0, ""};
}
Expected Full(int profile, const char* alg, int otpLen, int step, int setTime, int enter, const char* title,
              const char* seedHex = kSeedHex) {
    return {profile, false, seedHex, alg, otpLen, step, setTime, enter, title};
}
std::string Line(const std::string& rest, const std::string& profile = "12") {
    return profile + " " + kSeed + " " + rest;
}

std::string SeedHex(const BlkConfigItemTag& r) {
    return QByteArray(reinterpret_cast<const char*>(r.bySeed), r.nSeedLen).toHex().toUpper().toStdString();
}

const std::vector<LineCase>& Cases() {
    static const std::vector<LineCase> cases = [] {
        const std::string a256(256, 'A');
        const std::string longDigits(kBulkDigitBuffer - 3, '0');
        std::vector<LineCase> c = {
            // Lines that are no records.
            {"empty", "", Outcome::Skip},
            {"spaces", "     ", Outcome::Skip},
            {"heading", "Profile Seed Algorithm Digits Step SetTime Enter Title", Outcome::Skip},
            {"comment", "# profiles of the front desk", Outcome::Skip},
            {"negative profile", Line("SHA1 6 30 NO NO T", "-1"), Outcome::Skip},
            {"tab in first field", "5\t" + kSeed + " SHA1 6 30 NO NO T", Outcome::Skip},
            {"digits then letter", "12a", Outcome::Skip},
            // Removals.
            {"profile alone", "12", Outcome::Record, Removal(12)},
            {"profile and trailing spaces", "12   ", Outcome::Record, Removal(12)},
            {"profile 0", "0", Outcome::Record, Removal(0)},
            {"profile 99", "99", Outcome::Record, Removal(99)},
            {"leading zeros", "007", Outcome::Record, Removal(7)},
            {"profile 100 alone", "100", Outcome::Reject},
            {"profile 100 in a record", Line("SHA1 6 30 NO NO T", "100"), Outcome::Reject},
            {"huge profile", "99999999999999999999", Outcome::Reject},
            // Full records.
            {"the example", Line("sha256 8 30 yes NO Mail"), Outcome::Record,
             Full(12, "SHA256", 8, 30, 1, 0, "Mail")},
            {"mixed case words", Line("Sha1 6 60 No yes x"), Outcome::Record,
             Full(12, "SHA1", 6, 60, 0, 1, "x")},
            {"several spaces between fields", "3   " + kSeed + "  SHA1   6  30 NO    NO   T", Outcome::Record,
             Full(3, "SHA1", 6, 30, 0, 0, "T")},
            {"otp length 1", Line("SHA1 1 30 NO NO T"), Outcome::Record, Full(12, "SHA1", 1, 30, 0, 0, "T")},
            {"otp length 7", Line("SHA1 7 30 NO NO T"), Outcome::Record, Full(12, "SHA1", 7, 30, 0, 0, "T")},
            {"otp length 10", Line("SHA1 10 30 NO NO T"), Outcome::Record,
             Full(12, "SHA1", 10, 30, 0, 0, "T")},
            {"otp length 0", Line("SHA1 0 30 NO NO T"), Outcome::Reject},
            {"otp length 11", Line("SHA1 11 30 NO NO T"), Outcome::Reject},
            // atoi's reading: the leading digits count, a sign is read, no digits is 0.
            {"otp length with tail", Line("SHA1 8digits 30 NO NO T"), Outcome::Record,
             Full(12, "SHA1", 8, 30, 0, 0, "T")},
            {"otp length with plus", Line("SHA1 +6 30 NO NO T"), Outcome::Record,
             Full(12, "SHA1", 6, 30, 0, 0, "T")},
            {"otp length with tab before", Line("SHA1 \t6 30 NO NO T"), Outcome::Record,
             Full(12, "SHA1", 6, 30, 0, 0, "T")},
            {"otp length negative", Line("SHA1 -6 30 NO NO T"), Outcome::Reject},
            {"otp length no digits", Line("SHA1 six 30 NO NO T"), Outcome::Reject},
            {"otp length wrapping past 32 bits", Line("SHA1 4294967302 30 NO NO T"), Outcome::Reject},
            {"time step with tail", Line("SHA1 6 30s NO NO T"), Outcome::Record,
             Full(12, "SHA1", 6, 30, 0, 0, "T")},
            {"time step leading zero", Line("SHA1 6 060 NO NO T"), Outcome::Record,
             Full(12, "SHA1", 6, 60, 0, 0, "T")},
            {"time step 15", Line("SHA1 6 15 NO NO T"), Outcome::Reject},
            {"time step 120", Line("SHA1 6 120 NO NO T"), Outcome::Reject},
            {"algorithm SHA512", Line("SHA512 6 30 NO NO T"), Outcome::Reject},
            {"algorithm SHA-1", Line("SHA-1 6 30 NO NO T"), Outcome::Reject},
            {"set time Y", Line("SHA1 6 30 Y NO T"), Outcome::Reject},
            {"enter key TRUE", Line("SHA1 6 30 NO TRUE T"), Outcome::Reject},
            // Seeds.
            {"lower-case seed", "12 jbswy3dpehpk3pxp SHA1 6 30 NO NO T", Outcome::Reject},
            {"seed with a 1", "12 JBSWY3DPEHPK3PX1 SHA1 6 30 NO NO T", Outcome::Reject},
            {"seed of fillers", "12 ======== SHA1 6 30 NO NO T", Outcome::Reject},
            {"seed of 256 characters", "12 " + a256 + " SHA1 6 30 NO NO T", Outcome::Record,
             Full(12, "SHA1", 6, 30, 0, 0, "T", nullptr)},
            {"seed over 160 bytes", "12 " + a256 + "A SHA1 6 30 NO NO T", Outcome::Reject},
            // Titles.
            {"title of 12", Line("SHA1 6 30 NO NO ABCDEFGHIJKL"), Outcome::Record,
             Full(12, "SHA1", 6, 30, 0, 0, "ABCDEFGHIJKL")},
            {"title of 13", Line("SHA1 6 30 NO NO ABCDEFGHIJKLM"), Outcome::Reject},
            {"text after the title", Line("SHA1 6 30 NO NO Mail and more words"), Outcome::Record,
             Full(12, "SHA1", 6, 30, 0, 0, "Mail")},
            {"long text after the title", Line("SHA1 6 30 NO NO Mail " + std::string(500, 'z')),
             Outcome::Record, Full(12, "SHA1", 6, 30, 0, 0, "Mail")},
            {"empty title after one space", Line("SHA1 6 30 NO NO "), Outcome::Record,
             Full(12, "SHA1", 6, 30, 0, 0, "")},
            {"empty title after spaces", Line("SHA1 6 30 NO NO    "), Outcome::Record,
             Full(12, "SHA1", 6, 30, 0, 0, "")},
            {"tab in title", Line("SHA1 6 30 NO NO a\tb"), Outcome::Record,
             Full(12, "SHA1", 6, 30, 0, 0, "a\tb")},
            // A space must follow each of fields 2 to 7.
            {"ends after field 2", "12 " + kSeed, Outcome::Reject},
            {"ends after field 2 and spaces", "12 " + kSeed + "   ", Outcome::Reject},
            {"ends after field 3", Line("SHA1"), Outcome::Reject},
            {"ends after field 4", Line("SHA1 6"), Outcome::Reject},
            {"ends after field 5", Line("SHA1 6 30"), Outcome::Reject},
            {"ends after field 6", Line("SHA1 6 30 NO"), Outcome::Reject},
            {"ends after field 7", Line("SHA1 6 30 NO NO"), Outcome::Reject},
            // Mends: a line after leading spaces, bounded buffers, NUL.
            {"leading spaces before a record", "   " + Line("SHA1 6 30 NO NO T"), Outcome::Record,
             Full(12, "SHA1", 6, 30, 0, 0, "T")},
            {"leading spaces before a removal", "  12", Outcome::Record, Removal(12)},
            {"leading spaces before a heading", "  Profile Seed", Outcome::Skip},
            {"first field filling the digit buffer", longDigits + "12", Outcome::Record, Removal(12)},
            {"first field longer than the digit buffer", longDigits + "012", Outcome::Reject},
            {"comment longer than the digit buffer", std::string(300, '#'), Outcome::Reject},
            {"NUL in title", Line(std::string("SHA1 6 30 NO NO ab\0c", 20)), Outcome::Reject},
            {"NUL in a comment", std::string("# a\0b", 5), Outcome::Reject},
            {"line over the longest line", "# " + std::string(kBulkMaxLine, 'x'), Outcome::Reject},
        };
        return c;
    }();
    return cases;
}

class LineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTable, GivesItsRecordOrRejection) {
    const LineCase& c = GetParam();
    CBlkFile file(QStringLiteral("unused"));
    const bool accepted = file.ParseLine(c.line);
    if (c.outcome == Outcome::Reject) {
        EXPECT_FALSE(accepted);
        EXPECT_TRUE(file.Items().empty());
        return;
    }
    ASSERT_TRUE(accepted);
    if (c.outcome == Outcome::Skip) {
        EXPECT_TRUE(file.Items().empty());
        return;
    }
    ASSERT_EQ(file.Items().size(), 1u);
    const BlkConfigItemTag& r = file.Items().front();
    const Expected& e = c.record;
    EXPECT_EQ(r.nProfile, e.profile);
    if (e.removal) {
        // Every field but the profile and the flag stays zero.
        BlkConfigItemTag zero;
        std::memset(&zero, 0, sizeof zero);
        zero.nProfile = e.profile;
        zero.nDeleteFlag = 1;
        EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
        return;
    }
    EXPECT_EQ(r.nDeleteFlag, 0);
    if (e.seedHex != nullptr) {
        EXPECT_EQ(SeedHex(r), e.seedHex);
    }
    EXPECT_STREQ(r.szAlgorithm, e.algorithm);
    EXPECT_EQ(r.nOtpLen, e.otpLen);
    EXPECT_EQ(r.nTimeStep, e.timeStep);
    EXPECT_EQ(r.nSetTime, e.setTime);
    EXPECT_EQ(r.nAutoEnter, e.autoEnter);
    EXPECT_STREQ(r.szTitle, e.title);
    // Zero-filled beyond what was copied in.
    for (size_t i = static_cast<size_t>(r.nSeedLen); i < sizeof r.bySeed; ++i)
        ASSERT_EQ(r.bySeed[i], 0) << i;
    EXPECT_EQ(r.szTitle[kBulkMaxTitle], '\0');
}

INSTANTIATE_TEST_SUITE_P(BulkLines, LineTable, ::testing::ValuesIn(Cases()), [](const auto& param) {
    std::string name;
    for (char ch : std::string(param.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(BulkLines, SeedOf256CharactersFillsTheRecord) {
    CBlkFile file(QStringLiteral("unused"));
    ASSERT_TRUE(file.ParseLine("1 " + std::string(256, 'A') + " SHA1 6 30 NO NO T"));
    EXPECT_EQ(file.Items().front().nSeedLen, 160);
}

TEST(BulkHelpers, UpperDigitsAndSingleField) {
    std::string text = "sha256 yes No \xE9";
    CBlkFile::StrToUpper(text);
    EXPECT_EQ(text, "SHA256 YES NO \xE9");

    EXPECT_TRUE(CBlkFile::IsAllDigits(""));
    EXPECT_TRUE(CBlkFile::IsAllDigits("0123456789"));
    EXPECT_FALSE(CBlkFile::IsAllDigits("12 "));
    EXPECT_FALSE(CBlkFile::IsAllDigits("-1"));
    EXPECT_FALSE(CBlkFile::IsAllDigits("1\t"));

    EXPECT_TRUE(CBlkFile::IsSingleField("12"));
    EXPECT_TRUE(CBlkFile::IsSingleField("12    "));
    EXPECT_TRUE(CBlkFile::IsSingleField(""));
    EXPECT_FALSE(CBlkFile::IsSingleField("12 x"));
    EXPECT_FALSE(CBlkFile::IsSingleField("12  \t"));
}

// Whole files on disk.
class BulkFileLoad : public ::testing::Test {
protected:
    QString Write(const QByteArray& bytes, const char* name = "bulk.txt") {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    static std::vector<int> Profiles(const CBlkFile& file) {
        std::vector<int> out;
        for (const auto& r : file.Items())
            out.push_back(r.nProfile);
        return out;
    }
    QTemporaryDir dir;
};

TEST_F(BulkFileLoad, ReadsEveryLineEndAndKeepsFileOrder) {
    const QByteArray seed = QByteArray::fromStdString(kSeed);
    CBlkFile file(Write("Profile Seed ...\r\n"
                        "\r\n"
                        "4 " +
                        seed +
                        " SHA1 6 30 NO YES Mail\r\n"
                        "4 " +
                        seed +
                        " SHA256 8 60 YES NO Bank\n"
                        "   \n"
                        "9\r\n"
                        "5 " +
                        seed + " sha1 6 30 no no Last"));
    ASSERT_TRUE(file.Load());
    EXPECT_EQ(Profiles(file), (std::vector<int>{4, 4, 9, 5}));
    auto it = file.Items().begin();
    // The CR of a CRLF line end is no part of the title.
    EXPECT_STREQ(it->szTitle, "Mail");
    EXPECT_STREQ((++it)->szTitle, "Bank");
    EXPECT_EQ((++it)->nDeleteFlag, 1);
    // The last line had no line end.
    EXPECT_STREQ((++it)->szTitle, "Last");
}

TEST_F(BulkFileLoad, EmptyFilesAndFinalLineEnds) {
    CBlkFile empty(Write("", "empty.txt"));
    EXPECT_TRUE(empty.Load());
    EXPECT_TRUE(empty.Items().empty());

    CBlkFile trailing(Write("7\n\n", "trailing.txt"));
    ASSERT_TRUE(trailing.Load());
    EXPECT_EQ(Profiles(trailing), std::vector<int>{7});

    // A file cut right after the CR of its last line end still ends that line.
    CBlkFile cutCrlf(Write("7\r", "cut.txt"));
    ASSERT_TRUE(cutCrlf.Load());
    EXPECT_EQ(Profiles(cutCrlf), std::vector<int>{7});
}

TEST_F(BulkFileLoad, OneBadLineRejectsTheFile) {
    CBlkFile file(Write("1\n2\n100\n3\n"));
    EXPECT_FALSE(file.Load());
    // Reading stopped at the bad line.
    EXPECT_EQ(Profiles(file), (std::vector<int>{1, 2}));
}

TEST_F(BulkFileLoad, RefusesWhatIsNoBulkFile) {
    // No path, a vanished file, a directory, a pipe (which must not block the read).
    EXPECT_FALSE(CBlkFile(QString()).Load());
    const QString vanished = Write("1\n", "vanished.txt");
    ASSERT_TRUE(QFile::remove(vanished));
    EXPECT_FALSE(CBlkFile(vanished).Load());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    EXPECT_FALSE(CBlkFile(dir.filePath(QStringLiteral("folder.txt"))).Load());
    const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(CBlkFile(fifo).Load());
}

TEST_F(BulkFileLoad, RefusesBinaryAndOverlongInput) {
    // A byte-order mark, before a heading or before a record.
    EXPECT_FALSE(CBlkFile(Write("\xEF\xBB\xBFProfile Seed\n1\n", "bom1.txt")).Load());
    EXPECT_FALSE(CBlkFile(Write("\xEF\xBB\xBF"
                                "12\n",
                                "bom2.txt"))
                     .Load());
    // The same bytes further on are ordinary text of a skipped line.
    EXPECT_TRUE(CBlkFile(Write("1\n\xEF\xBB\xBF"
                               "12\n",
                               "bom3.txt"))
                    .Load());
    // A NUL byte.
    EXPECT_FALSE(CBlkFile(Write(QByteArray("1\n2\0\n", 5), "nul.txt")).Load());
    // One line of 1 MB, and the same megabyte as short comment lines.
    QByteArray oneLine(1024 * 1024, 'x');
    oneLine[0] = '#';
    EXPECT_FALSE(CBlkFile(Write(oneLine, "long.txt")).Load());
    QByteArray manyLines;
    while (manyLines.size() < 1024 * 1024)
        manyLines += "# " + QByteArray(97, 'x') + '\n';
    manyLines += "5\n";
    CBlkFile many(Write(manyLines, "many.txt"));
    ASSERT_TRUE(many.Load());
    EXPECT_EQ(Profiles(many), std::vector<int>{5});
}

TEST_F(BulkFileLoad, CopyItemsAppends) {
    CBlkFile file(Write("1\n2\n"));
    ASSERT_TRUE(file.Load());
    std::list<BlkConfigItemTag> dest(1);
    dest.front().nProfile = 42;
    file.CopyItems(dest);
    ASSERT_EQ(dest.size(), 3u);
    EXPECT_EQ(dest.front().nProfile, 42);
    EXPECT_EQ(dest.back().nProfile, 2);
}

} // namespace
