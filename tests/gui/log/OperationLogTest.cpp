/*
 * Tests OperationLog, which fills a table and three counter labels that it receives by pointer, on
 * the offscreen platform. Each row goes in at the top with its serial and a "profile-state" text;
 * failed rows are marked with UserRole data 1 and a solid red background. Rows added from worker
 * threads do not appear until the window thread serves events, calls Flush, or adds a row itself.
 * In each of those cases, rows requested earlier land below later ones, so the table keeps call
 * order. OnClearLog empties the table and zeroes the counters, and it also discards rows still
 * waiting to be handed over.
 */
#include "app/OperationLog.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace tarvik {
namespace {

// The log list and counter texts as the main window holds them, on the offscreen platform.
class OperationLogTest : public ::testing::Test {
protected:
    // The log takes the addresses of the table and labels declared above it, which are already
    // built because members are built in declaration order.
    OperationLogTest() : log_(&list_, &total_, &success_, &fail_) {}

    QString Cell(int row, int column) const {
        const QTableWidgetItem* item = list_.item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    // Serial, State, item data and whether the background is pure red, for each cell of a row.
    void ExpectRow(int row, const QString& serial, const QString& state, bool failed) const {
        SCOPED_TRACE(row);
        EXPECT_EQ(Cell(row, 0), serial);
        EXPECT_EQ(Cell(row, 1), state);
        // Both cells of a row must carry the same data, background and alignment.
        for (int column = 0; column < 2; ++column) {
            const QTableWidgetItem* item = list_.item(row, column);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->data(Qt::UserRole).toInt(), failed ? 1 : 0);
            if (failed) {
                EXPECT_EQ(item->background().color(), QColor(255, 0, 0));
                EXPECT_EQ(item->background().style(), Qt::SolidPattern);
            } else {
                EXPECT_EQ(item->background().style(), Qt::NoBrush);
            }
            // No foreground role is set, so the text keeps the table's default colour.
            EXPECT_FALSE(item->data(Qt::ForegroundRole).isValid());
            EXPECT_EQ(item->textAlignment(), Qt::AlignCenter);
        }
    }
    // Checks the log's own counts and the label texts together, so the two cannot drift apart.
    void ExpectCounters(int total, int success, int fail) const {
        EXPECT_EQ(log_.TotalCount(), total);
        EXPECT_EQ(log_.SuccessCount(), success);
        EXPECT_EQ(log_.FailCount(), fail);
        EXPECT_EQ(total_.text(), QString::number(total));
        EXPECT_EQ(success_.text(), QString::number(success));
        EXPECT_EQ(fail_.text(), QString::number(fail));
    }

