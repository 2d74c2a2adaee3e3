#include "seed/SeedProvider.h"

#include "seed/Base32.h"
#include "seed/SeedLog.h"
#include "seed/provider/HostProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <system_error>

namespace tarvik {

static_assert(provider::kGetSeedCapacity == kProviderSeedCapacity);
static_assert(provider::kGetSeedBufferSize == kSeedWriteBufferSize);

namespace {

using provider::HostProcess;

// Loading runs the library's start-up code and, under the sanitizers, a slow process start: it gets at
// least this long, whatever the call's limit.
constexpr int kHostStartLimitMs = 10000;

QString SignalText(int signal) {
    if (const char* text = sigdescr_np(signal))
        return QString::fromLocal8Bit(text);
    return QStringLiteral("signal %1").arg(signal);
}

// What the operator is told when a wait on the helper did not bring an answer.
QString Describe(const QString& library, HostProcess::Wait wait, const HostProcess& host, int timeoutMs) {
    switch (wait) {
    case HostProcess::Wait::Ended:
        if (host.End().signalled)
            return QStringLiteral("The seed provider %1 crashed: %2")
                .arg(library, SignalText(host.End().code));
        return QStringLiteral("The seed provider %1 ended (exit status %2)")
            .arg(library)
            .arg(host.End().code);
    case HostProcess::Wait::TimedOut:
        return QStringLiteral("The seed provider %1 did not answer within %2 s")
            .arg(library)
            .arg(QString::number(timeoutMs / 1000.0));
    case HostProcess::Wait::Cancelled:
        return QStringLiteral("The seed provider %1 was stopped before it answered").arg(library);
    case HostProcess::Wait::Frame:
    case HostProcess::Wait::Garbled:
        break;
    }
    return QStringLiteral("The seed provider %1 gave a garbled answer").arg(library);
}

// The cancel descriptor a call waits on: none when a stop was asked before the call began. Such a call
// belongs to the token under way (its verification, say), which is finished whole before the tool stops;
// only a stop that comes during a call ends it early.
int CancelFdForCall(int cancelFd) {
    if (cancelFd < 0)
        return -1;
    pollfd fd{cancelFd, POLLIN, 0};
    return poll(&fd, 1, 0) > 0 ? -1 : cancelFd;
}

} // namespace

int ProviderTimeoutFromEnvironment() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TARVIK_PROVIDER_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : kDefaultProviderTimeoutMs;
}

QString DefaultProviderHostPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return QFile::decodeName((self.parent_path() / "tarvik-seed-provider-host").c_str());
}

SeedProviderLibrary::SeedProviderLibrary(QString path, SeedProviderOptions options)
    : path_(std::move(path)), fileName_(QFileInfo(path_).fileName()), options_(std::move(options)),
      host_(std::make_unique<HostProcess>()) {}

// The helper is killed with its HostProcess.
SeedProviderLibrary::~SeedProviderLibrary() = default;

std::shared_ptr<const SeedProviderLibrary> SeedProviderLibrary::Load(const QString& path, Error& error,
                                                                     const SeedProviderOptions& options) {
    if (path.isEmpty()) {
        error = Error::CannotLoad;
        return nullptr;
    }
    // A bare name would send dlopen searching the library path; the operator chose this very file.
    std::shared_ptr<SeedProviderLibrary> library(
        new SeedProviderLibrary(QFileInfo(path).absoluteFilePath(), options));
    QString failure;
    QElapsedTimer took;
    took.start();
    {
        std::lock_guard lock(library->callMutex_);
        error = library->StartHost(failure, CancelFdForCall(options.cancelFd));
    }
    qCDebug(lcSeed).noquote() << "seed provider" << library->path_
                              << (error == Error::None        ? "loaded"
                                  : error == Error::NoGetSeed ? "has no GetSeed"
                                                              : "cannot be loaded")
                              << "in" << took.elapsed() << "ms";
    // The operator's message is "Failed to load dynamic library!"; why, where it is more than that, goes to
    // standard error.
    if (!failure.isEmpty())
        qWarning().noquote() << failure;
    if (error != Error::None)
        return nullptr;
    return library;
}

