// The production line on the real window, pcscd and virtual tokens: "write seed" pressed once before each
// token, token after token plugged into the same reader, with a seed file or a seed-provider library as the
// source; and the ways a single burn ends without writing.
#include "OtpReference.h"
#include "ProviderSeed.h"
#include "QtPrinters.h"
#include "WindowOnTestbed.h"
#include "app/OperationLog.h"
#include "seed/WriteSeed.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace tarvik;
using tarvik::test::WaitFor;
namespace tb = tarvik::testbed;

namespace {

constexpr int kTokens = 20;
constexpr int kProfile = 5;
// The tokens' clocks stand still here, so a code read from a token can be compared with oathtool's.
constexpr int64_t kClockAt = 1700000015;

// oathtool's code at kClockAt for the seed, with the tokens' default settings.
std::string Oathtool(const QByteArray& seed) {
    return test::OathtoolTotp(seed, kClockAt, QStringLiteral("SHA1"), 30, 6).toStdString();
}

QString LineSerial(int i) {
    return QStringLiteral("TVK-LINE-%1").arg(i, 2, 10, QLatin1Char('0'));
}

// 20 bytes of seed for each token of the seed file: a multiple of 5 bytes, so base32 has no partial group.
QByteArray LineSeed(int i) {
    return QCryptographicHash::hash(QByteArray("line seed ") + QByteArray::number(i),
                                    QCryptographicHash::Sha1);
}

class SeedBurnTestbedTest : public test::WindowOnTestbed {
protected:
    void SetUp() override {
        WindowOnTestbed::SetUp();
        if (HasFatalFailure())
            return;
        combo = FindControl<QComboBox>(dlg.get(), IDC_READER);
        serial = FindControl<QLabel>(dlg.get(), IDC_SERIAL_NUMBER);
        writeSeed = FindControl<QPushButton>(dlg.get(), IDC_WRITE_SEED);
        seedBox = FindControl<QLineEdit>(dlg.get(), IDC_SEED);
        logList = FindControl<QTableWidget>(dlg.get(), IDC_LOG_LIST);
        ASSERT_TRUE(combo && serial && writeSeed && seedBox && logList);
        ASSERT_TRUE(WaitForReaders());
        FindControl<QComboBox>(dlg.get(), IDC_PROFILE)->setCurrentIndex(kProfile);
        ASSERT_EQ(dlg->Controller().Profile(), kProfile);
    }

