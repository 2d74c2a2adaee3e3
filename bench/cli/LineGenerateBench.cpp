// "tarvik-config line --generate --verify" against virtual tokens of the test bed, per token from the plug to
// its result line, beside a second line burning from a seed file with --verify (the same device calls, no
// journal). The two run side by side, on readers 0 and 1, and take a token in turn, so both see the same load
// on a shared machine; halfway they swap readers, and the difference is given per half and as their mean,
// since the test bed's readers and plug order add their own differences (tens of milliseconds either way).
// The figure that isolates the journal is its own work for a token, timed alone in this process: its claim
// and outcome, two synchronous commits, in a journal in the working folder (run the script from the
// folder whose disk is to be measured). Beside them, the burn's device calls made directly through
// libKorrin.so. Run through bench/cli/line.sh, which starts the test bed.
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

// Plug to result of one token in the slot's reader; false when the token or the line failed.
bool Burn(Line& line, int slot, const QString& serial, double& took, QString& error) {
    tb::TokenState s;
    s.serial = serial;
    s.clockFixedAt = QDateTime::currentSecsSinceEpoch();
    QString result;
    const auto t0 = Clock::now();
    tb::VirtualToken token(slot, s);
    if (!token.ok()) {
        error = token.error();
        return false;
    }
    if (!line.NextResult(result)) {
        error = QStringLiteral("token %1: %2 %3").arg(serial, result, line.Errors());
        return false;
    }
    took = Ms(Clock::now() - t0);
    return true;
}

// The two lines side by side, the journaled one on reader journaledSlot and the other on the other reader,
// given a token in turn so that both see the same load: plug to result for each, and the direct calls timed
// on a third token in reader 0 (burned first by the line that watches it).
bool Measure(const QString& cli, const QStringList& journaled, const QStringList& plain, int journaledSlot,
             int first, int runs, std::vector<double>& generated, std::vector<double>& fromFile,
             std::vector<double>& direct, const DirectCalls& calls, QString& error) {
    const int plainSlot = 1 - journaledSlot;
    Line withJournal;
    Line without;
    if (!withJournal.Start(
            cli, journaled + QStringList{QStringLiteral("--reader"), QString::number(journaledSlot)}) ||
        !without.Start(cli, plain + QStringList{QStringLiteral("--reader"), QString::number(plainSlot)})) {
        error = QStringLiteral("a line did not start");
        return false;
    }
    Line& watchingZero = journaledSlot == 0 ? withJournal : without;
    for (int i = 0; i < kWarmUp + runs; ++i) {
        double a = 0;
        double b = 0;
        if (!Burn(withJournal, journaledSlot, Serial(first + 2 * i), a, error) ||
            !Burn(without, plainSlot, Serial(first + 2 * i + 1), b, error))
            return false;
        tb::TokenState s;
        s.serial = QStringLiteral("BENCH-DIRECT");
        tb::VirtualToken token(0, s);
        QString result;
        if (!token.ok() || !watchingZero.NextResult(result)) {
            error = QStringLiteral("the direct calls' token: %1").arg(token.error() + result);
            return false;
        }
        std::array<double, kCalls> times{};
        if (!calls.Run(times)) {
            error = QStringLiteral("a direct device call failed");
            return false;
        }
        if (i < kWarmUp)
            continue;
        generated.push_back(a);
        fromFile.push_back(b);
        double sum = 0;
        for (const double t : times)
            sum += t;
        direct.push_back(sum);
    }
    withJournal.Stop();
    without.Stop();
    return true;
}

