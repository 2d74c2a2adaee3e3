// pcsc-lite's client library crashes when one thread connects or disconnects while another calls on a card
// of its own context; the device library does both for every call. Here many threads read the test bed's
// tokens through the device library at once, as the production line's workers do on every reader.
#include "Testbed.h"
#include "device/DeviceApi.h"
#include "device/DeviceInfo.h"
#include "device/DeviceStatus.h"

#include <PCSC/winscard.h>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace tarvik;
namespace tb = tarvik::testbed;

namespace {

TEST(PcscClientGuardTestbed, TheDeviceLibraryFindsThisProcesssPcscEntries) {
    DeviceLibrary library;
    ASSERT_TRUE(library.Load((qEnvironmentVariable("TARVIK_BIN_DIR") + "/libKorrin.so").toStdString()))
        << library.LastError();
    // What a library loaded later binds to is what the process's global scope resolves.
    for (const char* name :
         {"SCardEstablishContext", "SCardReleaseContext", "SCardConnect", "SCardDisconnect"}) {
        void* entry = dlsym(RTLD_DEFAULT, name);
        Dl_info where{};
        ASSERT_NE(entry, nullptr) << name;
        ASSERT_NE(dladdr(entry, &where), 0) << name;
        EXPECT_EQ(std::string(where.dli_fname).find("libpcsclite"), std::string::npos)
            << name << " resolves to " << where.dli_fname;
    }
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "SCardConnect"), reinterpret_cast<void*>(&::SCardConnect));
}

TEST(PcscClientGuardTestbed, ManyThreadsReadingBothReadersThroughTheDeviceLibraryAllGetTheirAnswers) {
    DeviceLibrary library;
    ASSERT_TRUE(library.Load((qEnvironmentVariable("TARVIK_BIN_DIR") + "/libKorrin.so").toStdString()))
        << library.LastError();
    const DeviceApi& api = library.Api();
    tb::TokenState a;
    a.serial = QStringLiteral("TVK-GUARD-A");
    tb::TokenState b;
    b.serial = QStringLiteral("TVK-GUARD-B");
    tb::VirtualToken tokenA(0, a);
    tb::VirtualToken tokenB(1, b);
    ASSERT_TRUE(tokenA.ok() && tokenB.ok()) << tokenA.error().toStdString() << tokenB.error().toStdString();

    // Without the guard, pcsc-lite 1.9.9 crashed in 3 of 5 runs of this test.
    constexpr int kThreads = 16;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    std::atomic<int> reads{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const int slot = i % 2;
            const QString expected = slot == 0 ? a.serial : b.serial;
            while (std::chrono::steady_clock::now() < until) {
                const DeviceInfo info =
                    ReadDeviceInfoFromToken(api, QString::fromLatin1(tb::readerName(slot)), 1);
                if (info.status != STATUS_OK || info.serialNumber != expected)
                    ++wrong;
                ++reads;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_GT(reads.load(), kThreads * 10);
    EXPECT_EQ(wrong.load(), 0) << "of " << reads.load() << " reads";
}

} // namespace
