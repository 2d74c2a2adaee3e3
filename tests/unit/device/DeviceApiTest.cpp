/*
 * Loads a library built for the tests that exports only three of the device entries, and checks
 * how DeviceLibrary and BindDeviceApi fill the DeviceApi function table. Exactly the exported
 * entries get bound. A failed load, a Release or binding with no library leaves every entry null,
 * and a later good load clears the error text. LoadDeviceLibrary's search order is covered as
 * well. The trace test enables the device logging category through filter rules and catches its
 * messages with a Qt message handler.
 */
#include "device/DeviceApi.h"

#include "device/LoadDeviceLibrary.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace tarvik {
namespace {

// The build supplies the library's path as a macro.
const std::string kPartialLibrary = TARVIK_PARTIAL_KORRIN_PATH;

// The entry-list macro expands the collector once for each entry name, so an entry added to the
// list is covered here without a change.
std::set<std::string> BoundNames(const DeviceApi& api) {
    std::set<std::string> names;
#define TARVIK_COLLECT_BOUND(name)                                                                           \
    if (api.name != nullptr)                                                                                 \
        names.insert(#name);
    TARVIK_FOR_EACH_DEVICE_ENTRY(TARVIK_COLLECT_BOUND)
#undef TARVIK_COLLECT_BOUND
    return names;
}

// The statuses and values come from the test library: the right key gives 0 and another gives
// 0xC003; profile 99 gives 0x3002 on the serial read; the seed-flag read returns 0x3001 and writes
// 1007.
TEST(DeviceLibrary, BindsExactlyTheExportedEntriesAndTheyAnswer) {
    DeviceLibrary library;
    ASSERT_TRUE(library.Load(kPartialLibrary)) << library.LastError();
    EXPECT_TRUE(library.IsLoaded());
    const DeviceApi& api = library.Api();

    EXPECT_EQ(BoundNames(api), (std::set<std::string>{"CardVerify", "CardReadSnAndTime", "CardGetSeedFlag"}));
    EXPECT_EQ(api.BoundCount(), 3);

    EXPECT_EQ(api.CardVerify("Partial Reader", "00112233445566778899AABBCCDDEEFF"), 0);
    EXPECT_EQ(api.CardVerify("Partial Reader", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), 0xC003);

    // The buffer sizes are passed by pointer along with the buffers.
    char serial[32] = {};
    char clock[64] = {};
    int32_t serialSize = 32;
    int32_t clockSize = 64;
    EXPECT_EQ(api.CardReadSnAndTime("Partial Reader", 1, serial, &serialSize, clock, &clockSize), 0);
    EXPECT_STREQ(serial, "PARTIAL-0042");
    EXPECT_STREQ(clock, "2030/01/02/03/04/05");
    EXPECT_EQ(api.CardReadSnAndTime("Partial Reader", 99, serial, &serialSize, clock, &clockSize), 0x3002);

    int32_t hasSeed = 0;
    EXPECT_EQ(api.CardGetSeedFlag("Partial Reader", 7, &hasSeed), 0x3001);
    EXPECT_EQ(hasSeed, 1007);
}

TEST(DeviceLibrary, MissingLibraryFailsWithAReasonAndBindsNothing) {
    DeviceLibrary library;
    EXPECT_FALSE(library.Load("/nonexistent/dir/libKorrin.so"));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_FALSE(library.LastError().empty());
    EXPECT_EQ(library.Api().BoundCount(), 0);
}

// A failed reload clears the table instead of keeping pointers into the library already loaded.
TEST(DeviceLibrary, FailedReloadLeavesNoPointerIntoTheOldLibrary) {
    DeviceLibrary library;
    ASSERT_TRUE(library.Load(kPartialLibrary));
    EXPECT_FALSE(library.Load("/nonexistent/dir/libKorrin.so"));
    EXPECT_TRUE(BoundNames(library.Api()).empty());

    // A later good load clears the old reason.
    ASSERT_TRUE(library.Load(kPartialLibrary));
    EXPECT_TRUE(library.LastError().empty());
    EXPECT_EQ(library.Api().BoundCount(), 3);
}

// A second Release is harmless and leaves the library unloaded.
TEST(DeviceLibrary, ReleaseNullsTheTableAndMayBeRepeated) {
    DeviceLibrary library;
    ASSERT_TRUE(library.Load(kPartialLibrary));
    library.Release();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(BoundNames(library.Api()).empty());
    library.Release();
    EXPECT_FALSE(library.IsLoaded());
}

// Binding with a null handle nulls every entry of a copied table.
TEST(DeviceApi, BindingWithoutALibraryClearsEveryEntry) {
    DeviceLibrary library;
    ASSERT_TRUE(library.Load(kPartialLibrary));
    DeviceApi api = library.Api();
    ASSERT_EQ(api.BoundCount(), 3);
    BindDeviceApi(nullptr, api);
    EXPECT_EQ(api.BoundCount(), 0);
}

// Both front ends bind the library this way: a bare name beside the executable wins over the loader's path,
// a name with a folder is taken as given, and a library found nowhere fails with the loader's reason.
TEST(LoadDeviceLibrary, TakesTheLibraryBesideTheExecutableFirstAndAPathAsGiven) {
    QTemporaryDir beside;
    ASSERT_TRUE(beside.isValid());
    // The copy takes the bare library name, so the first load finds it beside the given executable
    // folder.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kPartialLibrary), beside.filePath("libKorrin.so")));
    DeviceLibrary library;
    ASSERT_TRUE(LoadDeviceLibrary(library, beside.path())) << library.LastError();
    EXPECT_EQ(BoundNames(library.Api()),
              (std::set<std::string>{"CardVerify", "CardReadSnAndTime", "CardGetSeedFlag"}));

    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // The folder holds no library, so the explicit path given as the third argument is what loads.
    ASSERT_TRUE(LoadDeviceLibrary(library, empty.path(), QString::fromStdString(kPartialLibrary)))
        << library.LastError();
    EXPECT_EQ(library.Api().BoundCount(), 3);

    // A bare name found nowhere fails, leaves nothing loaded, and puts the name into the loader's
    // error text.
    EXPECT_FALSE(LoadDeviceLibrary(library, empty.path(), QStringLiteral("libTarvikNoSuchDevice.so")));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_NE(library.LastError().find("libTarvikNoSuchDevice.so"), std::string::npos) << library.LastError();
}

// The device trace, caught while a test runs: the messages of tarvik.device, with it enabled.
class DeviceTraceCatcher {
public:
    // Clears what an earlier catcher caught and keeps the previous handler so the destructor can
    // put it back.
    DeviceTraceCatcher() {
        lines().clear();
        previous_ = qInstallMessageHandler(&Catch);
    }
    ~DeviceTraceCatcher() {
        qInstallMessageHandler(previous_);
        // Empty rules restore the default, so the trace is off again for later tests.
        QLoggingCategory::setFilterRules(QString());
    }
    // A function-local static, because a plain message-handler function has no object to store
    // lines in.
    static QStringList& lines() {
        static QStringList caught;
        return caught;
    }

private:
    // Keeps only messages of the device category and passes nothing on to the previous handler.
    static void Catch(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (context.category != nullptr && std::string(context.category) == "tarvik.device")
            lines() << text;
    }
    QtMessageHandler previous_;
};

// A key and seed bytes chosen so the test can show that neither appears in any trace line.
constexpr const char* kTraceKey = "8899AABBCCDDEEFF0011223344556677";
const unsigned char kTraceSeed[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x42};

int32_t TraceBurnSeed(const char*, const char*, int32_t, const unsigned char*, int32_t) {
    return 0x3001;
}
int32_t TraceSetStandbyTime(const char*, const char*, int32_t) {
    return 0;
}
int32_t TraceDeleteSeed(const char*, int32_t) {
    return 2;
}
int32_t TraceVerify(const char*, const char*) {
    return 0xC004;
}

// Each call through the table is traced with its entry, reader, profile (only where the entry takes one,
// from the right argument) and status, never with a key or seed; with the trace off, nothing is said.
TEST(DeviceApi, CallsThroughTheTableAreTracedWithoutKeysOrSeedsOnlyWhenAskedFor) {
    // The fakes log nothing themselves, so any line caught comes from calling through the table.
    DeviceApi api;
    api.CardBurnSeed = &TraceBurnSeed;
    api.CardSetStandbyTime = &TraceSetStandbyTime;
    api.CardDeleteSeed = &TraceDeleteSeed;
    api.CardVerify = &TraceVerify;
    const char* reader = "Tarvik Token 00 01";
    const auto callAll = [&] {
        EXPECT_EQ(api.CardBurnSeed(reader, kTraceKey, 7, kTraceSeed, sizeof kTraceSeed), 0x3001);
        EXPECT_EQ(api.CardSetStandbyTime(reader, kTraceKey, 60), 0);
        EXPECT_EQ(api.CardDeleteSeed(reader, 12), 2);
        EXPECT_EQ(api.CardVerify(reader, kTraceKey), 0xC004);
    };
    DeviceTraceCatcher catcher;
    callAll();
    // No filter rule has enabled the category yet, so this first round must produce no lines.
    EXPECT_TRUE(DeviceTraceCatcher::lines().isEmpty()) << "the trace is off by default";

    QLoggingCategory::setFilterRules(QStringLiteral("tarvik.*=true"));
    callAll();
    const QStringList& lines = DeviceTraceCatcher::lines();
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    // A profile appears only for entries that take one, read from the right argument: the third
    // for CardBurnSeed and the second for CardDeleteSeed. The status is always eight hex digits.
    const char* expected[] = {
        "CardBurnSeed reader \"Tarvik Token 00 01\" profile 7: status 00003001 in ",
        "CardSetStandbyTime reader \"Tarvik Token 00 01\": status 00000000 in ",
        "CardDeleteSeed reader \"Tarvik Token 00 01\" profile 12: status 00000002 in ",
        "CardVerify reader \"Tarvik Token 00 01\": status 0000C004 in ",
    };
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].startsWith(QLatin1String(expected[i]))) << lines[i].toStdString();
        // A duration comes between the prefix and the " ms" ending; its value varies, so only the
        // two ends are compared.
        EXPECT_TRUE(lines[i].endsWith(QLatin1String(" ms"))) << lines[i].toStdString();
        EXPECT_FALSE(lines[i].contains(QLatin1String(kTraceKey), Qt::CaseInsensitive))
            << lines[i].toStdString();
        // The seed is matched by its hex text, ignoring case, so neither uppercase nor lowercase
        // hex may leak.
        EXPECT_FALSE(lines[i].contains(QLatin1String("DEADBEEF"), Qt::CaseInsensitive))
            << lines[i].toStdString();
    }
}

} // namespace
} // namespace tarvik
