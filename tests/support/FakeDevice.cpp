#include "FakeDevice.h"

#include <QByteArray>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace tarvik::test {

namespace {

std::atomic<FakeDevice*> g_active{nullptr};

std::string Text(const char* s) {
    return s == nullptr ? std::string("<null>") : std::string(s);
}
std::string Hex(const unsigned char* bytes, int32_t length) {
    if (bytes == nullptr)
        return "<null>";
    if (length <= 0)
        return "";
    return QByteArray(reinterpret_cast<const char*>(bytes), length).toHex().toUpper().toStdString();
}
std::string Num(int32_t v) {
    return std::to_string(v);
}
int32_t Rec(const char* entry, std::vector<std::string> args) {
    return FakeDevice::Active().Record(entry, std::move(args));
}

extern "C" {
int32_t FakeCardInitKey(const char* reader) {
    return Rec("CardInitKey", {Text(reader)});
}
int32_t FakeCardReadSnAndTime(const char* reader, int32_t profile, char* serial, int32_t* serialSize,
                              char* clock, int32_t* clockSize) {
    FakeDevice& d = FakeDevice::Active();
    const int32_t status = Rec("CardReadSnAndTime", {Text(reader), Num(profile)});
    if (status == 0) {
        std::lock_guard lock(d.mutex);
        std::strncpy(serial, d.serial.c_str(), static_cast<size_t>(*serialSize));
        std::strncpy(clock, d.clock.c_str(), static_cast<size_t>(*clockSize));
    }
    return status;
}
int32_t FakeCardVerify(const char* reader, const char* key) {
    return Rec("CardVerify", {Text(reader), Text(key)});
}
int32_t FakeCardSetTime(const char* reader, const char* key, const char* timeText) {
    return Rec("CardSetTime", {Text(reader), Text(key), Text(timeText)});
}
int32_t FakeCardBurnSeed(const char* reader, const char* key, int32_t profile, const unsigned char* seed,
                         int32_t seedLength) {
    return Rec("CardBurnSeed",
               {Text(reader), Text(key), Num(profile), Hex(seed, seedLength), Num(seedLength)});
}
int32_t FakeCardSeal(const char* reader, const char* key) {
    return Rec("CardSeal", {Text(reader), Text(key)});
}
int32_t FakeCardConfig(const char* reader, const char* key, int32_t profile, const char* algorithm,
                       int32_t timeStep, int32_t otpLength, int32_t clearSeed, const char* timeText,
                       const char* title, int32_t autoEnter, int32_t reserve) {
    return Rec("CardConfig",
               {Text(reader), Text(key), Num(profile), Text(algorithm), Num(timeStep), Num(otpLength),
                Num(clearSeed), Text(timeText), Text(title), Num(autoEnter), Num(reserve)});
}
int32_t FakeCardChangeKey(const char* reader, const char* currentKey, const char* newKey) {
    return Rec("CardChangeKey", {Text(reader), Text(currentKey), Text(newKey)});
}
int32_t FakeCardChgPrompt(const char* reader, const char* key, int32_t profile, const char* title,
                          int32_t titleLength) {
    return Rec("CardChgPrompt", {Text(reader), Text(key), Num(profile), Text(title), Num(titleLength)});
}
int32_t FakeCardSetStandbyTime(const char* reader, const char* key, int32_t seconds) {
    return Rec("CardSetStandbyTime", {Text(reader), Text(key), Num(seconds)});
}
int32_t FakeCardDisablePIN(const char* reader, const char* key) {
    return Rec("CardDisablePIN", {Text(reader), Text(key)});
}
int32_t FakeCardSetPIN(const char* reader, const char* key, const char* pin) {
    return Rec("CardSetPIN", {Text(reader), Text(key), Text(pin)});
}
int32_t FakeCardReadOTP(const char* reader, const char* key, int32_t profile, char* otp) {
    FakeDevice& d = FakeDevice::Active();
    const int32_t status = Rec("CardReadOTP", {Text(reader), Text(key), Num(profile)});
    if (status == 0) {
        std::lock_guard lock(d.mutex);
        std::strncpy(otp, d.otp.c_str(), 15);
    }
    return status;
}
int32_t FakeCardDeleteSeed(const char* reader, int32_t profile) {
    return Rec("CardDeleteSeed", {Text(reader), Num(profile)});
}
int32_t FakeCardReadSeedInfo(const char* reader, int32_t profile, int32_t* clearSeed, int32_t* autoEnter,
                             int32_t* reserve) {
    FakeDevice& d = FakeDevice::Active();
    const int32_t status =
        Rec("CardReadSeedInfo", {Text(reader), Num(profile), autoEnter == nullptr ? "<null>" : "ptr"});
    if (status == 0) {
        std::lock_guard lock(d.mutex);
        *clearSeed = d.clearSeed;
        if (autoEnter != nullptr)
            *autoEnter = d.autoEnter;
        *reserve = d.reserve;
    }
    return status;
}
int32_t FakeCardSetkeypad(const char* reader, const char* key, int32_t keypadOn) {
    return Rec("CardSetkeypad", {Text(reader), Text(key), Num(keypadOn)});
}
int32_t FakeCardGetSeedFlag(const char* reader, int32_t profile, int32_t* hasSeed) {
    FakeDevice& d = FakeDevice::Active();
    const int32_t status = Rec("CardGetSeedFlag", {Text(reader), Num(profile)});
    if (status == 0) {
        std::lock_guard lock(d.mutex);
        *hasSeed = d.hasSeed;
    }
    return status;
}
} // extern "C"

} // namespace

