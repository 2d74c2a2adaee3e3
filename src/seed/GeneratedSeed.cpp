#include "seed/GeneratedSeed.h"

#include "seed/SeedLog.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace tarvik {

std::size_t DefaultSecretBytes(const QByteArray& algorithm) {
    return algorithm == "SHA256" ? 32 : 20;
}

bool GenerateSecret(std::size_t bytes, SecretBytes& secret, QString& error) {
    SecretBytes out(bytes);
    std::size_t filled = 0;
    while (filled < bytes) {
        const ssize_t got = ::getrandom(out.data() + filled, bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = QStringLiteral("the random source failed: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    secret = std::move(out);
    qCDebug(lcSeed) << "generated a secret of" << bytes << "bytes";
    return true;
}

} // namespace tarvik