    // Connects to reader 0, which may be empty.
    void Connect() {
        PressConnect(tb::readerName(0));
        ASSERT_EQ(prompts.Texts(), QStringList{"Successful operation!"});
        prompts.messages.clear();
    }
    // Chooses the file with "Load from file", as the operator would with the hidden button.
    void LoadFromFile(const QString& path) {
        prompts.nextFileName = path;
        // Hidden, but it still takes a click.
        Control<QPushButton>(IDC_LOAD_FROM_FILE)->click();
    }
    // "write seed", once the button takes presses again.
    void PressWriteSeed() {
        ASSERT_TRUE(WaitFor([this] { return writeSeed->isEnabled(); }));
        writeSeed->click();
    }
    static tb::TokenState Token(const QString& serialNumber) {
        tb::TokenState state;
        state.serial = serialNumber;
        state.clockFixedAt = kClockAt;
        return state;
    }
    QString RowSerial(int row) const { return logList->item(row, 0)->text(); }
    QList<QByteArray> LogLines() const {
        QFile file(env.logFilePath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }
    std::string TokenCode(const tb::VirtualToken& token) {
        char code[16] = {};
        const QByteArray key = dlg->Controller().Key().Get().toLatin1();
        EXPECT_EQ(dlg->Controller().Api().CardReadOTP(token.reader(), key.constData(), kProfile, code), 0);
        return code;
    }

    // The line: for each serial number, "write seed", then the token plugged in; each is burned with its own
    // seed, checked against oathtool while it is still in, then pulled.
    void RunLine(const std::function<std::string(int)>& expectedCode) {
        Connect();
        EXPECT_EQ(writeSeed->text(), "write seed");
        for (int i = 1; i <= kTokens; ++i) {
            PressWriteSeed();
            ASSERT_EQ(writeSeed->text(), "Stop");
            tb::VirtualToken token(0, Token(LineSerial(i)));
            ASSERT_TRUE(token.ok()) << token.error().toStdString();
            ASSERT_TRUE(WaitFor([&] { return Rows() == i; }, 10000)) << "token " << i;
            EXPECT_EQ(RowSerial(0), LineSerial(i));
            EXPECT_EQ(RowState(0), QStringLiteral("%1-Successful operation").arg(kProfile));
            ASSERT_TRUE(WaitFor([&] { return writeSeed->text() == "Burn Seed"; }));
            EXPECT_EQ(TokenCode(token), expectedCode(i)) << "token " << i;
            EXPECT_EQ(token.state().callCounts["CardBurnSeed"], 1) << "token " << i;
        }
        EXPECT_TRUE(prompts.messages.empty()) << prompts.Texts().join('|').toStdString();
        EXPECT_EQ(FindControl<QLabel>(dlg.get(), IDC_TOTAL)->text(), "20");
        EXPECT_EQ(FindControl<QLabel>(dlg.get(), IDC_SUCCESS)->text(), "20");
        const QList<QByteArray> lines = LogLines();
        ASSERT_EQ(lines.size(), kTokens);
        const QRegularExpression whole(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d (\\S+) Success\\r$"));
        for (int i = 1; i <= kTokens; ++i) {
            const auto match = whole.match(QString::fromLatin1(lines[i - 1]));
            ASSERT_TRUE(match.hasMatch()) << lines[i - 1].toStdString();
            EXPECT_EQ(match.captured(1), LineSerial(i));
        }
    }

    QComboBox* combo = nullptr;
    QLabel* serial = nullptr;
    QPushButton* writeSeed = nullptr;
    QLineEdit* seedBox = nullptr;
    QTableWidget* logList = nullptr;
};

TEST_F(SeedBurnTestbedTest, ASeedFileServesTwentyTokensEachWithItsOwnSeed) {
    QByteArray text = "SerialNumber,Seed\r\n";
    for (int i = 1; i <= kTokens; ++i)
        text += (LineSerial(i) + QLatin1Char(' ') + QString::fromLatin1(test::Base32Text(LineSeed(i))) +
                 QStringLiteral("\r\n"))
                    .toLatin1();
    const QString path = dir.filePath(QStringLiteral("seeds.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    LoadFromFile(path);
    EXPECT_EQ(seedBox->text(), path);
    EXPECT_TRUE(prompts.messages.empty());
    RunLine([](int i) { return Oathtool(LineSeed(i)); });
}

TEST_F(SeedBurnTestbedTest, AProviderLibraryServesTwentyTokensEachWithItsOwnSeed) {
    LoadFromFile(QStringLiteral(TARVIK_SEED_PROVIDER_DIR "/good.so"));
    EXPECT_TRUE(prompts.messages.empty());
    RunLine([](int i) {
        const auto seed = test::ProviderSeedFor(LineSerial(i).toStdString());
        return Oathtool(QByteArray(reinterpret_cast<const char*>(seed.data()), test::kProviderSeedBytes));
    });
}

TEST_F(SeedBurnTestbedTest, ASerialMissingFromTheFileFailsWithoutAnyWrite) {
    const QString path = dir.filePath(QStringLiteral("seeds.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TVK-LISTED JBSWY3DPEHPK3PXP\n");
    file.close();
    LoadFromFile(path);
    Connect();
    PressWriteSeed();
    tb::VirtualToken token(0, Token(QStringLiteral("TVK-UNLISTED")));
    ASSERT_TRUE(token.ok());
    ASSERT_TRUE(WaitFor([this] { return Rows() == 1; }));
    EXPECT_EQ(RowState(0), QStringLiteral("%1-Operation failed").arg(kProfile));
    EXPECT_EQ(RowSerial(0), "TVK-UNLISTED");
    ASSERT_TRUE(WaitFor([this] { return writeSeed->text() == "Burn Seed"; }));
    EXPECT_TRUE(prompts.messages.empty()) << prompts.Texts().join('|').toStdString();
    tb::TokenState state = token.state();
    EXPECT_EQ(state.callCounts["CardBurnSeed"], 0);
    EXPECT_EQ(state.callCounts["CardGetSeedFlag"], 0);
    EXPECT_TRUE(state.profiles[kProfile].seed.isEmpty());
    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines()[0].endsWith(" TVK-UNLISTED fail\r")) << LogLines()[0].toStdString();
}

TEST_F(SeedBurnTestbedTest, StopDisarmsAndATokenAfterABurnWaitsForTheNextPress) {
    seedBox->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    Connect();
    // Armed and disarmed again: the token that comes is left alone.
    PressWriteSeed();
    EXPECT_EQ(writeSeed->text(), "Stop");
    PressWriteSeed();
    EXPECT_EQ(writeSeed->text(), "Burn Seed");
    {
        tb::VirtualToken token(0, Token(QStringLiteral("TVK-STOPPED")));
        ASSERT_TRUE(token.ok());
        ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-STOPPED"; }));
        test::WaitFor([] { return false; }, 300);
        EXPECT_EQ(Rows(), 0);
        EXPECT_EQ(token.state().callCounts["CardVerify"], 0);
    }
    // One press serves one token.
    PressWriteSeed();
    {
        tb::VirtualToken first(0, Token(QStringLiteral("TVK-FIRST")));
        ASSERT_TRUE(first.ok());
        ASSERT_TRUE(WaitFor([this] { return Rows() == 1; }));
        EXPECT_EQ(first.state().callCounts["CardBurnSeed"], 1);
    }
    tb::VirtualToken second(0, Token(QStringLiteral("TVK-SECOND")));
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-SECOND"; }));
    test::WaitFor([] { return false; }, 300);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(second.state().callCounts["CardBurnSeed"], 0);
    // The next press burns the token already there at once.
    PressWriteSeed();
    ASSERT_TRUE(WaitFor([this] { return Rows() == 2; }, 2000));
    EXPECT_EQ(RowSerial(0), "TVK-SECOND");
    EXPECT_EQ(second.state().callCounts["CardBurnSeed"], 1);
    EXPECT_EQ(second.state().profiles[kProfile].seed, QByteArray::fromHex("48656C6C6F21DEADBEEF"));
    EXPECT_EQ(LogLines().size(), 2);
    EXPECT_TRUE(prompts.messages.empty()) << prompts.Texts().join('|').toStdString();
}

TEST_F(SeedBurnTestbedTest, AfterConnectMovesToAnotherReaderItsTokenIsBurnedWithItsOwnSeed) {
    const QString path = dir.filePath(QStringLiteral("seeds.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TVK-READER-A JBSWY3DPEHPK3PXP\nTVK-READER-B AAQDEFGH\n");
    file.close();
    LoadFromFile(path);
    tb::VirtualToken a(0, Token(QStringLiteral("TVK-READER-A")));
    tb::VirtualToken b(1, Token(QStringLiteral("TVK-READER-B")));
    ASSERT_TRUE(a.ok() && b.ok());
    Connect();
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-READER-A"; }));
    combo->setCurrentIndex(combo->findText(QString::fromLatin1(tb::readerName(1))));
    FindControl<QPushButton>(dlg.get(), IDC_CONNECT)->click();
    ASSERT_TRUE(WaitFor([this] { return serial->text() == "TVK-READER-B"; }));
    PressWriteSeed();
    ASSERT_TRUE(WaitFor([this] { return Rows() == 1; }));
    EXPECT_EQ(RowSerial(0), "TVK-READER-B");
    EXPECT_EQ(b.state().profiles[kProfile].seed, QByteArray::fromHex("00203214C7"));
    EXPECT_TRUE(a.state().profiles[kProfile].seed.isEmpty());
}

TEST_F(SeedBurnTestbedTest, WithoutASeedTheButtonAsksForOneAndDoesNotArm) {
    Connect();
    PressWriteSeed();
    EXPECT_EQ(prompts.Texts(), QStringList{"Please select a seed file!"});
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(writeSeed->text(), "write seed");
    EXPECT_TRUE(writeSeed->isEnabled());
    EXPECT_EQ(dlg->Controller().IsBurning(), 0);
}

TEST_F(SeedBurnTestbedTest, AFailedAuthenticationEndsInFailWithoutAWrite) {
    seedBox->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    dlg->Controller().Key().Set(QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
    Connect();
    PressWriteSeed();
    tb::VirtualToken token(0, Token(QStringLiteral("TVK-WRONG-KEY")));
    ASSERT_TRUE(token.ok());
    ASSERT_TRUE(WaitFor([this] { return Rows() == 1; }));
    EXPECT_EQ(RowState(0), QStringLiteral("%1-Operation failed").arg(kProfile));
    EXPECT_EQ(prompts.Texts(),
              QStringList{QStringLiteral("%1-Authentication failed, remaining 4 times").arg(kProfile)});
    EXPECT_EQ(token.state().callCounts["CardBurnSeed"], 0);
    EXPECT_TRUE(token.state().profiles[kProfile].seed.isEmpty());
    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines()[0].endsWith(" TVK-WRONG-KEY fail\r"));
}

TEST_F(SeedBurnTestbedTest, CancellingTheOverwriteQuestionKeepsTheOldSeed) {
    seedBox->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    tb::TokenState state = Token(QStringLiteral("TVK-OVERWRITE"));
    state.profiles[kProfile].seed = QByteArray("12345678901234567890");
    Connect();
    prompts.answers.push_back(MsgResult::Cancel);
    PressWriteSeed();
    tb::VirtualToken token(0, state);
    ASSERT_TRUE(token.ok());
    ASSERT_TRUE(WaitFor([this] { return Rows() == 1; }));
    EXPECT_EQ(prompts.Texts(), QStringList{OverwriteSeedQuestion(kProfile)});
    EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::OkCancel);
    EXPECT_EQ(RowState(0), QStringLiteral("%1-Operation failed").arg(kProfile));
    EXPECT_EQ(token.state().profiles[kProfile].seed, QByteArray("12345678901234567890"));
    EXPECT_EQ(token.state().callCounts["CardBurnSeed"], 0);
    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines()[0].endsWith(" TVK-OVERWRITE fail\r"));
}

// The disk under the log file fills up: the burn that lost its line says so once, naming the file, and ends
// disarmed; the operator decides whether to burn on without a log, and is not told again for each token.
TEST_F(SeedBurnTestbedTest, ALogLineThatCannotBeWrittenIsToldOnce) {
    seedBox->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    // /dev/full takes the open and refuses every write, as a full disk does.
    ASSERT_TRUE(dlg->Log().File().Open(QStringLiteral("/dev/full")));
    Connect();
    for (int i = 1; i <= 2; ++i) {
        PressWriteSeed();
        tb::VirtualToken token(0, Token(LineSerial(i)));
        ASSERT_TRUE(token.ok());
        ASSERT_TRUE(WaitFor([&] { return Rows() == i; }));
        EXPECT_EQ(RowState(0), QStringLiteral("%1-Successful operation").arg(kProfile));
        ASSERT_TRUE(WaitFor([this] { return writeSeed->text() == "Burn Seed"; }));
        EXPECT_EQ(dlg->Controller().IsBurning(), 0);
        EXPECT_EQ(token.state().profiles[kProfile].seed, QByteArray::fromHex("48656C6C6F21DEADBEEF"));
    }
    ASSERT_EQ(prompts.messages.size(), 1u) << prompts.Texts().join('|').toStdString();
    EXPECT_EQ(prompts.messages[0].text,
              QStringLiteral("Can't write log file! (/dev/full: No space left on device)"));
    EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("Hints"));
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
}

} // namespace

namespace {

// The burn asks before overwriting a seed; a token pulled and another plugged in meanwhile is not written,
// and the first token keeps its seed: a failure row and a "fail" line for the first.
TEST_F(SeedBurnTestbedTest, ATokenSwappedDuringTheOverwriteQuestionIsNeverWritten) {
    seedBox->setText(QStringLiteral("JBSWY3DPEHPK3PXP"));
    tb::TokenState first = Token(QStringLiteral("TVK-SWAP-FIRST"));
    first.profiles[kProfile].seed = QByteArray("12345678901234567890");
    tb::TokenState second = Token(QStringLiteral("TVK-SWAP-SECOND"));
    second.profiles[kProfile].seed = QByteArray("another seed of 20 b");
    Connect();
    auto token = std::make_unique<tb::VirtualToken>(0, first);
    ASSERT_TRUE(token->ok());
    std::unique_ptr<tb::VirtualToken> swapped;
    // Shown on the burning thread: the operator swaps the tokens before answering.
    prompts.onShow = [&] {
        if (swapped)
            return;
        token->pull();
        swapped = std::make_unique<tb::VirtualToken>(0, second);
    };
    prompts.answers.push_back(MsgResult::Ok);
    PressWriteSeed();

    ASSERT_TRUE(WaitFor([this] { return Rows() == 1; }));
    ASSERT_TRUE(swapped && swapped->ok());
    EXPECT_TRUE(token->ok()) << token->error().toStdString();
    EXPECT_EQ(
        prompts.Texts(),
        (QStringList{OverwriteSeedQuestion(kProfile),
                     QStringLiteral("%1-The token changed! The operation began on TVK-SWAP-FIRST, but it "
                                    "holds TVK-SWAP-SECOND now; nothing was written to it.")
                         .arg(kProfile)}));
    EXPECT_EQ(RowState(0), QStringLiteral("%1-Operation failed").arg(kProfile));
    EXPECT_EQ(RowSerial(0), QStringLiteral("TVK-SWAP-FIRST"));
    EXPECT_EQ(swapped->state().profiles, second.profiles);
    EXPECT_EQ(swapped->state().callCounts.count(QStringLiteral("CardBurnSeed")), 0u);
    EXPECT_EQ(token->state().profiles[kProfile].seed, QByteArray("12345678901234567890"));
    ASSERT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines()[0].endsWith(" TVK-SWAP-FIRST fail\r"));
}

} // namespace
