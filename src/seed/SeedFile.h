#pragma once

#include "common/UserPrompts.h"
#include "seed/Base32.h"
#include "seed/SeedSource.h"
#include "seed/SeedSourceState.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace tarvik {

// The line's decode buffer (kSeedLineBufferSize), not a seed limit: a seed decoding to more is illegal when
// the file is read; one longer than a profile holds (kProfileMaxSeedBytes) is read but refused when written.
inline constexpr std::size_t kSeedFileMaxSeedBytes = kSeedLineBufferSize;

// One line of a seed file: "<serial number> <base32 seed>". Only the first space separates; every later one
// belongs to the seed, whose decoder ignores it.
struct SeedFileLine {
    enum Kind {
        Skipped, // no space at all: a header, an empty line
        Entry,   // serial and seed
        Illegal, // the seed is empty or illegal, decodes to more than kSeedFileMaxSeedBytes, or the line
                 // holds a NUL byte
    };
    Kind kind = Skipped;
    QByteArray serial; // 8-bit text as in the file
    std::vector<std::uint8_t> seed;
};

// Parses one line given without its line feed; a carriage return before the line feed is part of the line
// end. Pure: no state, any thread.
SeedFileLine ParseSeedFileLine(std::string_view line);

using SeedMap = std::map<QByteArray, std::vector<std::uint8_t>>;

// What a seed file's text yields: the map of every good line before the first illegal one, a later line
// replacing the seed of a serial number met before.
struct SeedFileContent {
    bool ok = true;  // no illegal line
    int badLine = 0; // 1-based number of the first illegal line; 0 when none
    SeedMap seeds;
};

// Splits text into lines (line feed, optionally preceded by a carriage return; the last line needs no line
// end; a UTF-8 byte-order mark in front is dropped) and parses them until the first illegal one. Pure.
SeedFileContent ParseSeedFileText(std::string_view text);

// A loaded seed file as the serial-to-seed source. Immutable once built: a new load builds a new one and
// swaps it in whole, so a burn reading it on another thread never sees half a load.
class SeedFileSource final : public ISerialSeedSource {
public:
    explicit SeedFileSource(SeedMap seeds) : seeds_(std::move(seeds)) {}
    bool SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const override;

private:
    const SeedMap seeds_;
};

// Reads and parses the file. false in `opened` when it cannot be read at all (missing, a directory, no
// permission); content then stays empty.
struct SeedFileRead {
    bool opened = false;
    SeedFileContent content;
};
SeedFileRead ReadSeedFile(const QString& path);

// LoadSeedFile: selects the seed file as the seed source and loads the file into it. Returns 1 when every
// line was good, whichever token is connected, and 0 otherwise. A file that cannot be read leaves the map
// of the last load bound; one with an illegal line binds the map of the lines before it.
int LoadSeedFile(const QString& path, SeedSourceState& state);

// What "Load from file" does with the chosen path, by its extension compared after upper-casing: ".TXT"
// loads a seed file, ".DLL" and ".SO" a seed-provider library, anything else (or no '.') changes nothing.
// Shows "Failed to load seed file!" or "Failed to load dynamic library!" when the load fails.
enum class SeedPathKind { SeedFile, Provider, Other };
SeedPathKind ClassifySeedPath(const QString& path);
struct SeedSourceLoad {
    SeedPathKind kind = SeedPathKind::Other;
    bool failed = false; // the seed edit box is emptied
};
SeedSourceLoad LoadSeedSource(const QString& path, SeedSourceState& state, IUserPrompts& prompts);

// The open-file dialog's filter, in Qt's form.
QString SeedFileDialogFilter();

} // namespace tarvik
