// line --provider with a provider whose GetSeed crashes, hangs or ends its process for one token: that token
// gets a failure line naming the library, the line goes on with the next token, and Ctrl+C ends it with its
// summary, also while a GetSeed hangs.
#include "CliTestSupport.h"
#include "LineProcess.h"
#include "ProviderSeed.h"

namespace tarvik::testing {
namespace {
using testbed::TokenState;
using testbed::VirtualToken;

class CliLineProviderTest : public CliTestBase {
protected:
    // Builds the tool's arguments for reader 0 with the fixture's key file, and picks the provider
    // library by variant from the directory in TARVIK_SEED_PROVIDER_DIR: "hanging" gives
    // "<dir>/hanging.so", whose file name the failure texts quote.
    QStringList Args(const char* variant) const {
        return {QStringLiteral("--reader"),
                QStringLiteral("0"),
                QStringLiteral("--key-file"),
                keyFile,
                QStringLiteral("--provider"),
                qEnvironmentVariable("TARVIK_SEED_PROVIDER_DIR") + QStringLiteral("/%1.so").arg(variant)};
    }
    // Copies the bytes from test::ProviderSeedFor into a QByteArray, so they compare directly with
    // the seed the token stored.
    static QByteArray ProviderSeed(const char* serial) {
        const auto seed = test::ProviderSeedFor(serial);
        return QByteArray(reinterpret_cast<const char*>(seed.data()), static_cast<qsizetype>(seed.size()));
    }
};

TEST_F(CliLineProviderTest, AFaultyGetSeedFailsItsTokenAndTheLineGoesOnUntilCtrlC) {
    struct Case {
        const char* variant;
        const char* failure;
    };
    // The "1 s" in the hanging text follows from the 1000 ms limit passed in
    // TARVIK_PROVIDER_TIMEOUT_MS below.
    const Case cases[] = {
        {"crashing", "The seed provider crashing.so crashed: Segmentation fault"},
        {"hanging", "The seed provider hanging.so did not answer within 1 s"},
        {"exiting", "The seed provider exiting.so ended (exit status 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        // Each case starts a new line process, so the old log is removed first; otherwise LogLines
        // would also return the earlier case's lines and the size check would fail.
        QFile::remove(dir.filePath(QStringLiteral("Tarvik-Log.txt")));
        LineProcess line(Args(c.variant), dir.path(),
                         {{QStringLiteral("TARVIK_PROVIDER_TIMEOUT_MS"), QStringLiteral("1000")}});
        {
            TokenState s;
            s.serial = QStringLiteral("BAD-LINE-1");
            VirtualToken token(0, s);
            ASSERT_TRUE(token.ok()) << token.error().toStdString();
            // The count passed to WaitForResults is cumulative: 1 here, 2 for the second token.
            ASSERT_TRUE(line.WaitForResults(1)) << line.Dump();
            // GetSeed failed, so no seed was written to the token.
            EXPECT_TRUE(token.state().profiles[0].seed.isEmpty());
        }
        {
            TokenState s;
            s.serial = QStringLiteral("TVK-LINE-2");
            VirtualToken token(0, s);
            ASSERT_TRUE(token.ok()) << token.error().toStdString();
            ASSERT_TRUE(line.WaitForResults(2)) << line.Dump();
            EXPECT_EQ(token.state().profiles[0].seed, ProviderSeed("TVK-LINE-2"));
        }
        // Ctrl+C ends the line; this test expects exit status 1.
        EXPECT_EQ(line.Interrupt(), 1) << line.Dump();

        const QList<QJsonObject>& r = line.Results();
        // Two result objects, one per token, then the summary object.
        ASSERT_EQ(r.size(), 3) << line.Dump();
        EXPECT_EQ(r[0].value("serial").toString(), QStringLiteral("BAD-LINE-1"));
        EXPECT_FALSE(r[0].value("ok").toBool());
        // The error wraps the failure text as "0-" + text + "![00000001]", e.g. "0-The seed
        // provider crashing.so crashed: Segmentation fault![00000001]".
        EXPECT_EQ(r[0].value("error").toString(), QStringLiteral("0-%1![00000001]").arg(c.failure))
            << line.Dump();
        // The first message carries the bare failure text, without the prefix and suffix.
        EXPECT_EQ(r[0].value("messages").toArray()[0].toObject().value("text").toString(),
                  QString::fromLatin1(c.failure));
        EXPECT_EQ(r[1].value("serial").toString(), QStringLiteral("TVK-LINE-2"));
        EXPECT_TRUE(r[1].value("ok").toBool()) << line.Dump();
        EXPECT_TRUE(r[2].value("summary").toBool());
        EXPECT_EQ(r[2].value("total").toInt(), 2);
        EXPECT_EQ(r[2].value("success").toInt(), 1);
        EXPECT_EQ(r[2].value("fail").toInt(), 1);
        const QStringList log = LogLines();
        ASSERT_EQ(log.size(), 2);
        // Log lines end with the serial and its outcome, written "fail" or "Success".
        EXPECT_TRUE(log[0].endsWith(QStringLiteral(" BAD-LINE-1 fail"))) << log[0].toStdString();
        EXPECT_TRUE(log[1].endsWith(QStringLiteral(" TVK-LINE-2 Success"))) << log[1].toStdString();
    }
}

// The limit of 600000 ms is far longer than the test waits.
TEST_F(CliLineProviderTest, CtrlCEndsTheLineWhileGetSeedHangs) {
    // No time limit that could end the call first: only Ctrl+C can.
    LineProcess line(Args("hanging"), dir.path(),
                     {{QStringLiteral("TARVIK_PROVIDER_TIMEOUT_MS"), QStringLiteral("600000")}});
    TokenState s;
    s.serial = QStringLiteral("BAD-STOP");
    VirtualToken token(0, s);
    ASSERT_TRUE(token.ok()) << token.error().toStdString();
    // The library says on standard output that it has been called; the helper passes that on to the
    // tool's standard error.
    ASSERT_TRUE(line.WaitUntil([&] { return line.Err().contains(QStringLiteral("GetSeed(BAD-STOP)")); }))
        << line.Dump();
    // The interrupt arrives while GetSeed is still blocked.
    EXPECT_EQ(line.Interrupt(), 1) << line.Dump();

    const QList<QJsonObject>& r = line.Results();
    // Only the stopped token's result and the summary.
    ASSERT_EQ(r.size(), 2) << line.Dump();
    EXPECT_EQ(r[0].value("serial").toString(), QStringLiteral("BAD-STOP"));
    // A call ended by Ctrl+C gets its own text, not the time-limit text.
    EXPECT_EQ(r[0].value("error").toString(),
              QStringLiteral("0-The seed provider hanging.so was stopped before it answered![00000001]"))
        << line.Dump();
    EXPECT_TRUE(r[1].value("summary").toBool());
    EXPECT_EQ(r[1].value("total").toInt(), 1);
    EXPECT_EQ(r[1].value("fail").toInt(), 1);
    const QStringList log = LogLines();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(QStringLiteral(" BAD-STOP fail"))) << log[0].toStdString();
    // The stopped call wrote no seed to the token.
    EXPECT_TRUE(token.state().profiles[0].seed.isEmpty());
}

} // namespace
} // namespace tarvik::testing
