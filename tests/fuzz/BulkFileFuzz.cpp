// The bulk file reader on arbitrary bytes: ParseLine on the input as one line, and Load on the input as a
// whole file. Every record accepted must hold values the run can hand to the device library as they are;
// Load must agree with parsing the file's lines one by one; a line read after leading spaces must give what
// it gives without them.
#include "bulk/BlkFile.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using tarvik::BlkConfigItemTag;
using tarvik::CBlkFile;

namespace {

void Require(bool condition) {
    if (!condition)
        std::abort();
}

void CheckRecord(const BlkConfigItemTag& r) {
    Require(r.nProfile >= 0 && r.nProfile <= 99);
    if (r.nDeleteFlag == 1) {
        BlkConfigItemTag zero;
        std::memset(&zero, 0, sizeof zero);
        zero.nProfile = r.nProfile;
        zero.nDeleteFlag = 1;
        Require(std::memcmp(&r, &zero, sizeof r) == 0);
        return;
    }
    Require(r.nDeleteFlag == 0);
    Require(r.nSeedLen >= 1 && r.nSeedLen <= static_cast<int32_t>(sizeof r.bySeed));
    for (std::size_t i = static_cast<std::size_t>(r.nSeedLen); i < sizeof r.bySeed; ++i)
        Require(r.bySeed[i] == 0);
    Require(std::strcmp(r.szAlgorithm, "SHA1") == 0 || std::strcmp(r.szAlgorithm, "SHA256") == 0);
    Require(r.nOtpLen >= 1 && r.nOtpLen <= 10);
    Require(r.nTimeStep == 30 || r.nTimeStep == 60);
    Require(r.nSetTime == 0 || r.nSetTime == 1);
    Require(r.nAutoEnter == 0 || r.nAutoEnter == 1);
    const std::size_t titleLength = strnlen(r.szTitle, sizeof r.szTitle);
    Require(titleLength <= tarvik::kBulkMaxTitle);
    Require(std::memchr(r.szTitle, ' ', titleLength) == nullptr);
    for (std::size_t i = titleLength; i < sizeof r.szTitle; ++i)
        Require(r.szTitle[i] == '\0');
}

bool SameItems(const CBlkFile& a, const CBlkFile& b) {
    if (a.Items().size() != b.Items().size())
        return false;
    auto ib = b.Items().begin();
    for (const BlkConfigItemTag& r : a.Items())
        if (std::memcmp(&r, &*ib++, sizeof r) != 0)
            return false;
    return true;
}

// In memory where the machine offers it: a file on disk makes each input wait for the disk.
const QString& FilePath() {
    static const QString path =
        QStringLiteral("%1/tarvik-bulk-fuzz-%2.txt")
            .arg(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                    : QStringLiteral("/tmp"))
            .arg(::getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The input as one line.
    CBlkFile single(QStringLiteral("unused"));
    const bool accepted = single.ParseLine(text);
    Require(single.Items().size() <= 1);
    Require(accepted || single.Items().empty());
    for (const BlkConfigItemTag& r : single.Items())
        CheckRecord(r);
    // Leading spaces change nothing.
    if (text.size() + 2 <= tarvik::kBulkMaxLine) {
        CBlkFile spaced(QStringLiteral("unused"));
        Require(spaced.ParseLine("  " + text) == accepted);
        Require(SameItems(spaced, single));
    }

    // The input as a file, against its lines parsed one by one.
    {
        QFile file(FilePath());
        Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Require(file.write(text.data(), static_cast<qint64>(text.size())) ==
                static_cast<qint64>(text.size()));
    }
    CBlkFile loaded(FilePath());
    const bool loadAccepted = loaded.Load();
    for (const BlkConfigItemTag& r : loaded.Items())
        CheckRecord(r);

    CBlkFile byLines(QStringLiteral("unused"));
    bool linesAccepted = true;
    std::size_t start = 0;
    for (bool first = true; linesAccepted; first = false) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (first && line.starts_with("\xEF\xBB\xBF"))
            linesAccepted = false;
        else
            linesAccepted = byLines.ParseLine(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    Require(loadAccepted == linesAccepted);
    Require(SameItems(loaded, byLines));
    return 0;
}
