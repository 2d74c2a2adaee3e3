#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <type_traits>

namespace tarvik {

// One record of a bulk file: a profile's seed and settings, or (nDeleteFlag 1) the removal of its seed.
// Plain data, zero-filled before a line is parsed into it, so the texts are always terminated.
struct BlkConfigItemTag {
    int32_t nProfile;
    int32_t nTimeStep;    // 30 or 60
    int32_t nSetTime;     // 1: the run hands CardConfig the "UTC Time:" text; 0: no time
    int32_t nAutoEnter;   // 1: the token types Enter after the code
    int32_t nOtpLen;      // 1 to 10
    int32_t nDeleteFlag;  // 1: a profile number alone, the seed is to be removed
    char szAlgorithm[12]; // "SHA1" or "SHA256"
    int32_t nSeedLen;     // valid bytes of bySeed
    char szTitle[13];     // 0 to 12 characters
    uint8_t bySeed[160];  // raw key bytes
};

inline constexpr int kBulkMaxProfile = 99;
inline constexpr std::size_t kBulkMaxTitle = 12;
inline constexpr std::size_t kBulkSeedCapacity = 160;
// The first field is tested for digits in a buffer of this size, its terminator included.
inline constexpr std::size_t kBulkDigitBuffer = 256;
// The longest line read. A record needs far less (a 256-character seed is the longest field); a longer
// line is refused rather than read whole.
inline constexpr std::size_t kBulkMaxLine = 4096;

// The parser zero-fills records with memset, copies them by value and relies on the buffers' room.
static_assert(std::is_trivially_copyable_v<BlkConfigItemTag> && std::is_standard_layout_v<BlkConfigItemTag>);
static_assert(sizeof(BlkConfigItemTag::szAlgorithm) > sizeof("SHA256") - 1);
static_assert(sizeof(BlkConfigItemTag::szTitle) == kBulkMaxTitle + 1);
static_assert(sizeof(BlkConfigItemTag::bySeed) == kBulkSeedCapacity);

// Reads and checks a whole bulk file into records before anything reaches the token: one bad line rejects
// the file.
class CBlkFile {
public:
    explicit CBlkFile(QString path) : m_strPath(std::move(path)) {}

    // True when the file was opened and every line accepted. Refused too: a path that is not a regular
    // file, a read error, a line longer than kBulkMaxLine, and a file starting with a UTF-8 byte-order mark.
    bool Load();
    // Appends every record, in file order; dest is not cleared.
    void CopyItems(std::list<BlkConfigItemTag>& dest) const;
    // One line without its line end. False: format or data error. True: accepted, a record may have been
    // appended.
    bool ParseLine(const std::string& line);

    const std::list<BlkConfigItemTag>& Items() const { return m_items; }

    // Upper-cases each character in place (C locale's toupper).
    static void StrToUpper(std::string& text);
    // True when every character is '0' to '9'; true for an empty text.
    static bool IsAllDigits(const std::string& text);
    // True when the line has no space, or nothing but spaces after its first space.
    static bool IsSingleField(const std::string& line);

private:
    QString m_strPath;
    std::list<BlkConfigItemTag> m_items;
};

// The records of a whole bulk file, in file order, as "bulk import" and `tarvik-config bulk` apply them;
// nothing when the file is refused, which both report as kBulkFileErrorText.
std::optional<std::list<BlkConfigItemTag>> LoadBulkFile(const QString& path);
inline constexpr char kBulkFileErrorText[] = "File format or data error!";

} // namespace tarvik
