// "provision profile" on the real main window against a virtual token in reader 0 of the test bed: the time
// from the click on the button to the log row it adds; and, alternating with each click so both see the same
// load (the window's pollers run throughout), the same five device calls made directly through libKorrin.so
// from this process. The difference is the tool's own share. Run through bench/provision/run.sh, which starts
// the test bed.
//
//   tarvik_provision_bench [RUNS]     default 50 runs of each, after 5 unmeasured ones
#include "FakePrompts.h"
#include "Testbed.h"
#include "app/SeldruneDlg.h"
#include "device/KorrinApi.h"
#include "gui/ControlIds.h"
#include "settings/SettingsFile.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <vector>

using namespace tarvik;
namespace tb = tarvik::testbed;

namespace {

using Clock = std::chrono::steady_clock;
// Runs below this count are made but not recorded, so start-up costs stay out of the figures.
constexpr int kWarmUp = 5;
// Profile index used both in the window's profile box and in every direct call.
constexpr int kProfile = 7;
// Typed into the window's seed box; the direct run burns its own fixed 20-byte value instead.
const QString kSeedText = QStringLiteral("JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP");

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Middle of a sorted copy, or the mean of the two middle values for even n: with 50 samples,
// (v[24]+v[25])/2. The vector must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

void Report(const char* what, const std::vector<double>& v) {
    std::printf("%-46s n=%-4zu median %8.3f ms   min %8.3f ms   max %8.3f ms\n", what, v.size(), Median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

// Runs the event loop in slices of at most 5 ms until pred holds, so the window's timers, pollers
// and slots run meanwhile; false once more than timeoutMs has passed. pred is tested before the
// clock, so it still wins if it turns true at the last moment.
bool ServeUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Prints the reason and returns main's exit code 1.
int Fail(const char* why) {
    std::fprintf(stderr, "tarvik_provision_bench: %s\n", why);
    return 1;
}

// One entry per recorded run in each vector, in run order; total spans the first call's start to
// the last call's end.
struct DirectTimes {
    std::vector<double> verify, readSeedInfo, config, getSeedFlag, burnSeed, total;
};

// The five calls of a provisioning run straight to the library, with the arguments the window passes.
class DirectCalls {
public:
    // Loads libKorrin.so from the executable's folder, with RTLD_LOCAL so its symbols are not made
    // global; true only when all five functions are found.
    bool Load(QString& error) {
        const QByteArray path =
            (QCoreApplication::applicationDirPath() + QStringLiteral("/libKorrin.so")).toLocal8Bit();
        void* lib = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            error = QString::fromLocal8Bit(dlerror());
            return false;
        }
        verify_ = reinterpret_cast<PFN_CardVerify>(dlsym(lib, "CardVerify"));
        readSeedInfo_ = reinterpret_cast<PFN_CardReadSeedInfo>(dlsym(lib, "CardReadSeedInfo"));
        config_ = reinterpret_cast<PFN_CardConfig>(dlsym(lib, "CardConfig"));
        getSeedFlag_ = reinterpret_cast<PFN_CardGetSeedFlag>(dlsym(lib, "CardGetSeedFlag"));
        burnSeed_ = reinterpret_cast<PFN_CardBurnSeed>(dlsym(lib, "CardBurnSeed"));
        return verify_ && readSeedInfo_ && config_ && getSeedFlag_ && burnSeed_;
    }
    // One run; its times are added to t when record is set. False when a call failed.
    bool Run(DirectTimes& t, bool record) const {
        // Reader 0 and the test bed's default key, the same ones Measure gives the window.
        const char* reader = tb::readerName(0);
        const QByteArray key = tb::defaultKeyHex().toLatin1();
        // The same fixed 20-byte seed on every run.
        const QByteArray seed = QByteArray::fromHex("48656C6C6F21DEADBEEF48656C6C6F21DEADBEEF");
        // Current UTC time as yyyy/MM/dd/HH/mm/ss, passed to CardConfig.
        const QByteArray now =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy/MM/dd/HH/mm/ss")).toLatin1();
        char algorithm[16] = "SHA256";
        int32_t clearSeed = 0, autoEnter = 0, reserve = 0, hasSeed = 0;
        const auto a = Clock::now();
        // Return codes are ORed together, so all five calls are made and timed even after one
        // fails, and a failure shows only at the end without saying which call.
        int32_t rc = verify_(reader, key.constData());
        const auto b = Clock::now();
        // The reserve value read here is passed back into CardConfig.
        rc |= readSeedInfo_(reader, kProfile, &clearSeed, &autoEnter, &reserve);
        const auto c = Clock::now();
        // SHA256, 60, 8 and Mail correspond to the algorithm, time step, length and title Measure
        // selects in the window.
        rc |= config_(reader, key.constData(), kProfile, algorithm, 60, 8, 0, now.constData(), "Mail", 1,
                      reserve);
        const auto d = Clock::now();
        rc |= getSeedFlag_(reader, kProfile, &hasSeed);
        const auto e = Clock::now();
        rc |= burnSeed_(reader, key.constData(), kProfile,
                        reinterpret_cast<const unsigned char*>(seed.constData()),
                        static_cast<int32_t>(seed.size()));
        const auto f = Clock::now();
        // A failed run records nothing, even when record is set.
        if (rc != 0)
            return false;
        if (record) {
            t.verify.push_back(Ms(b - a));
            t.readSeedInfo.push_back(Ms(c - b));
            t.config.push_back(Ms(d - c));
            t.getSeedFlag.push_back(Ms(e - d));
            t.burnSeed.push_back(Ms(f - e));
            t.total.push_back(Ms(f - a));
        }
        return true;
    }

private:
    // Null until Load succeeds; Run may only be called after Load returned true.
    PFN_CardVerify verify_ = nullptr;
    PFN_CardReadSeedInfo readSeedInfo_ = nullptr;
    PFN_CardConfig config_ = nullptr;
    PFN_CardGetSeedFlag getSeedFlag_ = nullptr;
    PFN_CardBurnSeed burnSeed_ = nullptr;
};

// Lets the pollers have their turn between runs, as between an operator's clicks.
void Pause() {
    // A nested loop that quits after 20 ms, handling the window's events meanwhile.
    QEventLoop pause;
    QTimer::singleShot(20, &pause, &QEventLoop::quit);
    pause.exec();
}

// Click to row on the window, each run followed by a direct run.
bool Measure(int runs, std::vector<double>& clickToRow, DirectTimes& direct, QString& error) {
    DirectCalls calls;
    if (!calls.Load(error))
        return false;
    QTemporaryDir dir;
    // A new settings file in a temporary folder, deleted when dir goes out of scope at the end of
    // Measure.
    if (!dir.isValid() || CreateSettingsFile(SettingsFilePath(dir.path())) != 1) {
        error = QStringLiteral("cannot create a settings file");
        return false;
    }
    test::FakePrompts prompts; // the overwrite question from the second run on: answered OK at once
    SeldruneEnvironment env;
    // The window loads the same libKorrin.so as the direct calls.
    env.deviceLibraryName = QCoreApplication::applicationDirPath() + QStringLiteral("/libKorrin.so");
    env.settingsDir = dir.path();
    env.logFilePath = dir.filePath(QStringLiteral("Tarvik-Log.txt"));
    env.prompts = &prompts;
    CSeldruneDlg dlg(env);
    dlg.OnInitDialog();
    // Checked after OnInitDialog; without the library no click could succeed.
    if (!dlg.Controller().IsDeviceLibraryLoaded()) {
        error = QStringLiteral("the device library did not load");
        return false;
    }
    dlg.show();
    // The window gets the same default key that DirectCalls passes.
    dlg.Controller().Key().Set(tb::defaultKeyHex());
    const QString reader = QString::fromLatin1(tb::readerName(0));
    // Waits up to 10 s for the window's reader list to show reader 0.
    if (!ServeUntil([&] { return FindControl<QComboBox>(&dlg, IDC_READER)->findText(reader) >= 0; }, 10000)) {
        error = QStringLiteral("the reader list never showed reader 0");
        return false;
    }
    FindControl<QComboBox>(&dlg, IDC_READER)
        ->setCurrentIndex(FindControl<QComboBox>(&dlg, IDC_READER)->findText(reader));
    FindControl<QPushButton>(&dlg, IDC_CONNECT)->click();
    // Connect counts as done once the serial number label is filled.
    if (!ServeUntil([&] { return !FindControl<QLabel>(&dlg, IDC_SERIAL_NUMBER)->text().isEmpty(); }, 10000)) {
        error = QStringLiteral("connect did not show the serial number");
        return false;
    }
    // Profile kProfile, 60 s, SHA256, 8 digits and title Mail: the settings the direct run passes
    // to CardConfig.
    FindControl<QComboBox>(&dlg, IDC_PROFILE)->setCurrentIndex(kProfile);
    FindControl<QComboBox>(&dlg, IDC_TIME_STEP)->setCurrentIndex(1);  // 60s
    FindControl<QComboBox>(&dlg, IDC_ALGORITHM)->setCurrentIndex(1);  // SHA256
    FindControl<QComboBox>(&dlg, IDC_OTP_LENGTH)->setCurrentIndex(2); // 8
    FindControl<QLineEdit>(&dlg, IDC_SEED)->setText(kSeedText);
    FindControl<QLineEdit>(&dlg, IDC_TITLE)->setText(QStringLiteral("Mail"));
    // Drops prompts from set-up so a failure message below lists only those from the runs.
    prompts.messages.clear();

    // Stamped by rowsInserted when the row is added, more exact than the end of ServeUntil, which
    // polls in slices of up to 5 ms.
    Clock::time_point rowAt;
    QObject::connect(FindControl<QTableWidget>(&dlg, IDC_LOG_LIST)->model(),
                     &QAbstractItemModel::rowsInserted, [&rowAt] { rowAt = Clock::now(); });
    QPushButton* provision = FindControl<QPushButton>(&dlg, IDC_PROVISION);
    for (int i = 0; i < kWarmUp + runs; ++i) {
        const bool record = i >= kWarmUp;
        // Row count before the click; the run ends when exactly one row has been added.
        const int rows = FindControl<QTableWidget>(&dlg, IDC_LOG_LIST)->rowCount();
        const auto clicked = Clock::now();
        provision->click();
        if (!ServeUntil([&] { return FindControl<QTableWidget>(&dlg, IDC_LOG_LIST)->rowCount() == rows + 1; },
                        10000)) {
            error = QStringLiteral("no log row after a click");
            return false;
        }
        // The result is read from row 0, column 1; any other text ends the measurement, reporting
        // the prompts' texts.
        if (FindControl<QTableWidget>(&dlg, IDC_LOG_LIST)->item(0, 1)->text() !=
            QStringLiteral("7-Successful operation")) {
            error = QStringLiteral("a run failed: ") + prompts.Texts().join(QLatin1Char('|'));
            return false;
        }
        // This push and the direct run's push happen in the same iteration under the same record
        // flag, so index i pairs a click with the direct run right after it.
        if (record)
            clickToRow.push_back(Ms(rowAt - clicked));
        // Pauses before and after the direct run let the pollers run, so neither measurement
        // starts right behind the other.
        Pause();
        if (!calls.Run(direct, record)) {
            error = QStringLiteral("a direct call failed");
            return false;
        }
        Pause();
    }
    dlg.close();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // At least one run; a zero or unparsable argument gives 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    // Checked first so running outside run.sh fails with a clear message.
    if (qEnvironmentVariableIsEmpty("PCSCLITE_CSOCK_NAME"))
        return Fail("PCSCLITE_CSOCK_NAME is not set: run through bench/provision/run.sh");

    tb::TokenState state;
    state.serial = QStringLiteral("TVK-BENCH-PROV");
    // The virtual token in reader 0 lives for the whole of main, so it outlasts Measure.
    tb::VirtualToken token(0, state);
    if (!token.ok())
        return Fail(qPrintable(QStringLiteral("no virtual token: ") + token.error()));

    std::vector<double> clickToRow;
    DirectTimes direct;
    QString error;
    if (!Measure(runs, clickToRow, direct, error))
        return Fail(qPrintable(error));
    std::vector<double> differences;
    // Paired per run: a click's time minus the total of the direct run made right after it.
    for (size_t i = 0; i < clickToRow.size(); ++i)
        differences.push_back(clickToRow[i] - direct.total[i]);

    std::printf("\"provision profile\", profile %d, SHA256 / 60 s / 8 digits, title, 20-byte seed\n",
                kProfile);
    Report("window: click -> log row", clickToRow);
    Report("direct: CardVerify", direct.verify);
    Report("direct: CardReadSeedInfo", direct.readSeedInfo);
    Report("direct: CardConfig", direct.config);
    Report("direct: CardGetSeedFlag", direct.getSeedFlag);
    Report("direct: CardBurnSeed", direct.burnSeed);
    Report("direct: the five calls in one run", direct.total);
    // Sum of the per-call medians, printed beside the median of whole runs; the two can differ
    // since medians do not add.
    const double sumOfMedians = Median(direct.verify) + Median(direct.readSeedInfo) + Median(direct.config) +
                                Median(direct.getSeedFlag) + Median(direct.burnSeed);
    std::printf("%-46s %8.3f ms\n", "direct: sum of the five medians", sumOfMedians);
    // Two estimates of the tool's share: the difference of the medians, and below, the median of
    // the per-run differences, which pairs runs made under the same load.
    std::printf("%-46s %8.3f ms\n", "tool's share: median window - median direct",
                Median(clickToRow) - Median(direct.total));
    std::printf("%-46s %8.3f ms\n", "tool's share: median of the paired differences", Median(differences));
    return 0;
}
