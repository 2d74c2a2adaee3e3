// What the command line takes from outside: otpauth URIs, key files and variables, secret arguments, and its
// non-interactive answers to the operations' questions.
#include "cli/CliPrompts.h"
#include "cli/Commands.h"
#include "cli/KeySource.h"
#include "cli/OtpAuthUri.h"
#include "settings/SettingsFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace tarvik::cli {
namespace {

// The algorithm parameter is returned upper-cased: "sha256" becomes "SHA256".
TEST(OtpAuthUri, TakesTheSettingsItCarries) {
    QString error;
    auto s = ParseOtpAuthSettings(
        QStringLiteral("otpauth://totp/Acme:bob?secret=JBFHX9CSUMMI2IFV&algorithm=sha256&digits=8&period=60"),
        error);
    ASSERT_TRUE(s) << error.toStdString();
    EXPECT_EQ(s->algorithm, QByteArray("SHA256"));
    EXPECT_EQ(s->digits, 8);
    EXPECT_EQ(s->period, 60);

    // Absent parameters stay unset; the scheme and type are read in any case; a QR code's joined text ends
    // in "&".
    s = ParseOtpAuthSettings(QStringLiteral("OTPAUTH://TOTP/x?secret=JBFHX9CSUMMI2IFV&"), error);
    ASSERT_TRUE(s) << error.toStdString();
    EXPECT_FALSE(s->algorithm);
    EXPECT_FALSE(s->digits);
    EXPECT_FALSE(s->period);
}

TEST(OtpAuthUri, RefusesWhatTheTokenCannotKeep) {
    // Refused: the hotp type, SHA512, 3 and 11 digits, a non-numeric digit count, a 15-second
    // period and a bare secret with no URI; each refusal comes with an error text.
    for (const char* uri : {"otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=1",
                            "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=SHA512",
                            "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=3",
                            "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=11",
                            "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=six",
                            "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=15", "JBFHX9CSUMMI2IFV"}) {
        QString error;
        EXPECT_FALSE(ParseOtpAuthSettings(QString::fromLatin1(uri), error)) << uri;
        EXPECT_FALSE(error.isEmpty()) << uri;
    }
}

class KeySourceTest : public ::testing::Test {
protected:
    // The owner-only permissions are set after writing, so by default ReadKeyFrom sees no file
    // that others can read.
    QString Write(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(KeySourceTest, ReadsAKeyFileAsTheKeyDialogTakesAKey) {
    QString error;
    // Spaces and the trailing newline are dropped before the key is returned.
    const auto key = ReadKeyFrom({Write("k", " 0011 2233 4455 6677 8899 AABB CCDD EEFF\n"), {}}, error);
    ASSERT_TRUE(key) << error.toStdString();
    EXPECT_EQ(*key, QStringLiteral("00112233445566778899AABBCCDDEEFF"));

    EXPECT_FALSE(ReadKeyFrom({dir.filePath("missing"), {}}, error));
    // Naming both a file and a variable is refused, even though the file exists.
    EXPECT_FALSE(ReadKeyFrom({Write("k2", "00"), QStringLiteral("TARVIK_TEST_KEY")}, error))
        << "both sources";
}

TEST_F(KeySourceTest, WarnsOfAKeyFileOthersCanRead) {
    const QString path = Write("k", "00112233445566778899AABBCCDDEEFF");
    QString error;
    QString warning;
    ASSERT_TRUE(ReadKeyFrom({path, {}}, error, &warning));
    EXPECT_TRUE(warning.isEmpty());
    // Now group and others can read the file; the key is still returned, with a warning beside it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    ASSERT_TRUE(ReadKeyFrom({path, {}}, error, &warning));
    EXPECT_TRUE(warning.contains(QStringLiteral("other users"))) << warning.toStdString();
}

TEST_F(KeySourceTest, ReadsAKeyFromTheNamedVariable) {
    QString error;
    qputenv("TARVIK_TEST_KEY", "ffeeddccbbaa99887766554433221100");
    const auto key = ReadKeyFrom({{}, QStringLiteral("TARVIK_TEST_KEY")}, error);
    ASSERT_TRUE(key) << error.toStdString();
    // A key from a variable comes back in lower case, as given.
    EXPECT_EQ(*key, QStringLiteral("ffeeddccbbaa99887766554433221100"));
    qunsetenv("TARVIK_TEST_KEY");
    EXPECT_FALSE(ReadKeyFrom({{}, QStringLiteral("TARVIK_TEST_KEY")}, error));
    EXPECT_TRUE(error.contains(QStringLiteral("not set")));
}

TEST_F(KeySourceTest, TakesTheSettingsFilesKeyUnlessAnotherSourceIsNamed) {
    const QString settings = dir.filePath(QStringLiteral("TarvikCfg.ini"));
    QString error;
    // With no settings file and no other source, the error points to --key-file.
    EXPECT_FALSE(LoadCustomerKeyFrom({}, settings, error)) << "no settings file";
    EXPECT_TRUE(error.contains(QStringLiteral("--key-file")));

    // A file as a cancelled first start left it holds no key: its value deciphers to one that no token has.
    ASSERT_EQ(CreateSettingsFile(settings), 1);
    EXPECT_FALSE(LoadCustomerKeyFrom({}, settings, error)) << "the value written before any key was entered";
    EXPECT_EQ(error,
              QStringLiteral("no access key is stored in %1: store it with the window first, or give it "
                             "with --key-file or --key-env")
                  .arg(settings));

    // Saved in lower case, loaded back in upper case.
    ASSERT_TRUE(SaveCustomerKey(settings, QStringLiteral("0123456789abcdef0123456789abcdef")));
    auto key = LoadCustomerKeyFrom({}, settings, error);
    ASSERT_TRUE(key) << error.toStdString();
    EXPECT_EQ(*key, QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    // The file stores it enciphered, not as given.
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().toUpper().contains("0123456789ABCDEF0123456789ABCDEF"));

    // A named key file is used instead of the settings file's key and comes back as written, in
    // lower case.
    key = LoadCustomerKeyFrom({Write("k", "aabbccddeeff00112233445566778899"), {}}, settings, error);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, QStringLiteral("aabbccddeeff00112233445566778899"));
}

// Every source of a key that cannot be one is refused with a reason naming it, so it never reaches a token
// (which would spend one of its tries on it).
TEST_F(KeySourceTest, RefusesEveryTextThatIsNotAKey) {
    const QString settings = dir.filePath(QStringLiteral("TarvikCfg.ini"));
    ASSERT_EQ(CreateSettingsFile(settings), 1);
    ASSERT_TRUE(SaveCustomerKey(settings, QStringLiteral("0123456789abcdef0123456789abcdef")));
    // Non-hex text, too short, 32 characters with non-hex letters, 33 characters, empty,
    // whitespace only, and 31 hex digits split by a space; each is tried as a file and as a
    // variable, and the error names that file or variable.
    const QByteArray bad[] = {"XYZ", "1234", "GG41" + QByteArray(28, '0'),      QByteArray(33, 'A'),
                              "",    " \n",  "0011223344556677 8899AABBCCDDEEF"};
    int n = 0;
    for (const QByteArray& text : bad) {
        SCOPED_TRACE(text.toStdString());
        QString error;
        const QString file = Write(QStringLiteral("bad%1").arg(n++), text);
        EXPECT_FALSE(LoadCustomerKeyFrom({file, {}}, settings, error));
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        qputenv("TARVIK_TEST_KEY", text);
        EXPECT_FALSE(LoadCustomerKeyFrom({{}, QStringLiteral("TARVIK_TEST_KEY")}, settings, error));
        EXPECT_TRUE(error.contains(QStringLiteral("TARVIK_TEST_KEY"))) << error.toStdString();
    }
    qunsetenv("TARVIK_TEST_KEY");
    QString error;
    // A folder path is refused with its own reason.
    EXPECT_FALSE(LoadCustomerKeyFrom({dir.path(), {}}, settings, error)) << "a folder";
    EXPECT_TRUE(error.contains(QStringLiteral("folder"))) << error.toStdString();
}

TEST_F(KeySourceTest, ReadsSecretArguments) {
    QString error;
    // A plain argument is returned as given, spaces included.
    EXPECT_EQ(ReadSecretArgument(QStringLiteral("JBSWY3DP EHPK3PXP"), error),
              QStringLiteral("JBSWY3DP EHPK3PXP"));
    // A leading '@' reads the secret from that file and drops the trailing CR LF.
    EXPECT_EQ(ReadSecretArgument(QLatin1Char('@') + Write("s", "JBFHX9CSUMMI2IFV\r\n"), error),
              QStringLiteral("JBFHX9CSUMMI2IFV"));
    EXPECT_FALSE(ReadSecretArgument(QLatin1Char('@') + dir.filePath("missing"), error));
    // A 70000-byte file is refused as over the size limit.
    EXPECT_FALSE(ReadSecretArgument(QLatin1Char('@') + Write("big", QByteArray(70000, 'A')), error));
}

// "--seed -" with the seed piped in: the pipe hands it over in pieces when its writer is slow.
TEST_F(KeySourceTest, ReadsAPipedSecretThatComesInPieces) {
    std::signal(SIGPIPE, SIG_IGN); // the writer may still be writing when the reader has had enough
    // Stdin is saved here and put back after each round, as each round replaces it with a pipe.
    const int savedStdin = dup(STDIN_FILENO);
    ASSERT_GE(savedStdin, 0);
    for (const QByteArray& last : {QByteArray("Y3DPEHPK3PXP\n"), QByteArray(70000, 'A')}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The pipe's read end now stands as stdin; clearerr drops stdin's end-of-file or error
        // flag left by the previous round.
        ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
        close(fds[0]);
        clearerr(stdin);
        // Writes four bytes, waits 100 ms and then sends the rest, so the reader gets the first
        // piece alone and must keep reading until the pipe closes.
        std::thread writer([fd = fds[1], last] {
            EXPECT_EQ(write(fd, "JBSW", 4), 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (qsizetype sent = 0; sent < last.size();) {
                const ssize_t n = write(fd, last.constData() + sent, static_cast<size_t>(last.size() - sent));
                if (n <= 0)
                    break; // the reader stopped at its limit
                sent += n;
            }
            close(fd);
        });
        QString error;
        const auto secret = ReadSecretArgument(QStringLiteral("-"), error);
        // Stdin is put back before the join; this closes the pipe's last read end, so a writer
        // blocked on the 70000-byte text fails its write (SIGPIPE is ignored) and ends instead of
        // waiting forever.
        dup2(savedStdin, STDIN_FILENO);
        clearerr(stdin);
        writer.join();
        // Only the first tail is shorter than 100 bytes, so this tells the two rounds apart.
        if (last.size() < 100)
            EXPECT_EQ(secret, QStringLiteral("JBFHX9CSUMMI2IFV")) << error.toStdString();
        else
            EXPECT_FALSE(secret) << "a text over the limit, whatever the pieces";
    }
    close(savedStdin);
}

TEST(CliPrompts, AnswersQuestionsOnlyWhenTold) {
    // With questions not to be answered, an OK/Cancel question gets Cancel and is marked as
    // refused, while an information message gets OK.
    CliPrompts no(false, false);
    EXPECT_EQ(no.ShowMessage("Hints", "Overwrite?", MsgIcon::Warning, MsgButtons::OkCancel),
              MsgResult::Cancel);
    EXPECT_TRUE(no.RefusedQuestion());
    EXPECT_EQ(no.ShowMessage("Hints", "Done", MsgIcon::Information), MsgResult::Ok);
    // TakeMessages returns each message with its kind and answer, and clears the refused mark.
    const QJsonArray messages = no.TakeMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("answer").toString(), QStringLiteral("cancel"));
    EXPECT_EQ(messages[1].toObject().value("kind").toString(), QStringLiteral("info"));
    EXPECT_FALSE(no.RefusedQuestion()) << "taken with the messages";
    EXPECT_TRUE(no.GetOpenFileName("Open", "*.txt").isEmpty());

    // With the first argument true, the same question is answered OK and is not refused.
    CliPrompts yes(true, false);
    EXPECT_EQ(yes.ShowMessage("Hints", "Overwrite?", MsgIcon::Warning, MsgButtons::OkCancel), MsgResult::Ok);
    EXPECT_FALSE(yes.RefusedQuestion());
}

} // namespace
} // namespace tarvik::cli
