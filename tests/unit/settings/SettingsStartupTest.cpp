#include "settings/SettingsStartup.h"

#include "FakePrompts.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace tarvik {
namespace {

// Stands in for the access-key dialog: answers with `answer` (nothing = Cancel) and counts the questions.
struct FakeKeyDialog {
    std::optional<QString> answer;
    int asked = 0;
    AskAccessKey Ask() {
        return [this] {
            ++asked;
            return answer;
        };
    }
};

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class SettingsStartupTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path() const { return SettingsFilePath(dir_.path()); }

    QTemporaryDir dir_;
    test::FakePrompts prompts_;
    FakeKeyDialog dialog_;
    SharedString key_;
};

TEST_F(SettingsStartupTest, FirstRunStoresTheEnteredKeyAndUsesItAsEntered) {
    dialog_.answer = QStringLiteral("0123456789abcdef0123456789abcdef");
    const mode_t old = umask(0);
    const SettingsStartup result = EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), key_);
    umask(old);

    EXPECT_EQ(result, SettingsStartup::Created);
    EXPECT_EQ(dialog_.asked, 1);
    EXPECT_TRUE(prompts_.messages.empty());
    EXPECT_EQ(key_.Get(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(QFile::permissions(Path()), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_FALSE(ReadBytes(Path()).contains("0123456789ABCDEF0123456789ABCDEF"));

    // The next start loads it back, in upper case, without asking.
    SharedString nextStart;
    EXPECT_EQ(EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), nextStart), SettingsStartup::Loaded);
    EXPECT_EQ(nextStart.Get(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(dialog_.asked, 1);
}

// A cancelled first start leaves the file as created; the next start asks again, as on a first run, rather
// than present what its value deciphers to (which would cost a token one of its tries).
TEST_F(SettingsStartupTest, CancelLeavesTheDefaultFileAndTheNextStartAsksAgain) {
    EXPECT_EQ(EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), key_), SettingsStartup::Cancelled);
    EXPECT_EQ(dialog_.asked, 1);
    EXPECT_TRUE(prompts_.messages.empty());
    EXPECT_TRUE(key_.IsEmpty());
    EXPECT_EQ(ReadBytes(Path()), "[CONFIG]\r\nCUSTOMER_KEY=00000000000000000000000000000000\r\n");

    EXPECT_EQ(EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), key_), SettingsStartup::Cancelled);
    EXPECT_EQ(dialog_.asked, 2);
    EXPECT_TRUE(prompts_.messages.empty()) << "asked without a complaint";
    EXPECT_TRUE(key_.IsEmpty());

    dialog_.answer = QStringLiteral("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), key_), SettingsStartup::Replaced);
    EXPECT_EQ(dialog_.asked, 3);
    EXPECT_TRUE(prompts_.messages.empty());
    EXPECT_EQ(key_.Get(), "0123456789abcdef0123456789abcdef");
    SharedString next;
    EXPECT_EQ(EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), next), SettingsStartup::Loaded);
    EXPECT_EQ(next.Get(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(dialog_.asked, 3);
}

TEST_F(SettingsStartupTest, CreateFailureIsReportedOnceAndLeavesTheKeyEmpty) {
    dialog_.answer = QStringLiteral("0A0B");
    const QString missingDir = dir_.filePath("not-there");
    EXPECT_EQ(EnsureSettingsFile(missingDir, prompts_, dialog_.Ask(), key_), SettingsStartup::CreateFailed);
    EXPECT_EQ(dialog_.asked, 0);
    EXPECT_TRUE(key_.IsEmpty());
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].caption, "Hints");
    EXPECT_EQ(prompts_.messages[0].text, "Failed to create the configuration file!");
    EXPECT_EQ(prompts_.messages[0].icon, MsgIcon::Error);
    EXPECT_FALSE(QFileInfo::exists(missingDir));
}

