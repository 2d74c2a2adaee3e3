// A seed file's text through ParseSeedFileText, checked against a plain model of the format built from the
// line parser and the base32 decoder: lines split at line feeds, a carriage return before one dropped, the
// first space separating serial number and seed, lines without a space skipped, the first illegal line ending
// the text, a later line replacing an earlier seed of the same serial number.
#include "seed/Base32.h"
#include "seed/SeedFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarvik::SeedFileLine;

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// What one line must give, by the format's words.
void CheckLine(std::string_view line) {
    const SeedFileLine parsed = tarvik::ParseSeedFileLine(line);
    std::string_view body = line;
    if (!body.empty() && body.back() == '\r')
        body.remove_suffix(1);
    const std::size_t space = body.find(' ');
    if (body.find('\0') != std::string_view::npos) {
        Require(parsed.kind == SeedFileLine::Illegal);
    } else if (space == std::string_view::npos) {
        Require(parsed.kind == SeedFileLine::Skipped);
    } else {
        const std::string_view seedText = body.substr(space + 1);
        // Exactly the decoder's room, on the heap, so a write past it is reported.
        const auto out = std::make_unique<std::uint8_t[]>(tarvik::kSeedFileMaxSeedBytes);
        const int length =
            tarvik::Base32Decode(seedText.data(), seedText.size(), out.get(), tarvik::kSeedFileMaxSeedBytes);
        if (length <= 0) {
            Require(parsed.kind == SeedFileLine::Illegal);
        } else {
            Require(parsed.kind == SeedFileLine::Entry);
            Require(parsed.serial == QByteArray(body.data(), static_cast<qsizetype>(space)));
            Require(parsed.seed == std::vector<std::uint8_t>(out.get(), out.get() + length));
        }
    }
    if (parsed.kind != SeedFileLine::Entry)
        Require(parsed.serial.isEmpty() && parsed.seed.empty());
    else
        Require(!parsed.seed.empty() && parsed.seed.size() <= tarvik::kSeedFileMaxSeedBytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // On the heap at its exact length, so a read past the text is reported.
    const auto bytes = std::make_unique<char[]>(size == 0 ? 1 : size);
    if (size > 0)
        std::memcpy(bytes.get(), data, size);
    const std::string_view text(bytes.get(), size);

    const tarvik::SeedFileContent content = tarvik::ParseSeedFileText(text);

    std::string_view rest = text;
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")
        rest.remove_prefix(3);
    tarvik::SeedMap model;
    int number = 0;
    int badLine = 0;
    while (!rest.empty() && badLine == 0) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        ++number;
        CheckLine(line);
        const SeedFileLine parsed = tarvik::ParseSeedFileLine(line);
        if (parsed.kind == SeedFileLine::Illegal)
            badLine = number;
        else if (parsed.kind == SeedFileLine::Entry)
            model[parsed.serial] = parsed.seed;
    }
    Require(content.ok == (badLine == 0));
    Require(content.badLine == badLine);
    Require(content.seeds == model);
    return 0;
}