FakeDevice::FakeDevice() {
#define TARVIK_BIND_FAKE(name) api_.name = &Fake##name;
    TARVIK_FOR_EACH_DEVICE_ENTRY(TARVIK_BIND_FAKE)
#undef TARVIK_BIND_FAKE
    g_active = this;
}

FakeDevice::~FakeDevice() {
    FakeDevice* self = this;
    g_active.compare_exchange_strong(self, nullptr);
}

FakeDevice& FakeDevice::Active() {
    FakeDevice* d = g_active.load();
    if (d == nullptr)
        throw std::logic_error("no FakeDevice alive");
    return *d;
}

void FakeDevice::Unbind(const std::string& entry) {
#define TARVIK_UNBIND_FAKE(name)                                                                             \
    if (entry == #name)                                                                                      \
        api_.name = nullptr;
    TARVIK_FOR_EACH_DEVICE_ENTRY(TARVIK_UNBIND_FAKE)
#undef TARVIK_UNBIND_FAKE
}

void FakeDevice::SetStatus(const std::string& entry, int32_t status) {
    std::lock_guard lock(mutex);
    statuses_[entry] = status;
}

void FakeDevice::SetStatusOnce(const std::string& entry, int32_t status) {
    std::lock_guard lock(mutex);
    onceStatuses_[entry].push_back(status);
}

int32_t FakeDevice::Record(const std::string& entry, std::vector<std::string> args) {
    std::lock_guard lock(mutex);
    calls_.push_back({entry, std::move(args)});
    auto once = onceStatuses_.find(entry);
    if (once != onceStatuses_.end() && !once->second.empty()) {
        const int32_t status = once->second.front();
        once->second.erase(once->second.begin());
        return status;
    }
    const auto it = statuses_.find(entry);
    return it == statuses_.end() ? 0 : it->second;
}

std::vector<FakeDevice::Call> FakeDevice::Calls() const {
    std::lock_guard lock(mutex);
    return calls_;
}

std::vector<std::string> FakeDevice::Entries() const {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const Call& c : calls_)
        out.push_back(c.entry);
    return out;
}

std::vector<FakeDevice::Call> FakeDevice::CallsOf(const std::string& entry) const {
    std::lock_guard lock(mutex);
    std::vector<Call> out;
    for (const Call& c : calls_)
        if (c.entry == entry)
            out.push_back(c);
    return out;
}

void FakeDevice::ClearCalls() {
    std::lock_guard lock(mutex);
    calls_.clear();
}

} // namespace tarvik::test
