/*
 * Loads the device library with dlopen, fills the DeviceApi table by looking each entry up by
 * name, and releases both together. Load calls Release first, so a second Load drops the old table
 * and handle before trying again. A failed Load leaves the table empty and the reason in
 * lastError_.
 */
#include "device/DeviceApi.h"

#include "device/DeviceLog.h"
#include "device/PcscClientGuard.h"
#include "device/PcscService.h"

#include <dlfcn.h>

namespace tarvik {

int DeviceApi::BoundCount() const {
    // Counts non-null entries over the same entry list that declares the table, so the result is
    // 17 when the library exports every entry.
    int n = 0;
#define TARVIK_COUNT_ENTRY(name) n += ((name) != nullptr) ? 1 : 0;
    TARVIK_FOR_EACH_DEVICE_ENTRY(TARVIK_COUNT_ENTRY)
#undef TARVIK_COUNT_ENTRY
    return n;
}

void BindDeviceApi(void* libraryHandle, DeviceApi& api) {
    // Reset first, so a null handle or a name dlsym cannot find leaves a null entry rather than a
    // pointer from a previous library.
    api = DeviceApi{};
    if (libraryHandle == nullptr)
        return;
        // dlsym hands back an object pointer; POSIX guarantees it converts to a function pointer.
#define TARVIK_BIND_ENTRY(name) api.name = reinterpret_cast<PFN_##name>(dlsym(libraryHandle, #name));
    TARVIK_FOR_EACH_DEVICE_ENTRY(TARVIK_BIND_ENTRY)
#undef TARVIK_BIND_ENTRY
    api.serviceAnswers = PcscServiceAnswers;
}

DeviceLibrary::~DeviceLibrary() {
    Release();
}

bool DeviceLibrary::Load(const std::string& name) {
    Release();
    // If the PC/SC client guard cannot be installed, no library is opened.
    if (!InstallPcscClientGuard()) {
        lastError_ = "the PC/SC client library lacks an entry";
        return false;
    }
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // dlerror may return null, so a fixed text is used in that case.
        const char* why = dlerror();
        lastError_ = why != nullptr ? why : "unknown error";
        qCDebug(lcDevice).noquote() << "cannot load" << QString::fromStdString(name) << "-"
                                    << QString::fromStdString(lastError_);
        return false;
    }
    lastError_.clear();
    BindDeviceApi(handle_, api_);
    qCDebug(lcDevice).noquote() << "loaded" << QString::fromStdString(name) << "with" << api_.BoundCount()
                                << "entries bound";
    return true;
}

void DeviceLibrary::Release() {
    // The table is cleared before dlclose, so no entry keeps pointing into code that is unmapped.
    api_ = DeviceApi{};
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

} // namespace tarvik