    QTableWidget list_;
    QLabel total_{QStringLiteral("0")};
    QLabel success_{QStringLiteral("0")};
    QLabel fail_{QStringLiteral("0")};
    OperationLog log_;
};

// Grid, row selection, read-only cells and a hidden vertical header are already in place before
// InsertColumns. The only code run so far is the OperationLog constructor.
TEST_F(OperationLogTest, ListHasNoColumnsUntilInsertColumns) {
    EXPECT_EQ(list_.columnCount(), 0);
    ExpectCounters(0, 0, 0);
    EXPECT_TRUE(list_.showGrid());
    EXPECT_EQ(list_.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list_.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(list_.verticalHeader()->isHidden());

    log_.InsertColumns();
    ASSERT_EQ(list_.columnCount(), 2);
    const QString headers[] = {QStringLiteral("Serial Number"), QStringLiteral("State")};
    for (int column = 0; column < 2; ++column) {
        const QTableWidgetItem* header = list_.horizontalHeaderItem(column);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->text(), headers[column]);
        EXPECT_EQ(header->textAlignment(), Qt::AlignCenter);
    }
    // The columns fill the list's width, shared 280 to 180.
    list_.resize(600, 200);
    // Shown so the header fills the real viewport width.
    list_.show();
    const int width = list_.viewport()->width();
    EXPECT_EQ(list_.columnWidth(0), width * 280 / 460);
    EXPECT_EQ(list_.columnWidth(0) + list_.columnWidth(1), width);
}

// The bool argument true means success. The profile number prefixes the state text, and an empty
// serial or an unusual profile like 99 is still added.
TEST_F(OperationLogTest, RowsNewestFirstWithStateTextColourAndData) {
    log_.InsertColumns();
    log_.AddLogRow(QStringLiteral("0A1B2C3D"), 7, false);
    ExpectRow(0, QStringLiteral("0A1B2C3D"), QStringLiteral("7-Operation failed"), true);
    ExpectCounters(1, 0, 1);

    log_.AddLogRow(QStringLiteral("0A1B2C3D"), 7, true);
    log_.AddLogRow(QString(), 99, false);
    log_.AddLogRow(QStringLiteral("11223344"), 0, true);
    ASSERT_EQ(list_.rowCount(), 4);
    ExpectRow(0, QStringLiteral("11223344"), QStringLiteral("0-Successful operation"), false);
    ExpectRow(1, QString(), QStringLiteral("99-Operation failed"), true);
    ExpectRow(2, QStringLiteral("0A1B2C3D"), QStringLiteral("7-Successful operation"), false);
    ExpectRow(3, QStringLiteral("0A1B2C3D"), QStringLiteral("7-Operation failed"), true);
    ExpectCounters(4, 2, 2);
}

TEST_F(OperationLogTest, ClearLogEmptiesListAndZeroesCounters) {
    log_.InsertColumns();
    // i % 2 == 0 succeeds for 0, 2 and 4, which gives 3 successes and 2 failures.
    for (int i = 0; i < 5; ++i) {
        log_.AddLogRow(QStringLiteral("S%1").arg(i), i, i % 2 == 0);
    }
    ExpectCounters(5, 3, 2);
    log_.OnClearLog();
    EXPECT_EQ(list_.rowCount(), 0);
    // Clearing removes rows but keeps the two columns.
    EXPECT_EQ(list_.columnCount(), 2);
    ExpectCounters(0, 0, 0);

    // Counting starts again from zero after a clear.
    log_.AddLogRow(QStringLiteral("S9"), 3, false);
    ExpectRow(0, QStringLiteral("S9"), QStringLiteral("3-Operation failed"), true);
    ExpectCounters(1, 0, 1);
}

TEST_F(OperationLogTest, RowsWorkWithoutColumns) {
    // A missing device library leaves the list without columns: rows have no cells, counting still works.
    log_.AddLogRow(QStringLiteral("S1"), 1, true);
    log_.AddLogRow(QStringLiteral("S2"), 2, false);
    EXPECT_EQ(list_.rowCount(), 2);
    EXPECT_EQ(list_.item(0, 0), nullptr);
    ExpectCounters(2, 1, 1);
}

// Four threads each add 250 rows, 1000 in all, while the window thread adds 10 more directly. Even
// rows succeed, so 125 × 4 + 10 = 510 succeed and 500 fail.
TEST_F(OperationLogTest, RowsFromWorkerThreadsArriveOnWindowThreadInCallOrder) {
    log_.InsertColumns();
    constexpr int kThreads = 4;
    constexpr int kRows = 250;
    constexpr int kAll = kThreads * kRows;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &started] {
            // A spin barrier: no thread starts adding until all four have started, so their calls
            // really overlap.
            started.fetch_add(1);
            while (started.load() < kThreads) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kRows; ++i) {
                // Thread and sequence in the serial; the profile carries the thread, failure on odd rows.
                log_.AddLogRow(QStringLiteral("T%1-%2").arg(t).arg(i, 4, 10, QLatin1Char('0')), t,
                               i % 2 == 0);
            }
        });
    }
    // The window's thread also adds rows meanwhile, directly.
    for (int i = 0; i < 10; ++i) {
        log_.AddLogRow(QStringLiteral("UI-%1").arg(i), 50, true);
    }
    for (std::thread& th : threads) {
        th.join();
    }
    // Serves queued hand-overs until all 1010 rows are shown, giving up after 30 seconds.
    QDeadlineTimer deadline(30000);
    while (list_.rowCount() < kAll + 10 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_EQ(list_.rowCount(), kAll + 10);
    ExpectCounters(kAll + 10, kAll / 2 + 10, kAll / 2);

    // Reading from the bottom (oldest) up, each thread's rows come in the order it added them.
    int next[kThreads] = {};
    int nextUi = 0;
    // Newest rows are on top, so reading upward from the last row replays the order in which rows
    // were added.
    for (int row = list_.rowCount() - 1; row >= 0; --row) {
        const QString serial = Cell(row, 0);
        if (serial.startsWith(QStringLiteral("UI-"))) {
            ASSERT_EQ(serial, QStringLiteral("UI-%1").arg(nextUi));
            ++nextUi;
            continue;
        }
        // The thread number is the single character after "T", which works because there are fewer
        // than ten threads.
        const int t = serial.mid(1, 1).toInt();
        ASSERT_TRUE(t >= 0 && t < kThreads) << serial.toStdString();
        // next[t] is the sequence number that this thread's next row must carry.
        const int i = next[t]++;
        ASSERT_EQ(serial, QStringLiteral("T%1-%2").arg(t).arg(i, 4, 10, QLatin1Char('0')));
        const bool success = i % 2 == 0;
        ExpectRow(row, serial,
                  success ? QStringLiteral("%1-Successful operation").arg(t)
                          : QStringLiteral("%1-Operation failed").arg(t),
                  !success);
    }
    for (int count : next) {
        EXPECT_EQ(count, kRows);
    }
    EXPECT_EQ(nextUi, 10);
}