// A file that holds no usable key is reported, and the key is asked for as on a first run: its text would
// only cost the token its tries. A plain file is rewritten with the entered key; a folder or a link is not.
TEST_F(SettingsStartupTest, AFileWithoutAUsableKeyIsReportedAndTheKeyAskedFor) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason; // in the message
        bool rewritten;
    };
    const auto write = [this](const QByteArray& content) {
        return [this, content] {
            QFile f(Path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        };
    };
    const Case cases[] = {
        {"binary",
         write(QByteArray("\x7F"
                          "ELF\0\0\x01",
                          7)),
         "is not text", true},
        {"empty", write(""), "is empty", true},
        {"no key", write("[CONFIG]\r\nOTHER=1\r\n"), "holds no access key", true},
        {"key not hex", write("[CONFIG]\r\nCUSTOMER_KEY=ZZZ\r\n"), "must be 32 hex digits", true},
        {"key too short", write("[CONFIG]\r\nCUSTOMER_KEY=0A0B\r\n"), "must be 32 hex digits", true},
        {"larger than 64 KiB", write(QByteArray(70 * 1024, ';')), "larger than 64 KiB", true},
        {"a folder", [this] { ASSERT_TRUE(QDir(dir_.path()).mkdir("TarvikCfg.ini")); }, "is a folder", false},
        {"a link to /dev/zero", [this] { ASSERT_TRUE(QFile::link("/dev/zero", Path())); },
         "is not a regular file", false},
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"a FIFO", [this] { ASSERT_EQ(mkfifo(QFile::encodeName(Path()).constData(), 0600), 0); },
         "is not a regular file", false},
    };
    const QString entered = QStringLiteral("0123456789abcdef0123456789abcdef");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Path());
        QDir(dir_.path()).rmdir("TarvikCfg.ini");
        c.make();
        prompts_.messages.clear();
        dialog_.asked = 0;
        dialog_.answer = entered;
        key_.Set(QString());

        EXPECT_EQ(EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), key_), SettingsStartup::Replaced);
        EXPECT_EQ(dialog_.asked, 1);
        EXPECT_EQ(key_.Get(), entered);
        ASSERT_EQ(prompts_.messages.size(), 1u);
        EXPECT_TRUE(prompts_.messages[0].text.contains(QString::fromLatin1(c.reason)))
            << prompts_.messages[0].text.toStdString();
        EXPECT_TRUE(prompts_.messages[0].text.contains(Path())) << prompts_.messages[0].text.toStdString();
        EXPECT_TRUE(prompts_.messages[0].text.endsWith(QStringLiteral("Enter the access key.")));

        // The next start loads the entered key from a rewritten file without asking.
        SharedString next;
        const SettingsStartup again = EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), next);
        if (c.rewritten) {
            EXPECT_EQ(again, SettingsStartup::Loaded);
            EXPECT_EQ(next.Get(), entered.toUpper());
            EXPECT_EQ(dialog_.asked, 1);
        } else {
            EXPECT_EQ(again, SettingsStartup::Replaced);
            EXPECT_EQ(dialog_.asked, 2);
        }
    }
    QFile::remove(Path());
    QDir(dir_.path()).rmdir("TarvikCfg.ini");

    // Cancelling the question ends the start as on a first run.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("TarvikCfg.ini"));
    dialog_.answer.reset();
    EXPECT_EQ(EnsureSettingsFile(dir_.path(), prompts_, dialog_.Ask(), key_), SettingsStartup::Cancelled);
}

TEST_F(SettingsStartupTest, StoreAccessKeyReplacesTheStoredKey) {
    ASSERT_EQ(CreateSettingsFile(Path()), 1);
    key_.Set(QStringLiteral("OLD"));
    StoreAccessKey(dir_.path(), QStringLiteral("a1b2c3"), key_);
    EXPECT_EQ(key_.Get(), "a1b2c3");
    EXPECT_EQ(ReadBytes(Path()), "[CONFIG]\r\nCUSTOMER_KEY=A1B2C3\r\n");
    EXPECT_EQ(LoadCustomerKey(Path()), "A1B2C3");
}

} // namespace
} // namespace tarvik
