#include "device/PcscClientGuard.h"

#include <PCSC/winscard.h>
#include <dlfcn.h>
#include <mutex>

namespace tarvik {

namespace {

std::mutex& ListChanges() {
    static std::mutex changes;
    return changes;
}

struct Library {
    decltype(&::SCardEstablishContext) establishContext = nullptr;
    decltype(&::SCardReleaseContext) releaseContext = nullptr;
    decltype(&::SCardConnect) connect = nullptr;
    decltype(&::SCardDisconnect) disconnect = nullptr;
};

template <typename F> void Find(F& entry, void* where, const char* name) {
    // dlsym hands back an object pointer; POSIX guarantees it converts to a function pointer.
    entry = reinterpret_cast<F>(dlsym(where, name));
}

void Bind(Library& l, void* where) {
    Find(l.establishContext, where, "SCardEstablishContext");
    Find(l.releaseContext, where, "SCardReleaseContext");
    Find(l.connect, where, "SCardConnect");
    Find(l.disconnect, where, "SCardDisconnect");
}

bool Complete(const Library& l) {
    return l.establishContext && l.releaseContext && l.connect && l.disconnect;
}

const Library& Real() {
    static const Library library = [] {
        Library l;
        Bind(l, RTLD_NEXT);
        // A program that calls no other PC/SC entry itself is linked without pcsc-lite (--as-needed), and
        // then only the device library brings it in, later: load it here. It stays loaded for the process.
        if (!Complete(l)) {
            if (void* pcsclite = dlopen("libpcsclite.so.1", RTLD_NOW | RTLD_LOCAL))
                Bind(l, pcsclite);
        }
        return l;
    }();
    return library;
}

// One list change at a time. An entry the library lacks fails as the library would, which cannot happen while
// it is linked in.
template <typename Entry, typename... Args> LONG OneAtATime(Entry entry, Args... args) {
    if (entry == nullptr)
        return SCARD_F_INTERNAL_ERROR;
    const std::lock_guard<std::mutex> one(ListChanges());
    return entry(args...);
}

} // namespace

bool InstallPcscClientGuard() {
    ListChanges();
    return Complete(Real());
}

} // namespace tarvik

extern "C" {

LONG SCardEstablishContext(DWORD scope, LPCVOID reserved1, LPCVOID reserved2, LPSCARDCONTEXT context) {
    return tarvik::OneAtATime(tarvik::Real().establishContext, scope, reserved1, reserved2, context);
}

LONG SCardReleaseContext(SCARDCONTEXT context) {
    return tarvik::OneAtATime(tarvik::Real().releaseContext, context);
}

LONG SCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD shareMode, DWORD preferredProtocols,
                  LPSCARDHANDLE card, LPDWORD activeProtocol) {
    return tarvik::OneAtATime(tarvik::Real().connect, context, reader, shareMode, preferredProtocols, card,
                              activeProtocol);
}

LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
    return tarvik::OneAtATime(tarvik::Real().disconnect, card, disposition);
}

} // extern "C"
