/*
 * Tests the settings file store: the path built from a folder, the first-run file, and saving and
 * loading the customer key. The key is kept as upper-case hex, and the cases show that it is
 * enciphered under a 16-byte cipher key only when it decodes to exactly 16 bytes. Each test works
 * in its own temporary folder through the fixture. Helpers read and write raw bytes, so line ends,
 * byte-order marks and layouts compare byte for byte, and they read permission bits with stat.
 * Most cases pass kTestCipherKey so that stored values are predictable; tests without it check
 * only shape and round trips.
 */
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarvik {
namespace {

// The exact first-run content, CRLF line ends included. Tests use it both as what
// CreateSettingsFile must write and as a file whose value was never saved through SaveCustomerKey.
const QByteArray kFirstRunBytes = "[CONFIG]\r\nCUSTOMER_KEY=00000000000000000000000000000000\r\n";

// The standard's test key, so stored values of 16-byte keys are known ciphertexts.
constexpr std::array<std::uint8_t, 16> kTestCipherKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                                         0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};

// The placeholder stands in for a file that cannot be opened, so a missing file or a folder in the
// way cannot match an expected empty content.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// An ASSERT in a void helper returns only from the helper, so the calling test goes on after a
// failed write and fails later at its own checks.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Masking with 07777 drops the file-type bits, so the result compares directly with 0600 or 0640.
// If stat fails, info stays zeroed and the bits read 0.
mode_t PermissionBits(const QString& path) {
    struct stat info {};
    EXPECT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

// Runs `create` with an empty umask, so any mode wider than owner-only would show.
template <typename F> auto WithOpenUmask(F create) {
    // umask is process-wide, so the old mask is restored after `create`, before any later test
    // runs.
    const mode_t old = umask(0);
    auto result = create();
    umask(old);
    return result;
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path() const { return SettingsFilePath(dir_.path()); }
    // Takes the first line anywhere in the file that starts with exactly "CUSTOMER_KEY=", whatever
    // its section, and trims the CR and blanks from what follows; mid(13) skips the 13-character
    // prefix.
    QString StoredValue() const {
        const QList<QByteArray> lines = ReadBytes(Path()).split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("CUSTOMER_KEY=")) {
                return QString::fromLatin1(line.mid(13).trimmed());
            }
        }
        return QStringLiteral("<none>");
    }

    QTemporaryDir dir_;
};

TEST_F(SettingsFileTest, PathIsTheFileNameInTheGivenDirectory) {
    // A trailing slash on the folder does not give a doubled separator.
    EXPECT_EQ(SettingsFilePath("/opt/tarvik"), "/opt/tarvik/TarvikCfg.ini");
    EXPECT_EQ(SettingsFilePath("/opt/tarvik/"), "/opt/tarvik/TarvikCfg.ini");
}

TEST_F(SettingsFileTest, FirstRunFileHasTheExactBytesAndIsOwnerOnly) {
    // Under umask 0, a mode of 0600 shows that the file's mode is chosen by the create call and
    // not by the mask.
    EXPECT_EQ(WithOpenUmask([&] { return CreateSettingsFile(Path()); }), 1);
    EXPECT_EQ(ReadBytes(Path()), kFirstRunBytes);
    EXPECT_EQ(PermissionBits(Path()), 0600u);

    // Creating again replaces whatever the file held.
    WriteBytes(Path(), "[OTHER]\r\nX=1\r\n[CONFIG]\r\nCUSTOMER_KEY=ABCD\r\nlots of text\r\n");
    // Creating replaces the file whole: the other section and the extra text are gone.
    EXPECT_EQ(CreateSettingsFile(Path()), 1);
    EXPECT_EQ(ReadBytes(Path()), kFirstRunBytes);
}

