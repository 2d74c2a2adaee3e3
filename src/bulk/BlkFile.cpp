#include "bulk/BlkFile.h"

#include "seed/Base32.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstring>
#include <limits>

namespace tarvik {

namespace {

bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// atoi's reading of a number field: white space, an optional sign and the leading digits; no digits read
// as 0. Saturates where atoi's result would be undefined, so a huge number fails its range check.
int32_t AtoiField(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(kLimit, value * 10 + (text[i] - '0'));
    if (negative)
        return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min(value, kLimit - 1));
}

// "YES" 1, "NO" 0, anything else -1.
int YesNo(std::string field) {
    CBlkFile::StrToUpper(field);
    return field == "YES" ? 1 : field == "NO" ? 0 : -1;
}

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

} // namespace

void CBlkFile::StrToUpper(std::string& text) {
    // The C locale's toupper: whatever locale the process runs in, only ASCII letters change.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

bool CBlkFile::IsAllDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool CBlkFile::IsSingleField(const std::string& line) {
    const size_t space = line.find(' ');
    return space == std::string::npos || line.find_first_not_of(' ', space) == std::string::npos;
}

bool CBlkFile::ParseLine(const std::string& line) {
    // A NUL would cut a title or seed short where the device library reads it.
    if (line.size() > kBulkMaxLine || line.find('\0') != std::string::npos)
        return false;
    // Leading spaces would shift every field one place to the left; the line is read after them.
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos)
        return true;
    std::string strblok = line.substr(start);

    BlkConfigItemTag Item;
    std::memset(&Item, 0, sizeof Item);

    size_t p = strblok.find(' ');
    std::string field = strblok.substr(0, p);
    if (field.size() >= kBulkDigitBuffer)
        return false;
    if (!IsAllDigits(field))
        return true; // a heading or comment
    const int32_t profile = AtoiField(field);
    if (profile < 0 || profile > kBulkMaxProfile)
        return false;
    Item.nProfile = profile;
    if (IsSingleField(strblok)) {
        Item.nDeleteFlag = 1;
        m_items.push_back(Item);
        return true;
    }

    // Drops the current field and the spaces after it; the next field must itself be followed by a space.
    const auto advance = [&]() {
        strblok.erase(0, p);
        strblok.erase(0, strblok.find_first_not_of(' '));
        p = strblok.find(' ');
        if (p == std::string::npos)
            return false;
        field = strblok.substr(0, p);
        return true;
    };

    if (!advance())
        return false;
    const int seedLength = Base32Decode(field.data(), field.size(), Item.bySeed, sizeof Item.bySeed);
    if (seedLength == 0)
        return false;
    Item.nSeedLen = seedLength;

    if (!advance())
        return false;
    StrToUpper(field);
    if (field != "SHA1" && field != "SHA256")
        return false;
    std::memcpy(Item.szAlgorithm, field.data(), field.size());

    if (!advance())
        return false;
    Item.nOtpLen = AtoiField(field);
    if (Item.nOtpLen < 1 || Item.nOtpLen > 10)
        return false;

    if (!advance())
        return false;
    Item.nTimeStep = AtoiField(field);
    if (Item.nTimeStep != 30 && Item.nTimeStep != 60)
        return false;

    if (!advance())
        return false;
    const int setTime = YesNo(field);
    if (setTime < 0)
        return false;
    Item.nSetTime = setTime;

    if (!advance())
        return false;
    const int autoEnter = YesNo(field);
    if (autoEnter < 0)
        return false;
    Item.nAutoEnter = autoEnter;

    strblok.erase(0, p);
    strblok.erase(0, strblok.find_first_not_of(' '));
    const std::string title = strblok.substr(0, strblok.find(' '));
    if (title.size() > kBulkMaxTitle)
        return false;
    std::memcpy(Item.szTitle, title.data(), title.size());

    m_items.push_back(Item);
    return true;
}

bool CBlkFile::Load() {
    if (m_strPath.isEmpty())
        return false;
    // A directory, a device or a pipe is no bulk file (a pipe would also block the open).
    if (!QFileInfo(m_strPath).isFile())
        return false;
    QFile file(m_strPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;

    bool firstLine = true;
    std::string line;
    const auto finishLine = [&]() {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Nothing expects a byte-order mark; read as part of the first field it would hide a record.
        if (firstLine && line.starts_with(kUtf8Bom))
            return false;
        firstLine = false;
        const bool accepted = ParseLine(line);
        line.clear();
        return accepted;
    };

    std::array<char, std::size_t{64} * 1024> buffer{};
    for (;;) {
        const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        for (qint64 i = 0; i < got; ++i) {
            const char c = buffer[static_cast<size_t>(i)];
            if (c == '\n') {
                if (!finishLine())
                    return false;
                continue;
            }
            line.push_back(c);
            // One byte of room for the CR of the line end.
            if (line.size() > kBulkMaxLine + 1)
                return false;
        }
    }
    // The last line needs no line end; after a final line end it is empty and ignored.
    return finishLine();
}

void CBlkFile::CopyItems(std::list<BlkConfigItemTag>& dest) const {
    dest.insert(dest.end(), m_items.begin(), m_items.end());
}

std::optional<std::list<BlkConfigItemTag>> LoadBulkFile(const QString& path) {
    CBlkFile file(path);
    if (!file.Load())
        return std::nullopt;
    std::list<BlkConfigItemTag> items;
    file.CopyItems(items);
    return items;
}

} // namespace tarvik
