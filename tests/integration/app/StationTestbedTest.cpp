// The production station through the real window on the test bed: opened from the menu, generated seeds
// journaled in SQLite on both readers at once, the ticked readers alone, a token pulled mid-burn failing
// alone, and Stop and closing letting the token under way finish.
#include "QtPrinters.h"
#include "WindowOnTestbed.h"
#include "app/station/ProductionStation.h"
#include "journal/Journal.h"
#include "journal/JournalKey.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace tarvik;
using tarvik::test::WaitFor;
namespace tb = tarvik::testbed;

namespace {

// The hex text written into the journal key file in SetUp; Records() reads it back through
// ReadJournalKeyFile, so the test and the station open the journal with the same key.
constexpr char kJournalKeyHex[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Each test starts with the station window already opened from the main window's menu, with
// journal path, key file, station name and profile filled in, so a test only changes what it
// checks and then presses Start.
class StationTestbedTest : public test::WindowOnTestbed {
protected:
    void SetUp() override {
        WindowOnTestbed::SetUp();
        // A fatal failure in the base SetUp leaves dlg unusable, so nothing below may run.
        if (HasFatalFailure())
            return;
        // Both test-bed readers must be listed before the station is opened, so the steps below
        // run against readers that are already present.
        ASSERT_TRUE(WaitForReaders());
        QAction* open = dlg->findChild<QAction*>(QStringLiteral("productionStationAction"));
        ASSERT_NE(open, nullptr);
        // The visible label, ellipsis included, is checked as well, so a renamed menu entry fails
        // here rather than in a later lookup.
        ASSERT_EQ(open->text(), QStringLiteral("Production station…"));
        open->trigger();
        // The station is looked up as a child of the main window; the main-window closing test
        // relies on the same lookup returning nullptr once the station is gone.
        station = dlg->findChild<ProductionStation*>();
        ASSERT_NE(station, nullptr);
        table = Named<QTableWidget>("Readers");
        ASSERT_NE(table, nullptr);

        // The key file goes into the fixture's temporary dir and is narrowed to owner read/write
        // after it is written.
        keyPath = dir.filePath(QStringLiteral("journal.key"));
        QFile key(keyPath);
        ASSERT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(kJournalKeyHex);
        key.close();
        key.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        journalPath = dir.filePath(QStringLiteral("station.sqlite"));
        Named<QLineEdit>("Journal")->setText(journalPath);
        Named<QLineEdit>("Journal key file")->setText(keyPath);
        Named<QLineEdit>("Station")->setText(QStringLiteral("bench-1"));
        // Index 3 is the profile that every test later reads back from the tokens through
        // profiles[3] and from the journal's entry.profile.
        Named<QComboBox>("Profile")->setCurrentIndex(3);
    }
    void TearDown() override {
        // The window's closing ends the station's line before the device library goes.
        WindowOnTestbed::TearDown();
    }

    // Returns the first station child of type W whose accessible name matches exactly, or nullptr
    // when none does.
    template <class W> W* Named(const char* name) const {
        for (W* w : station->findChildren<W*>()) {
            if (w->accessibleName() == QLatin1String(name))
                return w;
        }
        return nullptr;
    }
    // Matches the button's visible text exactly, so "Start" and "Stop" must be spelled as the
    // station shows them.
    QPushButton* Button(const char* text) const {
        for (QPushButton* b : station->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String(text))
                return b;
        }
        return nullptr;
    }

    // Scans column 0, which holds the reader name; -1 means the reader has no row at all, which
    // the ticked-reader test uses to show that an unticked reader was never taken up.
    int RowOf(const char* reader) const {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, 0)->text() == QLatin1String(reader))
                return row;
        }
        return -1;
    }
    // Gives an empty string for a reader without a row, so a wait on a cell keeps polling until
    // the row appears; columns follow the header order checked in the first test (1 State, 2
    // Serial, 3 Result, 4 Burned, 5 Failed).
    QString Cell(const char* reader, int column) const {
        const int row = RowOf(reader);
        return row < 0 ? QString() : table->item(row, column)->text();
    }
    // Polls the State column for a word such as "burning", "done" or "failed", for up to 15 s by
    // default.
    bool WaitForState(const char* reader, const char* state, int timeoutMs = 15000) {
        return WaitFor([&] { return Cell(reader, 1) == QLatin1String(state); }, timeoutMs);
    }
    // Running stays true after the click while a token under way finishes, so this waits for it to
    // turn false rather than checking at once.
    bool StopAndWait() {
        Button("Stop")->click();
        return WaitFor([this] { return !station->Running(); }, 15000);
    }

    // The journal's records, read as an export reads them.
    std::vector<JournalRecord> Records() {
        SecretBytes key;
        QString error;
        // A key or open failure is recorded as a test failure and yields an empty vector, so the
        // caller's size assertion fails too.
        EXPECT_TRUE(ReadJournalKeyFile(keyPath, key, error)) << error.toStdString();
        std::unique_ptr<Journal> journal = Journal::Open(journalPath, std::move(key), error);
        EXPECT_NE(journal, nullptr) << error.toStdString();
        std::vector<JournalRecord> out;
        if (journal)
            journal->Export(
                {}, false,
                [&out](const std::vector<JournalRecord>& records, QString&) {
                    // Each record of every batch is rebuilt field by field into out, the secret
                    // through its Copy().
                    for (const JournalRecord& r : records)
                        out.push_back({r.id,
                                       {r.entry.serial, r.entry.profile, r.entry.algorithm, r.entry.digits,
                                        r.entry.step, r.entry.secret.Copy(), r.entry.source},
                                       r.time,
                                       r.outcome,
                                       r.exported,
                                       r.station});
                    return true;
                },
                error);
        return out;
    }
    // Reads the run log at env.logFilePath as Latin-1; when the file cannot be opened it gives an
    // empty string, so contains() checks simply fail.
    QString LogText() const {
        QFile log(env.logFilePath);
        return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
    }

    // A virtual token state carrying only a serial and a per-command latency, 0 ms by default.
    static tb::TokenState Token(const char* serial, int latencyMs = 0) {
        tb::TokenState state;
        state.serial = QString::fromLatin1(serial);
        state.commandLatencyMs = latencyMs;
        return state;
    }

    // Set in SetUp; the main-window closing test sets it back to nullptr once the station has been
    // destroyed.
    ProductionStation* station = nullptr;
    QTableWidget* table = nullptr;
    QString keyPath;
    QString journalPath;
};

