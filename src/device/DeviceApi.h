#pragma once

#include "device/DeviceEntry.h"
#include "device/KorrinApi.h"

#include <string>

namespace tarvik {

// The table of the device library's entry points. An entry the library does not export stays null and is
// never called. Calls through the table are traced (DeviceEntry).
struct DeviceApi {
    // The argument is an entry's name, pasted into a declaration; it is never an expression.
    // NOLINTNEXTLINE(bugprone-macro-parentheses)
#define TARVIK_DECLARE_ENTRY(name) DeviceEntry<PFN_##name> name{#name, ProfileArgumentOf(#name)};
    TARVIK_FOR_EACH_DEVICE_ENTRY(TARVIK_DECLARE_ENTRY)
#undef TARVIK_DECLARE_ENTRY

    int BoundCount() const;

    // Whether the PC/SC service the library talks through still answers: after a failed call it tells a
    // lost service from a token pulled out. Not an entry of the library; null (a stand-in table) answers.
    bool (*serviceAnswers)() = nullptr;
};

// Looks every entry up by name in a handle from dlopen; entries the library lacks become null.
void BindDeviceApi(void* libraryHandle, DeviceApi& api);

// Owns the loaded device library. The table stays valid until Release (or destruction); whoever releases it
// must first stop every thread that may still call an entry.
class DeviceLibrary {
public:
    // The maker's library's name; LoadDeviceLibrary looks for it beside the executable first.
    static constexpr const char* kDefaultName = "libKorrin.so";

    DeviceLibrary() = default;
    ~DeviceLibrary();
    DeviceLibrary(const DeviceLibrary&) = delete;
    DeviceLibrary& operator=(const DeviceLibrary&) = delete;

    // Clears the table, loads the library and binds it. False when the library could not be loaded.
    bool Load(const std::string& name = kDefaultName);
    void Release();
    bool IsLoaded() const { return handle_ != nullptr; }
    const DeviceApi& Api() const { return api_; }
    // The loader's explanation of the last failed Load, for diagnostics.
    const std::string& LastError() const { return lastError_; }

private:
    void* handle_ = nullptr;
    DeviceApi api_;
    std::string lastError_;
};

} // namespace tarvik
