#pragma once

#include "seed/SeedSource.h"
#include "seed/SeedSourceState.h"

#include <QString>
#include <memory>
#include <mutex>

namespace tarvik {

namespace provider {
class HostProcess;
}

// How long one GetSeed call may take before the provider counts as hanging.
inline constexpr int kDefaultProviderTimeoutMs = 5000;

struct SeedProviderOptions {
    int timeoutMs = kDefaultProviderTimeoutMs;
    // Readable when the call under way must stop (Ctrl+C on the production line); -1: none. A call that
    // begins when it is readable already is not stopped by it, only limited in time.
    int cancelFd = -1;
    // The helper executable; empty: tarvik-seed-provider-host beside the running executable.
    QString hostPath;
};

// TARVIK_PROVIDER_TIMEOUT_MS when it holds a positive number of milliseconds, else the default.
int ProviderTimeoutFromEnvironment();
// tarvik-seed-provider-host in the folder of the running executable, as the build and the package place it.
QString DefaultProviderHostPath();

// A seed-provider library as the serial-to-seed source. The library never runs inside the tool: a helper
// process of ours (tarvik-seed-provider-host) loads it and answers GetSeed calls, so a provider that
// crashes, hangs or ends its process fails that one call, with a message naming the library, and the next
// call gets a fresh helper. The library is loaded once more in each fresh helper.
class SeedProviderLibrary final : public ISerialSeedSource {
public:
    enum class Error { None, CannotLoad, NoGetSeed };

    // Starts a helper that loads the library from its full path and looks up GetSeed.
    static std::shared_ptr<const SeedProviderLibrary> Load(const QString& path, Error& error,
                                                           const SeedProviderOptions& options = {});
    // Ends the helper.
    ~SeedProviderLibrary() override;
    SeedProviderLibrary(const SeedProviderLibrary&) = delete;
    SeedProviderLibrary& operator=(const SeedProviderLibrary&) = delete;

    // Calls GetSeed with a capacity of kProviderSeedCapacity bytes. A non-zero status, or a length below 1
    // or above the capacity, is no seed; nothing beyond the capacity is read. A crash, an exit, a call that
    // outlasts the time limit or one stopped by the cancel descriptor is a failure, said in failure.
    bool SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const override;
    bool SeedOrFailure(const QByteArray& serial, std::vector<std::uint8_t>& seed,
                       QString& failure) const override;

private:
    SeedProviderLibrary(QString path, SeedProviderOptions options);
    // Starts a helper and reads its start-up report; the call mutex is held. On None the helper is ready.
    Error StartHost(QString& failure, int cancelFd) const;

    const QString path_;
    const QString fileName_;
    const SeedProviderOptions options_;
    // A provider is not promised to be reentrant, and the helper answers one call at a time: calls from
    // several threads take turns.
    mutable std::mutex callMutex_;
    const std::unique_ptr<provider::HostProcess> host_;
};

enum class SeedProviderLoad { Loaded, CannotLoad, NoGetSeed };

// Selects the provider as the seed source and loads the library into it, with the time limit of
// ProviderTimeoutFromEnvironment; calls stop early when cancelFd becomes readable. A library that cannot be
// loaded leaves a provider bound by an earlier load bound; one without GetSeed leaves none bound.
SeedProviderLoad LoadSeedProvider(const QString& path, SeedSourceState& state, int cancelFd = -1);

} // namespace tarvik