TEST_F(StationTestbedTest, OpensBesideTheMainWindowWithGeneratedSeedsAlwaysVerified) {
    EXPECT_TRUE(station->isVisible());
    EXPECT_EQ(station->windowTitle(), QStringLiteral("Tarvik production station"));
    EXPECT_FALSE(station->isModal());
    // The station's left edge must lie at or beyond the right edge of the main window's frame.
    EXPECT_GE(station->x(), dlg->frameGeometry().right()) << "beside the main window";
    QCheckBox* verify = Named<QCheckBox>("Verify");
    QComboBox* source = Named<QComboBox>("Seed source");
    ASSERT_EQ(source->currentText(), QStringLiteral("Generated seeds"));
    EXPECT_TRUE(verify->isChecked());
    EXPECT_FALSE(verify->isEnabled());
    // With a seed file the Verify box becomes free to change; switching to the seed pool ticks it
    // again and locks it, as with generated seeds.
    source->setCurrentIndex(source->findText(QStringLiteral("Seed file")));
    EXPECT_TRUE(verify->isEnabled());
    source->setCurrentIndex(source->findText(QStringLiteral("Seed pool")));
    EXPECT_TRUE(verify->isChecked());
    EXPECT_FALSE(verify->isEnabled());
    // The header order is also the column numbering that Cell and WaitForState use.
    const QStringList columns = {"Reader", "State", "Serial", "Result", "Burned", "Failed"};
    for (int c = 0; c < columns.size(); ++c)
        EXPECT_EQ(table->horizontalHeaderItem(c)->text(), columns[c]);
}