SeedProviderLibrary::Error SeedProviderLibrary::StartHost(QString& failure, int cancelFd) const {
    const QString hostPath = options_.hostPath.isEmpty() ? DefaultProviderHostPath() : options_.hostPath;
    if (!host_->Start(QFile::encodeName(hostPath).toStdString(), QFile::encodeName(path_).toStdString())) {
        failure = QStringLiteral("The seed provider %1 cannot be loaded: %2 does not start")
                      .arg(fileName_, hostPath);
        return Error::CannotLoad;
    }
    provider::Bytes report;
    const int limit = std::max(options_.timeoutMs, kHostStartLimitMs);
    const HostProcess::Wait wait = host_->Receive(report, limit, cancelFd);
    if (wait == HostProcess::Wait::Frame && report.size() == 1) {
        switch (static_cast<provider::LoadReport>(report[0])) {
        case provider::LoadReport::Loaded:
            return Error::None;
        case provider::LoadReport::NoGetSeed:
            host_->Kill();
            return Error::NoGetSeed;
        case provider::LoadReport::CannotLoad:
            host_->Kill();
            return Error::CannotLoad;
        }
    }
    host_->Kill();
    failure = Describe(fileName_, wait == HostProcess::Wait::Frame ? HostProcess::Wait::Garbled : wait,
                       *host_, limit);
    return Error::CannotLoad;
}

bool SeedProviderLibrary::SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const {
    QString failure;
    return SeedOrFailure(serial, seed, failure);
}

bool SeedProviderLibrary::SeedOrFailure(const QByteArray& serial, std::vector<std::uint8_t>& seed,
                                        QString& failure) const {
    failure.clear();
    const provider::Bytes request(serial.begin(), serial.end());
    std::lock_guard lock(callMutex_);
    QElapsedTimer took;
    took.start();
    // The answer as the trace tells it: the seed's length, never the seed.
    const auto traced = [&](bool ok, const QString& answer) {
        qCDebug(lcSeed).noquote() << "seed provider" << fileName_ << "GetSeed for"
                                  << QString::fromUtf8(serial) << (ok ? "gave" : "gave no seed:") << answer
                                  << "in" << took.elapsed() << "ms";
        return ok;
    };
    const int cancelFd = CancelFdForCall(options_.cancelFd);
    // A helper that ended between calls (killed from outside, or by a thread the library left running) did
    // so outside any call: a fresh one takes over without a word. One that ended during a call has been
    // reaped already, and the failure was that call's.
    if (!host_->Running() || !host_->Send(request)) {
        host_->Kill();
        const Error error = StartHost(failure, cancelFd);
        if (error != Error::None || !host_->Send(request)) {
            if (failure.isEmpty())
                failure = QStringLiteral("The seed provider %1 cannot be loaded again").arg(fileName_);
            return traced(false, failure);
        }
    }
    provider::Bytes payload;
    const HostProcess::Wait wait = host_->Receive(payload, options_.timeoutMs, cancelFd);
    std::optional<provider::Answer> answer;
    if (wait == HostProcess::Wait::Frame && !(answer = provider::DecodeAnswer(payload)))
        host_->Kill();
    if (!answer) {
        failure = Describe(fileName_, wait == HostProcess::Wait::Frame ? HostProcess::Wait::Garbled : wait,
                           *host_, options_.timeoutMs);
        return traced(false, failure);
    }
    if (answer->status != 0 || answer->length < 1 || answer->length > kProviderSeedCapacity)
        return traced(false, QStringLiteral("status %1, length %2").arg(answer->status).arg(answer->length));
    seed = std::move(answer->seed);
    return traced(true, QStringLiteral("%1 bytes").arg(seed.size()));
}

SeedProviderLoad LoadSeedProvider(const QString& path, SeedSourceState& state, int cancelFd) {
    SeedProviderOptions options;
    options.timeoutMs = ProviderTimeoutFromEnvironment();
    options.cancelFd = cancelFd;
    SeedProviderLibrary::Error error = SeedProviderLibrary::Error::None;
    std::shared_ptr<const SeedProviderLibrary> library = SeedProviderLibrary::Load(path, error, options);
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
