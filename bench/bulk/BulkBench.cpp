// tarvik_bulk_bench: a bulk import of 100 full records (profiles 0 to 99) through the real main window,
// beside the same device calls made directly through libKorrin.so, on the PC/SC test bed. Prints figures; it
// never judges them.
//
//   tarvik_bulk_bench [ROUNDS]    default 10; each round runs both, in alternating order
//
// The window's time runs from the click on "bulk import" to the 100th log row; it includes reading and
// checking the file, the authentication, the worker and every change it hands to the window. The direct
// time is CardVerify and, per record, CardReadSeedInfo, CardConfig and CardBurnSeed, called one after
// another: once on the window's thread, once on a thread of their own. The token counts the commands it
// gets, so all three are shown to send the same.
//
// Needs a running test bed with reader 0 empty and PCSCLITE_CSOCK_NAME pointing at it; bench/bulk/run.sh
// sets that up.

#include "OtpReference.h"
#include "Testbed.h"
#include "WindowHarness.h"
#include "gui/ControlIds.h"
#include "settings/CustomerKey.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace tb = tarvik::testbed;
using namespace tarvik;
using namespace tarvik::bench;

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRecords = 100;
const char* const kTime = "2026/01/02/03/04/05";

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Record {
    int profile;
    QByteArray seedBase32;
    QByteArray seed;
    QByteArray algorithm;
    int digits;
    int step;
    bool setTime;
    bool enter;
    QByteArray title;
};

// 20-byte seeds (the usual TOTP key), settings varied; a third of the records set the clock.
std::vector<Record> Records() {
    std::vector<Record> out;
    for (int p = 0; p < kRecords; ++p) {
        Record r;
        r.profile = p;
        for (int i = 0; i < 20; ++i)
            r.seed += static_cast<char>((p * 31 + i * 17 + 3) & 0xFF);
        r.seedBase32 = test::Base32Text(r.seed);
        r.algorithm = p % 2 ? "SHA256" : "SHA1";
        r.digits = p % 2 ? 8 : 6;
        r.step = (p / 2) % 2 ? 60 : 30;
        r.setTime = p % 3 == 0;
        r.enter = p % 5 != 0;
        r.title = "P" + QByteArray::number(p);
        out.push_back(r);
    }
    return out;
}

QByteArray FileText(const std::vector<Record>& records) {
    QByteArray text;
    for (const Record& r : records)
        text += QByteArray::number(r.profile) + ' ' + r.seedBase32 + ' ' + r.algorithm + ' ' +
                QByteArray::number(r.digits) + ' ' + QByteArray::number(r.step) + ' ' +
                (r.setTime ? "YES" : "NO") + ' ' + (r.enter ? "YES" : "NO") + ' ' + r.title + '\n';
    return text;
}

std::map<QString, int> Counts(tb::VirtualToken& token) {
    return token.state().callCounts;
}

std::map<QString, int> Delta(const std::map<QString, int>& before, const std::map<QString, int>& after) {
    std::map<QString, int> out;
    for (const auto& [name, n] : after) {
        const auto it = before.find(name);
        const int d = n - (it == before.end() ? 0 : it->second);
        if (d != 0)
            out[name] = d;
    }
    return out;
}

QString Describe(const std::map<QString, int>& counts) {
    QStringList parts;
    for (const auto& [name, n] : counts)
        parts << QStringLiteral("%1 %2").arg(name).arg(n);
    return parts.join(QStringLiteral(", "));
}

// Click to the last row, or nullopt when the run did not end well.
std::optional<double> WindowRun(CSeldruneDlg& w, const QString& path) {
    auto* list = FindControl<QTableWidget>(&w, IDC_LOG_LIST);
    auto* button = FindControl<QPushButton>(&w, IDC_BULK_IMPORT);
    auto* success = FindControl<QLabel>(&w, IDC_SUCCESS);
    FindControl<QPushButton>(&w, IDC_CLEAR_LOG)->click();
    FindControl<QLineEdit>(&w, IDC_BULK_FILE)->setText(path);
    std::optional<Clock::time_point> lastRow;
    const auto connection =
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [&lastRow, list] {
            if (list->rowCount() == kRecords)
                lastRow = Clock::now();
        });
    const Clock::time_point start = Clock::now();
    button->click();
    const bool ended = ServeUntil([&] { return lastRow.has_value() && button->isEnabled(); }, 120000, 1);
    QObject::disconnect(connection);
    if (!ended || success->text() != QString::number(kRecords))
        return std::nullopt;
    return Ms(*lastRow - start);
}

