#include "log/LogFile.h"

#include "device/SerialKey.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarvik {
namespace {

// 2021-07-14 09:05:03 UTC.
constexpr std::time_t kJuly14 = 1626253503;

// Runs each test in a fixed time zone and puts the process's zone back afterwards.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) {
            savedTz_ = tz;
        }
        SetZone("UTC");
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override {
        if (savedTz_) {
            setenv("TZ", savedTz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void SetZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    QString PathOf(const QString& name) const { return dir_.filePath(name); }
    static QByteArray ReadAll(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    static void WriteRaw(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
        QFile f(path);
        ASSERT_TRUE(f.open(mode));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QTemporaryDir dir_;
    std::optional<std::string> savedTz_;
};

TEST_F(LogFileTest, TimestampIsLocalTimeWithTrailingSpace) {
    struct Case {
        const char* zone;
        std::time_t t;
        const char* expected;
    };
    const Case cases[] = {
        {"UTC", kJuly14, "2021-07-14 09:05:03 "},
        {"UTC", 0, "1970-01-01 00:00:00 "},
        {"UTC", 1704067199, "2023-12-31 23:59:59 "},
        // Half-hour offset east of UTC, and one west of UTC that moves the date back.
        {"IST-5:30", kJuly14, "2021-07-14 14:35:03 "},
        {"XST+10", kJuly14, "2021-07-13 23:05:03 "},
        {"Europe/Berlin", kJuly14, "2021-07-14 11:05:03 "},
    };
    for (const Case& c : cases) {
        SetZone(c.zone);
        EXPECT_EQ(FormatLogTimestamp(c.t), c.expected) << c.zone << " " << c.t;
    }
}

TEST_F(LogFileTest, SerialIsBoundedWithoutSplittingACharacter) {
    struct Case {
        QString serial;
        std::string expected;
    };
    const QString thirtyA(30, QLatin1Char('A'));
    const Case cases[] = {
        {QStringLiteral("0A1B2C3D"), "0A1B2C3D"},
        {QString(), ""},
        {QString(31, QLatin1Char('7')), std::string(31, '7')},
        {QString(40, QLatin1Char('7')), std::string(31, '7')},
        // A two-byte character that would straddle the bound is dropped whole.
        {thirtyA + QChar(0x00E9), std::string(30, 'A')},
        {QString(29, QLatin1Char('A')) + QChar(0x00E9), std::string(29, 'A') + "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerialKey(c.serial), c.expected) << c.serial.toStdString();
    }
}

TEST_F(LogFileTest, BurnLinesHaveExactBytes) {
    const QString path = PathOf(QStringLiteral("Tarvik-Log.txt"));
    LogFile log;
    ASSERT_TRUE(log.Open(path));
    EXPECT_TRUE(log.IsOpen());
    EXPECT_FALSE(log.IsFailed());

    EXPECT_EQ(log.AppendBurnLine(kJuly14, QStringLiteral("0A1B2C3D"), true), LogWrite::Written);
    EXPECT_EQ(log.AppendBurnLine(kJuly14 + 61, QStringLiteral("0A1B2C3D"), false), LogWrite::Written);
    EXPECT_EQ(log.AppendBurnLine(kJuly14 + 3600, QString(40, QLatin1Char('9')), true), LogWrite::Written);
    // Each line goes to the file as it is written, before the file closes.
    EXPECT_EQ(ReadAll(path), QByteArray("2021-07-14 09:05:03 0A1B2C3D Success\r\n"
                                        "2021-07-14 09:06:04 0A1B2C3D fail\r\n"
                                        "2021-07-14 10:05:03 ") +
                                 QByteArray(31, '9') + " Success\r\n");
    log.Close();
    EXPECT_FALSE(log.IsOpen());
}

TEST_F(LogFileTest, AppendsAcrossOpensAndAfterOtherWriters) {
    const QString path = PathOf(QStringLiteral("Tarvik-Log.txt"));
    WriteRaw(path, "earlier line\r\n", QIODevice::WriteOnly);

    LogFile log;
    ASSERT_TRUE(log.Open(path));
    log.AppendBurnLine(kJuly14, QStringLiteral("AAAA"), true);
    // Another process appends while the file is open; the next line must follow it, not overwrite it.
    WriteRaw(path, "other writer\r\n", QIODevice::Append);
    log.AppendBurnLine(kJuly14, QStringLiteral("BBBB"), false);
    log.Close();

    ASSERT_TRUE(log.Open(path));
    log.AppendBurnLine(kJuly14 + 1, QStringLiteral("CCCC"), true);
    log.Close();

    EXPECT_EQ(ReadAll(path), QByteArray("earlier line\r\n"
                                        "2021-07-14 09:05:03 AAAA Success\r\n"
                                        "other writer\r\n"
                                        "2021-07-14 09:05:03 BBBB fail\r\n"
                                        "2021-07-14 09:05:04 CCCC Success\r\n"));
}

TEST_F(LogFileTest, OpenFailureLeavesStreamFailedAndSkipsWrites) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Tarvik-Log.txt")));
    const QString paths[] = {PathOf(QStringLiteral("Tarvik-Log.txt")),
                             PathOf(QStringLiteral("missing/Tarvik-Log.txt")), QString()};
    for (const QString& path : paths) {
        LogFile log;
        EXPECT_FALSE(log.Open(path)) << path.toStdString();
        EXPECT_TRUE(log.IsFailed());
        EXPECT_EQ(log.AppendBurnLine(kJuly14, QStringLiteral("0A1B2C3D"), true), LogWrite::Skipped)
            << "the operator heard of it when the file did not open";
        EXPECT_TRUE(log.IsFailed());
    }
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("missing"))));
}

TEST_F(LogFileTest, FailedWriteStopsLaterWrites) {
    // /dev/full accepts the open and refuses every write, as a full disk does.
    LogFile log;
    ASSERT_TRUE(log.Open(QStringLiteral("/dev/full")));
    EXPECT_FALSE(log.IsFailed());
    // Only the write that failed says so, with the system's reason; later ones are skipped.
    EXPECT_EQ(log.AppendBurnLine(kJuly14, QStringLiteral("0A1B2C3D"), true), LogWrite::Failed);
    EXPECT_TRUE(log.IsFailed());
    EXPECT_EQ(LogWriteFailedMessage(log),
              QStringLiteral("Can't write log file! (/dev/full: No space left on device)"));
    EXPECT_EQ(log.AppendBurnLine(kJuly14, QStringLiteral("0A1B2C3D"), true), LogWrite::Skipped);
    log.Close();
    // A failed stream is not closed by Close.
    EXPECT_TRUE(log.IsOpen());
}

// A file whose last line was cut (by a writer that crashed, or a disk that filled) is not glued onto: the
// first line of the next run starts on a line of its own.
TEST_F(LogFileTest, AFileEndingInACutLineGetsALineBreakBeforeTheNextLine) {
    const QString path = PathOf(QStringLiteral("Tarvik-Log.txt"));
    WriteRaw(path, "2026-12-13 21:24:48 LF000 Succ", QIODevice::WriteOnly);
    LogFile log;
    ASSERT_TRUE(log.Open(path));
    ASSERT_EQ(log.AppendBurnLine(kJuly14, QStringLiteral("LF010"), true), LogWrite::Written);
    ASSERT_EQ(log.AppendBurnLine(kJuly14, QStringLiteral("LF011"), true), LogWrite::Written);
    log.Close();
    EXPECT_EQ(ReadAll(path), QByteArray("2026-12-13 21:24:48 LF000 Succ\r\n"
                                        "2021-07-14 09:05:03 LF010 Success\r\n"
                                        "2021-07-14 09:05:03 LF011 Success\r\n"));
}

// A real file system that fills in the middle of a line: the cut line is taken back, the reason is the
// system's, and once space is freed the next run appends whole lines after the last whole one. The file
// system is a small tmpfs mounted in a mount namespace of this process's own (root only).
TEST_F(LogFileTest, AFileSystemThatFillsMidLineLeavesOnlyWholeLines) {
    if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "needs root for a private tmpfs";
    const QString mountPoint = PathOf(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    ASSERT_EQ(mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=16k"), 0)
        << std::strerror(errno);
    const QString path = mountPoint + QStringLiteral("/Tarvik-Log.txt");
    const QString filler = mountPoint + QStringLiteral("/filler");
    WriteRaw(filler, QByteArray(8192, 'x'), QIODevice::WriteOnly);

    LogFile log;
    ASSERT_TRUE(log.Open(path));
    // No number of whole lines fills the pages exactly, so the last one is cut by the disk.
    const QString serial = QStringLiteral("LF0000000");
    const qsizetype lineBytes = qsizetype(FormatBurnLine(kJuly14, serial, true).size());
    ASSERT_NE(4096 % lineBytes, 0);
    int written = 0;
    LogWrite result = LogWrite::Written;
    while ((result = log.AppendBurnLine(kJuly14, serial, true)) == LogWrite::Written && written < 10000)
        ++written;
    ASSERT_EQ(result, LogWrite::Failed);
    EXPECT_EQ(log.FailureReason(), QStringLiteral("No space left on device"));
    QByteArray content = ReadAll(path);
    EXPECT_EQ(content.size(), written * lineBytes) << "only whole lines";
    EXPECT_TRUE(content.endsWith("\r\n"));
    log.Close();

    ASSERT_TRUE(QFile::remove(filler));
    LogFile next;
    ASSERT_TRUE(next.Open(path));
    ASSERT_EQ(next.AppendBurnLine(kJuly14, QStringLiteral("LF0000010"), true), LogWrite::Written);
    next.Close();
    content = ReadAll(path);
    EXPECT_EQ(content.size(), (written + 1) * lineBytes);
    EXPECT_TRUE(content.endsWith("2021-07-14 09:05:03 LF0000010 Success\r\n"));
    EXPECT_EQ(content.count("\r\n"), written + 1);
    // The failed log keeps its file open; the mount goes once it is closed.
    umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
}

TEST_F(LogFileTest, LinesFromSeveralThreadsStayWhole) {
    const QString path = PathOf(QStringLiteral("Tarvik-Log.txt"));
    LogFile log;
    ASSERT_TRUE(log.Open(path));
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            const QString serial = QStringLiteral("SERIAL%1").arg(t);
            for (int i = 0; i < kLines; ++i) {
                log.AppendBurnLine(kJuly14, serial, i % 2 == 0);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    log.Close();

    const QList<QByteArray> lines = ReadAll(path).split('\n');
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    EXPECT_TRUE(lines.back().isEmpty());
    int perThread[kThreads] = {};
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        ASSERT_TRUE(line.startsWith("2021-07-14 09:05:03 SERIAL")) << line.toStdString();
        const int t = line.at(26) - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line.toStdString();
        const QByteArray expectedTail = perThread[t] % 2 == 0 ? " Success\r" : " fail\r";
        EXPECT_EQ(line.mid(27), expectedTail) << line.toStdString();
        ++perThread[t];
    }
    for (int count : perThread) {
        EXPECT_EQ(count, kLines);
    }
}

TEST_F(LogFileTest, AProcessKilledWhileWritingLeavesOnlyWholeLines) {
    const QString path = PathOf(QStringLiteral("Tarvik-Log.txt"));
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            LogFile log;
            if (!log.Open(path))
                _exit(1);
            // Serial numbers of every length, so the lines differ in length too.
            for (int i = 0;; ++i)
                log.AppendBurnLine(kJuly14, QString(1 + i % 31, QLatin1Char('S')), i % 3 != 0);
        }
        // Killed once it is writing, whenever the machine lets it start.
        const qint64 before = QFileInfo(path).size();
        for (int wait = 0; wait < 5000 && QFileInfo(path).size() <= before; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * round));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    const QByteArray text = ReadAll(path);
    ASSERT_FALSE(text.isEmpty());
    ASSERT_TRUE(text.endsWith("\r\n"));
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        ASSERT_TRUE(line.startsWith("2021-07-14 09:05:03 S")) << line.toStdString();
        ASSERT_TRUE(line.endsWith(" Success\r") || line.endsWith(" fail\r")) << line.toStdString();
    }
}

} // namespace
} // namespace tarvik
