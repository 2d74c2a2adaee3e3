#include "seed/SeedProvider.h"

#include "seed/Base32.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <dlfcn.h>

namespace tarvik {

std::shared_ptr<const SeedProviderLibrary> SeedProviderLibrary::Load(const QString& path, Error& error) {
    if (path.isEmpty()) {
        error = Error::CannotLoad;
        return nullptr;
    }
    // A bare name would send dlopen searching the library path; the operator chose this very file.
    const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = Error::CannotLoad;
        return nullptr;
    }
    auto getSeed = reinterpret_cast<GetSeedFunction>(dlsym(handle, "GetSeed"));
    if (getSeed == nullptr) {
        error = Error::NoGetSeed;
        return nullptr;
    }
    error = Error::None;
    return std::shared_ptr<const SeedProviderLibrary>(new SeedProviderLibrary(getSeed));
}

// The library itself stays loaded for the life of the process: code of an outside library may have left
// threads or handlers behind that unloading would pull from under them.
SeedProviderLibrary::~SeedProviderLibrary() = default;

bool SeedProviderLibrary::SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const {
    // The seed write's buffer; the provider is told only kProviderSeedCapacity of it, so one that overruns
    // its capacity a little still writes into memory of ours that nothing else uses.
    std::array<std::uint8_t, kSeedWriteBufferSize> buffer{};
    std::int32_t length = kProviderSeedCapacity;
    std::int32_t status = 0;
    {
        std::lock_guard lock(callMutex_);
        // QByteArray keeps a NUL after its bytes.
        status =
            getSeed_(serial.constData(), static_cast<std::int32_t>(serial.size()), buffer.data(), &length);
    }
    if (status != 0 || length < 1 || length > kProviderSeedCapacity)
        return false;
    seed.assign(buffer.begin(), buffer.begin() + length);
    return true;
}

SeedProviderLoad LoadSeedProvider(const QString& path, SeedSourceState& state) {
    SeedProviderLibrary::Error error = SeedProviderLibrary::Error::None;
    std::shared_ptr<const SeedProviderLibrary> library = SeedProviderLibrary::Load(path, error);
    switch (error) {
    case SeedProviderLibrary::Error::None:
        state.Bind(SEED_SOURCE_PLUGIN, std::move(library));
        return SeedProviderLoad::Loaded;
    case SeedProviderLibrary::Error::NoGetSeed:
        state.Bind(SEED_SOURCE_PLUGIN, nullptr);
        return SeedProviderLoad::NoGetSeed;
    case SeedProviderLibrary::Error::CannotLoad:
        break;
    }
    state.SelectKind(SEED_SOURCE_PLUGIN);
    return SeedProviderLoad::CannotLoad;
}

} // namespace tarvik