std::optional<double> DirectRun(const DeviceApi& api, const QByteArray& reader, const QByteArray& key,
                                const std::vector<Record>& records) {
    const Clock::time_point start = Clock::now();
    if (api.CardVerify(reader.constData(), key.constData()) != 0)
        return std::nullopt;
    for (const Record& r : records) {
        int32_t clearSeed = 0;
        int32_t reserve = 0;
        if (api.CardReadSeedInfo(reader.constData(), r.profile, &clearSeed, nullptr, &reserve) != 0)
            return std::nullopt;
        char algorithm[16] = {};
        std::copy(r.algorithm.begin(), r.algorithm.end(), algorithm);
        if (api.CardConfig(reader.constData(), key.constData(), r.profile, algorithm, r.step, r.digits,
                           clearSeed, r.setTime ? kTime : nullptr, r.title.constData(), r.enter ? 1 : 0,
                           reserve) != 0)
            return std::nullopt;
        if (api.CardBurnSeed(reader.constData(), key.constData(), r.profile,
                             reinterpret_cast<const unsigned char*>(r.seed.constData()),
                             static_cast<int32_t>(r.seed.size())) != 0)
            return std::nullopt;
    }
    return Ms(Clock::now() - start);
}

struct Stats {
    double min, median, mean;
};
Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    const size_t n = v.size();
    return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, sum / static_cast<double>(n)};
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    WindowHarness harness;
    if (!harness.error().isEmpty() || !harness.WaitForReaders(2)) {
        std::fprintf(stderr, "window: %s\n",
                     qPrintable(harness.error().isEmpty() ? "no readers" : harness.error()));
        return 1;
    }
    tb::TokenState fresh;
    fresh.serial = QStringLiteral("TVK-BULK-BENCH");
    tb::VirtualToken token(0, fresh);
    if (!token.ok()) {
        std::fprintf(stderr, "token: %s\n", qPrintable(token.error()));
        return 1;
    }
    if (!harness.Connect(QString::fromLatin1(token.reader())) ||
        !ServeUntil([&] { return harness.SerialShown() == fresh.serial; }, 10000)) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    CSeldruneDlg& w = harness.Window();
    // Manual time: every record that sets the clock hands the same text, in both runs.
    FindControl<QComboBox>(&w, IDC_TIME_MODE)->setCurrentIndex(1);
    FindControl<QLineEdit>(&w, IDC_UTC_TIME)->setText(QString::fromLatin1(kTime));

    QTemporaryDir dir;
    const std::vector<Record> records = Records();
    const QString path = dir.filePath(QStringLiteral("bulk.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(FileText(records)) < 0)
            return 1;
    }
    const QByteArray reader = token.reader();
    const QByteArray key = tb::defaultKeyHex().toLatin1();

    // Three legs a round, in rotating order: the window; the calls on this (the window's) thread; the calls
    // on a thread of their own while this one serves the window's events, as the window's worker does.
    const char* const kLegNames[] = {"window", "direct calls on the window's thread",
                                     "direct calls on a thread of their own"};
    std::printf("bulk import of %d full records, %d rounds\n", kRecords, rounds);
    std::printf("%6s %10s %14s %14s %10s %10s\n", "round", "window ms", "direct ms", "direct-thr ms",
                "overhead", "vs thr");
    std::vector<double> ms[3];
    for (int round = 1; round <= rounds; ++round) {
        std::optional<double> t[3];
        for (int step = 0; step < 3; ++step) {
            const int leg = (step + round) % 3;
            if (!token.setState(fresh)) {
                std::fprintf(stderr, "token state: %s\n", qPrintable(token.error()));
                return 1;
            }
            const auto before = Counts(token);
            if (leg == 0) {
                t[0] = WindowRun(w, path);
            } else if (leg == 1) {
                t[1] = DirectRun(w.Controller().Api(), reader, key, records);
            } else {
                std::atomic<bool> done{false};
                std::thread worker([&] {
                    t[2] = DirectRun(w.Controller().Api(), reader, key, records);
                    done = true;
                });
                ServeUntil([&] { return done.load(); }, 120000, 1);
                worker.join();
            }
            if (round == 1)
                std::printf("  commands sent by the %s: %s\n", kLegNames[leg],
                            qPrintable(Describe(Delta(before, Counts(token)))));
        }
        for (int leg = 0; leg < 3; ++leg) {
            if (!t[leg]) {
                std::fprintf(stderr, "round %d: the run of the %s failed\n", round, kLegNames[leg]);
                return 1;
            }
            ms[leg].push_back(*t[leg]);
        }
        std::printf("%6d %10.1f %14.1f %14.1f %9.1f%% %9.1f%%\n", round, *t[0], *t[1], *t[2],
                    100.0 * (*t[0] - *t[1]) / *t[1], 100.0 * (*t[0] - *t[2]) / *t[2]);
    }
    Stats st[3];
    for (int leg = 0; leg < 3; ++leg) {
        st[leg] = Summarise(ms[leg]);
        std::printf("%s: min %.1f  median %.1f  mean %.1f ms\n", kLegNames[leg], st[leg].min, st[leg].median,
                    st[leg].mean);
    }
    for (int leg = 1; leg < 3; ++leg)
        std::printf("overhead of the tool against the %s: median %.1f%%, min %.1f%%, mean %.1f%%\n",
                    kLegNames[leg], 100.0 * (st[0].median - st[leg].median) / st[leg].median,
                    100.0 * (st[0].min - st[leg].min) / st[leg].min,
                    100.0 * (st[0].mean - st[leg].mean) / st[leg].mean);
    return 0;
}