TEST_F(StationTestbedTest, GeneratedSeedsBurnOnBothReadersAtOnceWithJournalAndLog) {
    // These settings are checked again after the run, both in each journal record and in the
    // profile each token holds: SHA256, 8 digits, 60 s.
    Named<QComboBox>("Algorithm")->setCurrentText(QStringLiteral("SHA256"));
    Named<QComboBox>("OTP length")->setCurrentText(QStringLiteral("8"));
    Named<QComboBox>("Time step")->setCurrentText(QStringLiteral("60s"));
    Button("Start")->click();
    // If Start was refused, the prompt texts are printed to show why.
    ASSERT_TRUE(station->Running()) << prompts.Texts().join('|').toStdString();
    // Tokens are inserted into readers 0 and 1 only after the line is running; they show up as the
    // rows ending "00 00" and "00 01".
    tb::VirtualToken first(0, Token("TVK-STN-A"));
    tb::VirtualToken second(1, Token("TVK-STN-B"));
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(WaitForState("Tarvik Token 00 00", "done") && WaitForState("Tarvik Token 00 01", "done"))
        << Cell("Tarvik Token 00 00", 3).toStdString() << " / "
        << Cell("Tarvik Token 00 01", 3).toStdString();
    EXPECT_EQ(Cell("Tarvik Token 00 00", 2), "TVK-STN-A");
    EXPECT_EQ(Cell("Tarvik Token 00 01", 2), "TVK-STN-B");
    for (const char* reader : {"Tarvik Token 00 00", "Tarvik Token 00 01"}) {
        EXPECT_EQ(Cell(reader, 3), "Success");
        EXPECT_EQ(Cell(reader, 4), "1");
        EXPECT_EQ(Cell(reader, 5), "0");
    }
    // Two tokens seen, both burned, none failed.
    EXPECT_EQ(Named<QLabel>("Totals")->text(), "Total: 2   Burned: 2   Failed: 0");
    ASSERT_TRUE(StopAndWait());

    // Each token holds exactly the secret its burned record keeps, in the profile chosen.
    const std::vector<JournalRecord> records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (const JournalRecord& r : records) {
        // Journal records can come back in either order, so the token to compare with is picked by
        // serial.
        tb::VirtualToken& token = r.entry.serial == "TVK-STN-A" ? first : second;
        EXPECT_EQ(r.outcome, JournalOutcome::Burned);
        EXPECT_EQ(r.station, "bench-1");
        EXPECT_EQ(r.entry.profile, 3);
        const QByteArray secret(reinterpret_cast<const char*>(r.entry.secret.data()),
                                static_cast<qsizetype>(r.entry.secret.size()));
        const tb::Profile held = token.state().profiles[3];
        EXPECT_EQ(held.seed, secret) << r.entry.serial.toStdString();
        // A generated SHA256 secret is expected to be 32 bytes long.
        EXPECT_EQ(secret.size(), 32) << "a SHA256 secret's length";
        EXPECT_EQ(r.entry.algorithm, "SHA256");
        EXPECT_EQ(r.entry.digits, 8);
        EXPECT_EQ(r.entry.step, 60);
        EXPECT_EQ(held.algorithm, "SHA256");
        EXPECT_EQ(held.otpLength, 8);
        EXPECT_EQ(held.timeStep, 60);
    }
    const QString log = LogText();
    // Each burned token gets a log line ending in its serial, "Success" and CRLF.
    EXPECT_TRUE(log.contains(QStringLiteral(" TVK-STN-A Success\r\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" TVK-STN-B Success\r\n"))) << log.toStdString();
    // The main window's own log list is left alone.
    EXPECT_EQ(Rows(), 0);
}

TEST_F(StationTestbedTest, OnlyTheTickedReaderBurns) {
    // The tick list offers both readers of the test bed.
    QListWidget* choices = Named<QListWidget>("Readers to burn on");
    ASSERT_EQ(choices->count(), 2);
    Named<QRadioButton>("The readers ticked")->setChecked(true);
    // Only reader 00 01 is ticked; reader 00 00 is left unticked.
    choices->findItems(QStringLiteral("Tarvik Token 00 01"), Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
    Button("Start")->click();
    ASSERT_TRUE(station->Running()) << prompts.Texts().join('|').toStdString();
    // Both readers get a token, so the untouched seed on the left one shows that the tick list,
    // not the absence of a token, kept it from burning.
    tb::VirtualToken left(0, Token("TVK-STN-LEFT"));
    tb::VirtualToken ticked(1, Token("TVK-STN-TICK"));
    ASSERT_TRUE(WaitForState("Tarvik Token 00 01", "done"));
    ASSERT_TRUE(StopAndWait());
    // An unticked reader gets no row in the table at all.
    EXPECT_EQ(RowOf("Tarvik Token 00 00"), -1);
    EXPECT_TRUE(left.state().profiles[3].seed.isEmpty());
    EXPECT_FALSE(ticked.state().profiles[3].seed.isEmpty());
    // One journal record, for the ticked token only.
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(StationTestbedTest, ASeedFileBurnsTheSerialsItHoldsAndNamesTheOneItLacks) {
    // The seed file holds one line: a serial, then its seed in base32.
    const QString seeds = dir.filePath(QStringLiteral("seeds.txt"));
    QFile file(seeds);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TVK-STN-FILE GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\n");
    file.close();
    QComboBox* source = Named<QComboBox>("Seed source");
    source->setCurrentIndex(source->findText(QStringLiteral("Seed file")));
    Named<QLineEdit>("Seed source file")->setText(seeds);
    // Without a journal key file a given source is burned without a journal.
    Named<QLineEdit>("Journal key file")->clear();
    // With a seed file Verify is free to change (see the first test), so it is set explicitly.
    Named<QCheckBox>("Verify")->setChecked(true);
    Button("Start")->click();
    ASSERT_TRUE(station->Running()) << prompts.Texts().join('|').toStdString();
    tb::VirtualToken held(0, Token("TVK-STN-FILE"));
    // This token's serial is not in the seed file.
    tb::VirtualToken lacking(1, Token("TVK-STN-LACK"));
    ASSERT_TRUE(WaitForState("Tarvik Token 00 00", "done")) << Cell("Tarvik Token 00 00", 3).toStdString();
    ASSERT_TRUE(WaitForState("Tarvik Token 00 01", "failed"));
    ASSERT_TRUE(StopAndWait());
    EXPECT_EQ(Cell("Tarvik Token 00 00", 3), "Success");
    // Profile 3 holds exactly the bytes the test expects from the file's seed.
    EXPECT_EQ(held.state().profiles[3].seed, QByteArray("12345678901234567890"));
    // The command line's words for it.
    EXPECT_EQ(Cell("Tarvik Token 00 01", 3), "3-no seed for TVK-STN-LACK");
    EXPECT_TRUE(lacking.state().profiles[3].seed.isEmpty());
    // With the key file cleared, no journal file is created at all.
    EXPECT_FALSE(QFile::exists(journalPath));
}

TEST_F(StationTestbedTest, ATokenPulledMidBurnFailsAloneWhileTheOtherReaderBurns) {
    Button("Start")->click();
    ASSERT_TRUE(station->Running());
    tb::TokenState slow = Token("TVK-STN-PULL");
    // CardBurnSeed is delayed on this token, leaving time to pull it while its state reads
    // "burning".
    slow.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, tb::FaultKind::Delay, 0, 1500});
    tb::VirtualToken pulled(0, slow);
    ASSERT_TRUE(WaitForState("Tarvik Token 00 00", "burning"));
    ASSERT_TRUE(pulled.pull());
    // The second token is inserted only after the pull, so it burns while the first reader's
    // failure is being recorded.
    tb::VirtualToken other(1, Token("TVK-STN-OTHER"));
    ASSERT_TRUE(WaitForState("Tarvik Token 00 01", "done"));
    // Waits for the Failed column of reader 00 00 to reach 1; on timeout the reader's state is
    // printed.
    ASSERT_TRUE(WaitFor([this] { return Cell("Tarvik Token 00 00", 5) == "1"; }, 15000))
        << Cell("Tarvik Token 00 00", 1).toStdString();
    EXPECT_EQ(Cell("Tarvik Token 00 00", 4), "0");
    EXPECT_NE(Cell("Tarvik Token 00 00", 3), "Success");
    // A failed result cell is painted pure red.
    EXPECT_EQ(table->item(RowOf("Tarvik Token 00 00"), 3)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(Cell("Tarvik Token 00 01", 3), "Success");
    // Both tokens count in the total: one burned, one failed.
    EXPECT_EQ(Named<QLabel>("Totals")->text(), "Total: 2   Burned: 1   Failed: 1");
    ASSERT_TRUE(StopAndWait());
    // The log's word for a failed token is a lowercase "fail".
    EXPECT_TRUE(LogText().contains(QStringLiteral(" TVK-STN-PULL fail\r\n")));
}

TEST_F(StationTestbedTest, StopAndClosingLetTheTokenUnderWayFinish) {
    // The same fixture runs twice: first stopped with the Stop button, then by closing the station
    // window, which show() brings back for the second pass.
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "Stop");
        // Cleared on each pass, so the closing branch counts only its own question.
        prompts.messages.clear();
        station->show();
        Button("Start")->click();
        ASSERT_TRUE(station->Running());
        // A distinct serial on each pass makes the two journal records tell the passes apart.
        tb::TokenState slow = Token(closing ? "TVK-STN-CLOSE" : "TVK-STN-STOP");
        slow.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, tb::FaultKind::Delay, 0, 1000});
        tb::VirtualToken token(0, slow);
        ASSERT_TRUE(WaitForState("Tarvik Token 00 00", "burning"));
        if (closing) {
            // Closing asks; the window stays until the token under way is finished.
            station->close();
            // Closing asks exactly one question, with OK and Cancel buttons.
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::OkCancel);
            EXPECT_TRUE(station->isVisible());
            // The window hides only once the delayed burn has finished.
            ASSERT_TRUE(WaitFor([this] { return !station->isVisible(); }, 15000));
        } else {
            Button("Stop")->click();
            // Checked right after the click: the line is still running because the token under way
            // has not finished.
            EXPECT_TRUE(station->Running()) << "Stop waits for the token under way";
            ASSERT_TRUE(WaitFor([this] { return !station->Running(); }, 15000));
            EXPECT_TRUE(prompts.messages.empty());
        }
        EXPECT_FALSE(station->Running());
        EXPECT_EQ(Cell("Tarvik Token 00 00", 1), "done");
        EXPECT_EQ(Cell("Tarvik Token 00 00", 2), token.state().serial);
        EXPECT_EQ(Cell("Tarvik Token 00 00", 4), "1");
        EXPECT_FALSE(token.state().profiles[3].seed.isEmpty());
    }
    // One record per pass, both Burned, shows that the token under way finished whether the run
    // was stopped or the window closed.
    const std::vector<JournalRecord> records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (const JournalRecord& r : records)
        EXPECT_EQ(r.outcome, JournalOutcome::Burned) << r.entry.serial.toStdString();
}