// The journal's work for one token alone, in this process, as the line does it: a fresh secret, the token's
// claim committed with its pending record, then its outcome; each write a synchronous commit.
bool MeasureJournal(const QString& path, int runs, std::vector<double>& perToken, QString& error) {
    std::unique_ptr<tarvik::Journal> journal =
        tarvik::Journal::Open(path, tarvik::SecretBytes(QByteArray(32, 'j').constData(), 32), error);
    if (!journal)
        return false;
    for (int i = 0; i < kWarmUp + runs; ++i) {
        tarvik::ClaimRequest request{Serial(i), kProfile, QStringLiteral("bench"),
                                     false,     false,    tarvik::PoolSeed{"SHA1", 6, 30, {}}};
        tarvik::ClaimResult claim;
        const auto t0 = Clock::now();
        if (!tarvik::GenerateSecret(20, request.fresh.secret, error) ||
            !journal->Claim(request, claim, error))
            return false;
        if (claim.kind != tarvik::ClaimResult::Kind::Fresh) {
            error = claim.refusal;
            return false;
        }
        if (!journal->SetOutcome(claim.record.id, tarvik::JournalOutcome::Burned, error))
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
    for (int i = 0; i < 4 * (kWarmUp + runs); ++i)
        seeds += Serial(i).toLatin1() + " JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP\n";
    seeds += "BENCH-DIRECT JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP\n";
    if (!WriteFile(keyFile, tb::defaultKeyHex().toLatin1()) ||
        !WriteFile(journalKey, QByteArray("00112233445566778899aabbccddeeff").repeated(2)) ||
        !WriteFile(seedFile, seeds))
        return Fail(QStringLiteral("cannot write the bench's files"));
    QString error;
    DirectCalls calls;
    if (!calls.Load(binDir, error))
        return Fail(error);

    const QStringList common{QStringLiteral("--key-file"), keyFile,
                             QStringLiteral("--profile"),  QString::number(kProfile),
                             QStringLiteral("--yes"),      QStringLiteral("--verify")};
    std::vector<double> generated;
    std::vector<double> fromFile;
    std::vector<double> direct;
    const QStringList journaled = common + QStringList{QStringLiteral("--generate"),
                                                       QStringLiteral("--force"),
                                                       QStringLiteral("--journal"),
                                                       dir.filePath(QStringLiteral("journal.sqlite")),
                                                       QStringLiteral("--journal-key-file"),
                                                       journalKey,
                                                       QStringLiteral("--log"),
                                                       dir.filePath(QStringLiteral("generate.log"))};
    const QStringList plain =
        common + QStringList{QStringLiteral("--seed-file"), seedFile, QStringLiteral("--log"),
                             dir.filePath(QStringLiteral("seed-file.log"))};
    // The readers answer at slightly different speeds: each line takes half its tokens in each.
    const int half = runs / 2;
    if (!Measure(cli, journaled, plain, 0, 0, half, generated, fromFile, direct, calls, error) ||
        !Measure(cli, journaled, plain, 1, 2 * (kWarmUp + half), runs - half, generated, fromFile, direct,
                 calls, error))
        return Fail(error);

    std::vector<double> journalAlone;
    if (!MeasureJournal(dir.filePath(QStringLiteral("alone.sqlite")), runs, journalAlone, error))
        return Fail(QStringLiteral("the journal alone: ") + error);

    std::printf(
        "tarvik-config line on the test bed, %d tokens each (after %d unmeasured), plug to result; the two\n"
        "lines run side by side on readers 0 and 1, take a token in turn and swap readers halfway\n",
        runs, kWarmUp);
    Report("line --generate --verify (journal)", generated);
    Report("line --seed-file --verify (no journal)", fromFile);
    Report("the burn's 8 device calls through libKorrin.so", direct);
    Report("the journal alone: claim and outcome, two commits", journalAlone);
    // Per half, so that what one reader adds over the other cancels out in the mean.
    const auto halfDifference = [&](std::size_t from, std::size_t to) {
        return Median({generated.begin() + static_cast<std::ptrdiff_t>(from),
                       generated.begin() + static_cast<std::ptrdiff_t>(to)}) -
               Median({fromFile.begin() + static_cast<std::ptrdiff_t>(from),
                       fromFile.begin() + static_cast<std::ptrdiff_t>(to)});
    };
    const double onZero = halfDifference(0, static_cast<std::size_t>(half));
    const double onOne = halfDifference(static_cast<std::size_t>(half), generated.size());
    std::printf("%-50s        median %8.3f ms\n", "--generate minus --seed-file, journal on reader 0",
                onZero);
    std::printf("%-50s        median %8.3f ms\n", "--generate minus --seed-file, journal on reader 1", onOne);
    std::printf("%-50s        mean   %8.3f ms\n", "the journal's share per token (both halves)",
                (onZero + onOne) / 2.0);
    return 0;
}