TEST_F(SettingsFileTest, CreateFailsWhenTheFileCannotBeOpened) {
    // Returns 0 both when the folder is missing and when a folder has the file's name; the folder
    // is left as it was.
    EXPECT_EQ(CreateSettingsFile(dir_.filePath("missing/TarvikCfg.ini")), 0);
    ASSERT_TRUE(QDir(dir_.path()).mkdir("TarvikCfg.ini"));
    EXPECT_EQ(CreateSettingsFile(Path()), 0);
    EXPECT_TRUE(QFileInfo(Path()).isDir());
}

// From the cases: hex is decoded to bytes, an odd last character is dropped and non-hex is decoded
// leniently; 16 bytes are enciphered and other counts are stored as they are. For example, "ABC"
// gives one byte, stored and loaded as "AB". The 33-character key also gives 16 bytes, so it
// stores the same vector as the 32-character one.
TEST_F(SettingsFileTest, KeysRoundTripAsTheStoreDefinesThem) {
    const struct {
        const char* key;
        const char* stored;
        const char* loaded;
    } cases[] = {
        // 16 bytes: enciphered (the standard's vector under the test cipher key), loaded in upper case.
        {"0123456789abcdeffedcba9876543210", "681EDF34D206965E86B3E94F536E4246",
         "0123456789ABCDEFFEDCBA9876543210"},
        // Shorter keys pass through as their own bytes.
        {"a1b2c3d4", "A1B2C3D4", "A1B2C3D4"},
        {"00112233445566778899AABBCCDDEE", "00112233445566778899AABBCCDDEE",
         "00112233445566778899AABBCCDDEE"},
        {"", "", ""},
        // An odd last character is lost.
        {"ABC", "AB", "AB"},
        {"0123456789abcdeffedcba98765432100", "681EDF34D206965E86B3E94F536E4246",
         "0123456789ABCDEFFEDCBA9876543210"},
        // Non-hex text is stored leniently decoded.
        {"zz11", "EF11", "EF11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Every case saves into the same file, so each one starts from the file the previous case
        // left.
        EXPECT_TRUE(SaveCustomerKey(Path(), QString::fromLatin1(c.key), kTestCipherKey));
        EXPECT_EQ(StoredValue(), c.stored);
        EXPECT_EQ(LoadCustomerKey(Path(), kTestCipherKey), c.loaded);
    }
}

// With no cipher key given, the program's own key is used. Only shape is checked: 32 upper-case
// digits that differ from the input, and a round trip.
TEST_F(SettingsFileTest, ProgramKeyEnciphersTheStoredKey) {
    const QString key = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    ASSERT_TRUE(SaveCustomerKey(Path(), key));
    const QString stored = StoredValue();
    EXPECT_EQ(stored.size(), 32);
    EXPECT_NE(stored, key);
    EXPECT_EQ(stored, stored.toUpper());
    EXPECT_EQ(LoadCustomerKey(Path()), key);
    // Under another cipher key the same file reads as a different key.
    EXPECT_NE(LoadCustomerKey(Path(), kTestCipherKey), key);
}

TEST_F(SettingsFileTest, OverlongKeyIsCutToTheKeyBuffer) {
    // Callers pass at most 32 characters; anything longer stops at the 32-byte work buffer.
    ASSERT_TRUE(SaveCustomerKey(Path(), QString(80, u'a'), kTestCipherKey));
    EXPECT_EQ(StoredValue().size(), 64);
}

TEST_F(SettingsFileTest, SaveReplacesOnlyTheValueLine) {
    // The CONFIG section and its key are matched without regard to case or blanks. Only that line
    // is rewritten, in upper case without blanks. The same key under [OTHER] stays, and so does
    // the last line's missing line end.
    WriteBytes(Path(), "; tool settings\r\n[OTHER]\r\nCUSTOMER_KEY=keep\r\n\r\n[config]\r\nA = 1\r\n"
                       "customer_key = 1234 \r\nB=2\r\n[LAST]\r\nC=3");
    ASSERT_TRUE(SaveCustomerKey(Path(), "a1b2", kTestCipherKey));
    EXPECT_EQ(ReadBytes(Path()),
              "; tool settings\r\n[OTHER]\r\nCUSTOMER_KEY=keep\r\n\r\n[config]\r\nA = 1\r\n"
              "CUSTOMER_KEY=A1B2\r\nB=2\r\n[LAST]\r\nC=3");
    EXPECT_EQ(LoadCustomerKey(Path(), kTestCipherKey), "A1B2");
}

TEST_F(SettingsFileTest, SaveAddsWhatIsMissing) {
    const struct {
        const char* what;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"key missing from its section", "[CONFIG]\r\nA=1\r\n\r\n[NEXT]\r\nB=2\r\n",
         "[CONFIG]\r\nA=1\r\nCUSTOMER_KEY=0A\r\n\r\n[NEXT]\r\nB=2\r\n"},
        {"section header on the last line", "[CONFIG]", "[CONFIG]\r\nCUSTOMER_KEY=0A\r\n"},
        {"section missing", "[OTHER]\r\nCUSTOMER_KEY=11\r\n",
         "[OTHER]\r\nCUSTOMER_KEY=11\r\n[CONFIG]\r\nCUSTOMER_KEY=0A\r\n"},
        {"last line without its end", "[OTHER]\r\nX=1", "[OTHER]\r\nX=1\r\n[CONFIG]\r\nCUSTOMER_KEY=0A\r\n"},
        {"line feeds only", "[CONFIG]\nA=1\n", "[CONFIG]\nA=1\nCUSTOMER_KEY=0A\n"},
        {"empty file", "", "[CONFIG]\r\nCUSTOMER_KEY=0A\r\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[CONFIG]\r\nCUSTOMER_KEY=11\r\n",
         "\xEF\xBB\xBF[CONFIG]\r\nCUSTOMER_KEY=0A\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Path(), c.before);
        // "0a" decodes to one byte, so it is written "0A" unenciphered.
        EXPECT_TRUE(SaveCustomerKey(Path(), "0a", kTestCipherKey));
        EXPECT_EQ(ReadBytes(Path()), c.after);
    }
}

TEST_F(SettingsFileTest, SaveCreatesAMissingFileOwnerOnly) {
    // A new file gets 0600 even under umask 0, and holds only the section and the key.
    EXPECT_TRUE(WithOpenUmask([&] { return SaveCustomerKey(Path(), "0a0b", kTestCipherKey); }));
    EXPECT_EQ(ReadBytes(Path()), "[CONFIG]\r\nCUSTOMER_KEY=0A0B\r\n");
    EXPECT_EQ(PermissionBits(Path()), 0600u);
}

TEST_F(SettingsFileTest, SaveKeepsTheModeOfAnExistingFile) {
    WriteBytes(Path(), kFirstRunBytes);
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup));
    // Saving into an existing file keeps its 0640 mode rather than resetting it to 0600.
    ASSERT_TRUE(SaveCustomerKey(Path(), "0a0b", kTestCipherKey));
    EXPECT_EQ(PermissionBits(Path()), 0640u);
}