TEST_F(StationTestbedTest, ClosingTheMainWindowDuringARunAsksAndFinishesTheTokenUnderWay) {
    Button("Start")->click();
    ASSERT_TRUE(station->Running());
    tb::TokenState slow = Token("TVK-STN-MAIN");
    slow.faults.push_back({QStringLiteral("CardBurnSeed"), 0, true, tb::FaultKind::Delay, 0, 1000});
    tb::VirtualToken token(0, slow);
    ASSERT_TRUE(WaitForState("Tarvik Token 00 00", "burning"));
    // Only one answer is queued: the first close is cancelled, the second asks again and this time
    // goes through.
    prompts.answers.push_back(MsgResult::Cancel);
    dlg->close();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(station->Running()) << "Cancel keeps both windows and the line";
    dlg->close();
    ASSERT_EQ(prompts.messages.size(), 2u);
    // The station is gone with the main window's close; the pointer is cleared so no later code
    // uses it.
    EXPECT_EQ(dlg->findChild<ProductionStation*>(), nullptr);
    station = nullptr;
    // The token under way still finished before the close completed: it holds a seed, the log says
    // Success and the journal records it as Burned.
    EXPECT_FALSE(token.state().profiles[3].seed.isEmpty());
    EXPECT_TRUE(LogText().contains(QStringLiteral(" TVK-STN-MAIN Success\r\n"))) << LogText().toStdString();
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].outcome, JournalOutcome::Burned);
}

} // namespace
