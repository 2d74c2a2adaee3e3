// "tarvik-config line --generate" against virtual tokens plugged one after another into reader 0 of the test
// bed: per token, from the plug to its result line, beside the same line burning from a seed file with
// --verify (the same device calls, no journal), and beside the burn's device calls made directly through
// libKorrin.so. The first difference is what the journal costs a token: its two synchronous commits (the
// pending record before the seed is sent, the outcome after the verify). Run through bench/cli/line.sh,
// which starts the test bed.
//
// The journal's two commits are also timed alone, in this process, in a journal in the working folder.
//
//   tarvik_line_bench [RUNS]     default 50 tokens for each, after 3 unmeasured ones
#include "BenchSupport.h"
#include "journal/Journal.h"
#include "seed/GeneratedSeed.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace bench;

namespace {

constexpr int kWarmUp = 3;

QString Serial(int i) {
    return QStringLiteral("BENCH-%1").arg(i, 4, 10, QLatin1Char('0'));
}

bool WriteFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(content);
    return true;
}

// A running line and the result lines it has printed.
class Line {
public:
    bool Start(const QString& program, const QStringList& args) {
        process_.start(program, QStringList{QStringLiteral("line"), QStringLiteral("--json")} + args);
        return process_.waitForStarted(10000);
    }
    // Waits for the next token's result; false when the line ended, failed the token or took too long.
    bool NextResult(QString& line) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const qsizetype end = buffer_.indexOf('\n');
            if (end >= 0) {
                line = QString::fromUtf8(buffer_.left(end));
                buffer_.remove(0, end + 1);
                return line.contains(QLatin1String("\"ok\":true"));
            }
            if (process_.state() == QProcess::NotRunning || t.elapsed() > 30000)
                return false;
            process_.waitForReadyRead(1000);
            buffer_ += process_.readAllStandardOutput();
        }
    }
    void Stop() {
        process_.kill();
        process_.waitForFinished();
    }
    QString Errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

private:
    QProcess process_;
    QByteArray buffer_;
};

// Plug to result for each token of a line run with these arguments, the direct calls timed between tokens.
bool Measure(const QString& cli, const QStringList& args, int first, int runs, std::vector<double>& perToken,
             std::vector<double>& direct, const DirectCalls& calls, QString& error) {
    Line line;
    if (!line.Start(cli, args)) {
        error = QStringLiteral("the line did not start");
        return false;
    }
    for (int i = 0; i < kWarmUp + runs; ++i) {
        tb::TokenState s;
        s.serial = Serial(first + i);
        s.clockFixedAt = QDateTime::currentSecsSinceEpoch();
        QString result;
        const auto t0 = Clock::now();
        double took = 0;
        {
            tb::VirtualToken token(0, s);
            if (!token.ok()) {
                error = token.error();
                return false;
            }
            if (!line.NextResult(result)) {
                error = QStringLiteral("token %1: %2 %3").arg(s.serial, result, line.Errors());
                return false;
            }
            took = Ms(Clock::now() - t0);
            std::array<double, kCalls> times{};
            if (!calls.Run(times)) {
                error = QStringLiteral("a direct device call failed");
                return false;
            }
            if (i >= kWarmUp) {
                double sum = 0;
                for (const double t : times)
                    sum += t;
                direct.push_back(sum);
            }
        }
        if (i >= kWarmUp)
            perToken.push_back(took);
    }
    line.Stop();
    return true;
}

// The journal's work for one token alone, in this process: the pending record with a fresh secret, then its
// outcome; each a synchronous commit.
bool MeasureJournal(const QString& path, int runs, std::vector<double>& perToken, QString& error) {
    std::unique_ptr<tarvik::Journal> journal =
        tarvik::Journal::Open(path, tarvik::SecretBytes(QByteArray(32, 'j').constData(), 32), error);
    if (!journal)
        return false;
    for (int i = 0; i < kWarmUp + runs; ++i) {
        tarvik::JournalEntry entry{Serial(i), kProfile, "SHA1", 6, 30, {}};
        const auto t0 = Clock::now();
        if (!tarvik::GenerateSecret(20, entry.secret, error))
            return false;
        const std::optional<qint64> id = journal->AddPending(entry, error);
        if (!id || !journal->SetOutcome(*id, tarvik::JournalOutcome::Burned, error))
            return false;
        if (i >= kWarmUp)
            perToken.push_back(Ms(Clock::now() - t0));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const QString binDir = qEnvironmentVariable("TARVIK_BIN_DIR");
    const QString cli = binDir + QStringLiteral("/tarvik-config");
    // In the working folder, where a journal is kept by default: the commits' syncs reach its disk.
    QTemporaryDir dir(QStringLiteral("line-bench-XXXXXX"));
    const QString keyFile = dir.filePath(QStringLiteral("key"));
    const QString journalKey = dir.filePath(QStringLiteral("journal.key"));
    const QString seedFile = dir.filePath(QStringLiteral("seeds.txt"));
    QByteArray seeds;
    for (int i = 0; i < 2 * (kWarmUp + runs); ++i)
        seeds += Serial(i).toLatin1() + " JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP\n";
    if (!WriteFile(keyFile, tb::defaultKeyHex().toLatin1()) ||
        !WriteFile(journalKey, QByteArray("00112233445566778899aabbccddeeff").repeated(2)) ||
        !WriteFile(seedFile, seeds))
        return Fail(QStringLiteral("cannot write the bench's files"));
    QString error;
    DirectCalls calls;
    if (!calls.Load(binDir, error))
        return Fail(error);

    const QStringList common{QStringLiteral("--reader"),
                             QStringLiteral("0"),
                             QStringLiteral("--key-file"),
                             keyFile,
                             QStringLiteral("--profile"),
                             QString::number(kProfile),
                             QStringLiteral("--yes"),
                             QStringLiteral("--log"),
                             dir.filePath(QStringLiteral("Tarvik-Log.txt"))};
    std::vector<double> generated;
    std::vector<double> fromFile;
    std::vector<double> direct;
    if (!Measure(cli,
                 common + QStringList{QStringLiteral("--generate"), QStringLiteral("--verify"),
                                      QStringLiteral("--journal"),
                                      dir.filePath(QStringLiteral("journal.sqlite")),
                                      QStringLiteral("--journal-key-file"), journalKey},
                 0, runs, generated, direct, calls, error))
        return Fail(QStringLiteral("line --generate: ") + error);
    if (!Measure(cli,
                 common + QStringList{QStringLiteral("--seed-file"), seedFile, QStringLiteral("--verify")},
                 kWarmUp + runs, runs, fromFile, direct, calls, error))
        return Fail(QStringLiteral("line --seed-file: ") + error);

    std::vector<double> journalAlone;
    if (!MeasureJournal(dir.filePath(QStringLiteral("alone.sqlite")), runs, journalAlone, error))
        return Fail(QStringLiteral("the journal alone: ") + error);

    std::printf("tarvik-config line on the test bed, %d tokens each (after %d unmeasured), plug to result\n",
                runs, kWarmUp);
    Report("line --generate --verify (journal)", generated);
    Report("line --seed-file --verify (no journal)", fromFile);
    Report("the burn's 8 device calls through libKorrin.so", direct);
    Report("the journal alone: pending + outcome commits", journalAlone);
    std::printf("%-50s        median %8.3f ms\n", "line --generate minus line --seed-file",
                Median(generated) - Median(fromFile));
    return 0;
}
