// The PSKC delivery reader on arbitrary documents, then the seed source on whatever it accepted. Documents
// that derive their key get the password, others the pre-shared key of the seeds (the RFC's examples), so
// mutations of the seeds reach the MAC checks and the deciphering. Whatever is accepted must hold up: each
// seed non-empty and no longer than the token takes, each serial once and found again, settings the token
// can be configured with.
#include "seed/pskc/PskcSeedSource.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace {

tarvik::PskcUnlock UnlockFor(const QByteArray& xml) {
    if (xml.contains("DerivedKey"))
        return tarvik::PskcUnlock::WithPassword(tarvik::SecretBytes("qwerty", 6));
    return tarvik::PskcUnlock::WithKey(
        tarvik::SecretBytes("\x12\x34\x56\x78\x90\x12\x34\x56\x78\x90\x12\x34\x56\x78\x90\x12", 16));
}

void Check(const tarvik::PskcSeedSource& source) {
    std::set<QByteArray> serials;
    for (const tarvik::PskcSeedSource::Entry& e : source.Entries()) {
        if (e.seed.empty() || e.seed.size() > tarvik::kPskcMaxSecretBytes)
            std::abort();
        if (e.serial.isEmpty() || e.serial.size() > tarvik::kPskcMaxSerialChars ||
            !serials.insert(e.serial).second)
            std::abort();
        std::vector<std::uint8_t> seed;
        if (!source.SeedFor(e.serial, seed) || seed.size() != e.seed.size())
            std::abort();
        const std::optional<tarvik::SeedSettings> s = source.SettingsFor(e.serial);
        if (!s || (s->algorithm != "SHA1" && s->algorithm != "SHA256") || s->digits < 4 || s->digits > 10 ||
            (s->timeStep != 30 && s->timeStep != 60))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    tarvik::PskcLimits limits;
    limits.maxPbkdf2Iterations = 2000; // enough for the seeds; more only slows the run down
    tarvik::PskcReadResult result = tarvik::ReadPskc(xml, UnlockFor(xml), limits);
    if (!result.ok()) {
        if (!result.document.packages.empty())
            std::abort(); // a refused file hands nothing out
        return 0;
    }
    QString error;
    const auto source = tarvik::PskcSeedSource::FromDocument(std::move(result.document), error);
    if (source)
        Check(*source);
    else if (error.isEmpty())
        std::abort();
    return 0;
}