TEST_F(OperationLogTest, WindowThreadRowFollowsRowsRequestedBeforeIt) {
    log_.InsertColumns();
    // join() makes the worker's call finish before the window thread's call.
    std::thread worker([this] { log_.AddLogRow(QStringLiteral("W"), 1, false); });
    worker.join();
    // No events processed: the worker's earlier row must still land below the window's row.
    log_.AddLogRow(QStringLiteral("U"), 2, true);
    ASSERT_EQ(list_.rowCount(), 2);
    ExpectRow(0, QStringLiteral("U"), QStringLiteral("2-Successful operation"), false);
    ExpectRow(1, QStringLiteral("W"), QStringLiteral("1-Operation failed"), true);
    ExpectCounters(2, 1, 1);
    // The hand-over still queued finds nothing left to add.
    QCoreApplication::processEvents();
    EXPECT_EQ(list_.rowCount(), 2);
}

TEST_F(OperationLogTest, FlushAddsTheRowsStillGathering) {
    log_.InsertColumns();
    // Three rows requested from a worker and still waiting to be handed over when Flush runs.
    std::thread worker([this] {
        for (int i = 0; i < 3; ++i)
            log_.AddLogRow(QStringLiteral("W%1").arg(i), i, true);
    });
    worker.join();
    // No events served: the rows are still on their way.
    log_.Flush();
    ASSERT_EQ(list_.rowCount(), 3);
    // Row 0 is the newest, W2, and row 2 is the oldest, W0.
    ExpectRow(0, QStringLiteral("W2"), QStringLiteral("2-Successful operation"), false);
    ExpectRow(2, QStringLiteral("W0"), QStringLiteral("0-Successful operation"), false);
    ExpectCounters(3, 3, 0);
    // The gathering's wake-up later finds nothing left to add.
    QDeadlineTimer deadline(3 * kScreenUpdateGather.count());
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(list_.rowCount(), 3);
}

TEST_F(OperationLogTest, ClearLogAlsoRemovesRowsRequestedBeforeIt) {
    log_.InsertColumns();
    // Twenty rows requested before the clear, none of them shown yet.
    std::thread worker([this] {
        for (int i = 0; i < 20; ++i) {
            log_.AddLogRow(QStringLiteral("W%1").arg(i), 1, false);
        }
    });
    worker.join();
    // The worker's rows were requested before the clear, so the clear removes them even if not yet shown.
    log_.OnClearLog();
    // Serves any hand-over still queued, proving it brings back none of the cleared rows.
    QCoreApplication::processEvents();
    EXPECT_EQ(list_.rowCount(), 0);
    ExpectCounters(0, 0, 0);
}

} // namespace
} // namespace tarvik
