// An OATH CSV file's text through ParseOathCsvText, checked against the format's promises: every entry taken
// is usable by a token (a serial number, 1 to 64 secret bytes, 4 to 10 digits, a 30 or 60 s step, SHA1 or
// SHA256) and stands once; a refused text gives the entries of the lines before the refused one, exactly as
// the text cut there does; and the entries written back out as lines read back the same. Read for the seed
// pool, every entry taken names no token.
#include "seed/oathcsv/OathCsv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

bool SameEntries(const std::vector<tarvik::OathCsvEntry>& a, const std::vector<tarvik::OathCsvEntry>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].serial != b[i].serial || a[i].secret != b[i].secret ||
            a[i].settings.algorithm != b[i].settings.algorithm ||
            a[i].settings.digits != b[i].settings.digits || a[i].settings.timeStep != b[i].settings.timeStep)
            return false;
    }
    return true;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // On the heap at its exact length, so a read past the text is reported.
    const auto bytes = std::make_unique<char[]>(size == 0 ? 1 : size);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);
    const std::string_view text(bytes.get(), size);

    // Read for the seed pool, every entry names no token and is as usable.
    const tarvik::OathCsvContent pool = tarvik::ParseOathCsvText(text, false);
    Require(pool.ok == (pool.badLine == 0));
    for (const tarvik::OathCsvEntry& e : pool.entries) {
        Require(e.serial.isEmpty());
        Require(!e.secret.empty() && e.secret.size() <= tarvik::kOathCsvMaxSecretBytes);
        Require(e.settings.algorithm == "SHA1" || e.settings.algorithm == "SHA256");
    }

    const tarvik::OathCsvContent content = tarvik::ParseOathCsvText(text);
    Require(content.ok == (content.badLine == 0));
    Require(content.ok == content.problem.isEmpty());
    std::set<QByteArray> serials;
    std::string written;
    for (const tarvik::OathCsvEntry& e : content.entries) {
        Require(!e.serial.isEmpty() && serials.insert(e.serial).second);
        Require(!e.secret.empty() && e.secret.size() <= tarvik::kOathCsvMaxSecretBytes);
        Require(e.settings.digits >= 4 && e.settings.digits <= 10);
        Require(e.settings.timeStep == 30 || e.settings.timeStep == 60);
        Require(e.settings.algorithm == "SHA1" || e.settings.algorithm == "SHA256");
        written += e.serial.toStdString() + ", " + Hex(e.secret) + ", TOTP, " +
                   std::to_string(e.settings.digits) + ", " + std::to_string(e.settings.timeStep) + ", " +
                   e.settings.algorithm.toStdString() + "\n";
    }
    if (!content.ok) {
        // The lines before the refused one, alone, are taken whole.
        std::size_t cut = 0;
        for (int line = 1; line < content.badLine; ++line) {
            const std::size_t end = text.find('\n', cut);
            Require(end != std::string_view::npos);
            cut = end + 1;
        }
        const tarvik::OathCsvContent before = tarvik::ParseOathCsvText(text.substr(0, cut));
        Require(before.ok && SameEntries(before.entries, content.entries));
    }
    // A serial number that starts with '#' or a byte-order mark cannot be written back as a line of its own
    // (a comma cannot be in one: it ends the column).
    for (const tarvik::OathCsvEntry& e : content.entries)
        if (e.serial.startsWith('#') || e.serial.startsWith("\xEF\xBB\xBF"))
            return 0;
    const tarvik::OathCsvContent again = tarvik::ParseOathCsvText(written);
    Require(again.ok && SameEntries(again.entries, content.entries));
    return 0;
}