TEST_F(SettingsFileTest, BadFilesLoadWithoutComplaint) {
    // What a file without a usable entry loads: the deciphered default value.
    WriteBytes(Path(), kFirstRunBytes);
    // Loading never fails: anything without a usable entry loads like the first-run file. That
    // value is checked only for its length and for not being the stored text returned unchanged.
    const QString fromDefault = LoadCustomerKey(Path(), kTestCipherKey);
    ASSERT_EQ(fromDefault.size(), 32);
    ASSERT_NE(fromDefault, QString(32, u'0'));

    const QString digits64 = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789abcdef";
    WriteBytes(Path(), "[CONFIG]\r\nCUSTOMER_KEY=G1000000000000000000000000000000\r\n");
    // A value starting with 'G' loads like one starting with 'F', so the lenient decode treats
    // them alike. Its result is compared without being fixed to a value.
    const QString leniently16 = LoadCustomerKey(Path(), kTestCipherKey);
    WriteBytes(Path(), "[CONFIG]\r\nCUSTOMER_KEY=F1000000000000000000000000000000\r\n");
    ASSERT_EQ(LoadCustomerKey(Path(), kTestCipherKey), leniently16);

    // Only 63 characters of a long value are read: 31 whole bytes come back upper-cased and not
    // deciphered, and the odd last digit is dropped. The first entry wins, ';' lines are skipped,
    // and a lower-case ciphertext of the vector deciphers to the standard key.
    const struct {
        const char* what;
        QByteArray content;
        QString loaded;
    } cases[] = {
        {"empty file", "", fromDefault},
        {"section missing", "[OTHER]\r\nCUSTOMER_KEY=1234\r\n", fromDefault},
        {"key missing", "[CONFIG]\r\nKEY=1234\r\n", fromDefault},
        {"key only in another section", "CUSTOMER_KEY=1234\r\n[CONFIG]\r\n[X]\r\nCUSTOMER_KEY=5678\r\n",
         fromDefault},
        {"binary junk", QByteArray("\x00\xff\r\n=[\n", 6), fromDefault},
        {"empty value", "[CONFIG]\r\nCUSTOMER_KEY=\r\n", ""},
        {"64 characters: 63 used, 31 bytes unenciphered", "[CONFIG]\r\nCUSTOMER_KEY=" + digits64.toLatin1(),
         digits64.left(62).toUpper()},
        {"80 characters", "[CONFIG]\r\nCUSTOMER_KEY=" + digits64.toLatin1() + "0123456789ABCDEF",
         digits64.left(62).toUpper()},
        {"non-hex characters", "[CONFIG]\r\nCUSTOMER_KEY=zz11\r\n", "EF11"},
        {"non-hex in a 16-byte value", "[CONFIG]\r\nCUSTOMER_KEY=G1000000000000000000000000000000\r\n",
         leniently16},
        {"odd length", "[CONFIG]\r\nCUSTOMER_KEY=ABC\r\n", "AB"},
        {"lower-case digits", "[CONFIG]\r\nCUSTOMER_KEY=681edf34d206965e86b3e94f536e4246\r\n",
         "0123456789ABCDEFFEDCBA9876543210"},
        {"blanks, case and line feeds", "\n [ config ] \n  Customer_Key =  0a0b  \n", "0A0B"},
        {"first of two entries", "[CONFIG]\r\nCUSTOMER_KEY=01\r\nCUSTOMER_KEY=02\r\n", "01"},
        {"comment line", "[CONFIG]\r\n;CUSTOMER_KEY=01\r\nCUSTOMER_KEY=02\r\n", "02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(Path(), c.content);
        EXPECT_EQ(LoadCustomerKey(Path(), kTestCipherKey), c.loaded);
    }

    QFile::remove(Path());
    // A missing file loads like the first-run file too.
    EXPECT_EQ(LoadCustomerKey(Path(), kTestCipherKey), fromDefault);
}

TEST_F(SettingsFileTest, DirectoryInTheWayReadsAsDefaultAndIsNotWritten) {
    WriteBytes(Path(), kFirstRunBytes);
    // The default under the program's own cipher key, taken before the file is replaced by a
    // folder.
    const QString fromDefault = LoadCustomerKey(Path());
    ASSERT_TRUE(QFile::remove(Path()));
    ASSERT_TRUE(QDir(dir_.path()).mkdir("TarvikCfg.ini"));

    EXPECT_EQ(LoadCustomerKey(Path()), fromDefault);
    // Save fails both on a folder in the way, which it leaves in place, and in a missing folder.
    EXPECT_FALSE(SaveCustomerKey(Path(), "0a0b"));
    EXPECT_TRUE(QFileInfo(Path()).isDir());
    EXPECT_FALSE(SaveCustomerKey(dir_.filePath("missing/TarvikCfg.ini"), "0a0b"));
}

} // namespace
} // namespace tarvik
