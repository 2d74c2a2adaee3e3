/*
 * Parses OATH CSV seed lists and serves them as a per-serial seed source. ParseOathCsvText walks
 * the text line by line and skips blank and '#' lines. It turns each other line into an entry
 * through ParseEntry and stops at the first refused line, keeping that line's number and the
 * reason. ReadOathCsvFile adds the file checks and wipes the raw text after parsing, and
 * OathCsvSeedSource::Load keeps the entries of a file in which every line names a serial. Secrets
 * are wiped with a refused entry, the parse result or the source.
 */
#include "seed/oathcsv/OathCsv.h"

#include "common/HexDigit.h"
#include "common/TextLines.h"
#include "seed/SeedLog.h"
#include "seed/pskc/SecretBytes.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <openssl/crypto.h>
#include <set>

namespace tarvik {

namespace {

// A file of a few thousand tokens is well below this; anything larger is not an OATH CSV file.
constexpr qint64 kMaxFileBytes = qint64{16} * 1024 * 1024;

// Strips only spaces and tabs at the front, and also a trailing '\r', so CRLF line endings leave
// no mark on the last column.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits at every comma, with no quoting, and trims each column. An empty line gives one empty
// column, and a trailing comma adds an empty last column: "S1,ab,TOTP,6,30," has six columns with
// an empty hash.
std::vector<std::string_view> Columns(std::string_view line) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t comma = line.find(',');
        out.push_back(Trim(line.substr(0, comma)));
        if (comma == std::string_view::npos)
            return out;
        line.remove_prefix(comma + 1);
    }
}

// Case folding for ASCII only: lower-case letters are raised by 32 to upper case, and all other
// bytes must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
           });
}

// At most four decimal digits with no sign, so value stays at or below 9999 and cannot overflow;
// leading zeros are accepted, and "0030" gives 30.
bool ParseNumber(std::string_view s, int& value) {
    if (s.empty() || s.size() > 4)
        return false;
    value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool ParseHex(std::string_view s, std::vector<std::uint8_t>& out) {
    // Two hex digits per byte and at most kOathCsvMaxSecretBytes (64) bytes, so up to 128 digits;
    // "0a1B" gives {0x0a, 0x1b}.
    if (s.empty() || s.size() % 2 != 0 || s.size() / 2 > kOathCsvMaxSecretBytes)
        return false;
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = HexDigit(s[i]);
        const int lo = HexDigit(s[i + 1]);
        // A bad digit leaves the bytes decoded so far in out; the caller wipes them.
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

// The entry of one line, or a reason it is refused.
QString ParseEntry(std::string_view line, OathCsvEntry& e, bool serials) {
    const std::vector<std::string_view> c = Columns(line);
    if (c.size() != 5 && c.size() != 6)
        return QStringLiteral(
                   "%1 columns; expected serial, hex secret, TOTP, digits, step and optionally the hash")
            .arg(c.size());
    if (!serials && !c[0].empty())
        return QStringLiteral("a serial number; seeds for the pool belong to no token (leave it empty)");
    if (serials && c[0].empty())
        return QStringLiteral("no serial number");
    // The serial is kept as written, which is empty for pool seeds.
    e.serial = QByteArray(c[0].data(), static_cast<qsizetype>(c[0].size()));
    if (!ParseHex(c[1], e.secret))
        return QStringLiteral("the secret is not hex of 1 to %1 bytes").arg(kOathCsvMaxSecretBytes);
    if (!EqualsNoCase(c[2], "TOTP"))
        return QStringLiteral("the token type is not TOTP");
    if (!ParseNumber(c[3], e.settings.digits) || e.settings.digits < 4 || e.settings.digits > 10)
        return QStringLiteral("the digits are not a number from 4 to 10");
    if (!ParseNumber(c[4], e.settings.timeStep) || (e.settings.timeStep != 30 && e.settings.timeStep != 60))
        return QStringLiteral("the step is not 30 or 60");
    std::string_view hash = c.size() == 6 ? c[5] : std::string_view();
    // "HMAC-SHA256" becomes "SHA256"; "HMAC-" alone is not cut and is refused below as an unknown
    // hash.
    if (hash.size() > 5 && EqualsNoCase(hash.substr(0, 5), "HMAC-"))
        hash.remove_prefix(5);
    if (hash.empty()) {
        // No hash named: a secret of a hash's own length implies it.
        if (e.secret.size() == 20)
            hash = "SHA1";
        else if (e.secret.size() == 32)
            hash = "SHA256";
        else
            return QStringLiteral("a %1-byte secret needs its hash (SHA1 or SHA256) in a sixth column")
                .arg(e.secret.size());
    }
    // Matched without case, then stored in the one spelling the settings use.
    if (EqualsNoCase(hash, "SHA1"))
        e.settings.algorithm = "SHA1";
    else if (EqualsNoCase(hash, "SHA256"))
        e.settings.algorithm = "SHA256";
    else
        return QStringLiteral("the hash is not SHA1 or SHA256");
    // An empty reason means the line is accepted and e is filled.
    return {};
}

} // namespace

OathCsvContent::~OathCsvContent() {
    for (OathCsvEntry& e : entries)
        WipeBytes(e.secret);
}

OathCsvContent ParseOathCsvText(std::string_view text, bool serials) {
    OathCsvContent content;
    std::set<QByteArray> seen;
    const int badLine = ForEachLine(text, [&](std::string_view line) {
        const std::string_view trimmed = Trim(line);
        // Blank and comment lines are judged after trimming, but the untrimmed line is parsed,
        // since Columns trims each column itself.
        if (trimmed.empty() || trimmed.front() == '#')
            return true;
        OathCsvEntry e;
        // A NUL byte refuses the line before it is split.
        QString problem = line.find('\0') != std::string_view::npos ? QStringLiteral("a NUL byte")
                                                                    : ParseEntry(line, e, serials);
        // Duplicates are checked only with serials, because pool lines all have an empty serial.
        if (problem.isEmpty() && serials && !seen.insert(e.serial).second)
            problem = QStringLiteral("the serial number %1 appears twice").arg(QString::fromUtf8(e.serial));
        if (!problem.isEmpty()) {
            // The refused line's partial secret is wiped here; entries accepted before it stay in
            // content and are wiped by its destructor.
            WipeBytes(e.secret);
            content.problem = problem;
            // Returning false stops the walk, and ForEachLine returns this line's number, which
            // becomes badLine.
            return false;
        }
        content.entries.push_back(std::move(e));
        return true;
    });
    if (badLine != 0) {
        content.ok = false;
        content.badLine = badLine;
    }
    return content;
}

bool ReadOathCsvFile(const QString& path, bool serials, std::vector<OathCsvEntry>& entries, QString& error) {
    QFile file(path);
    // A path that is not a regular file, such as a folder, gets the same message as one that
    // cannot be opened.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the OATH CSV file %1").arg(path);
        return false;
    }
    // The size is checked before any byte is read, so a file over 16 MiB is never loaded into
    // memory.
    if (file.size() > kMaxFileBytes) {
        error = QStringLiteral("the OATH CSV file %1 is too large").arg(path);
        return false;
    }
    QByteArray text = file.readAll();
    OathCsvContent content =
        ParseOathCsvText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), serials);
    // The raw text holds every secret in hex. It is wiped whether or not the parse succeeded,
    // since the entries hold their own copies.
    OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()));
    if (!content.ok) {
        error = QStringLiteral("the OATH CSV file %1, line %2: %3")
                    .arg(path)
                    .arg(content.badLine)
                    .arg(content.problem);
        // The debug log names the file and the line number but not the reason text.
        qCDebug(lcSeed).noquote() << "OATH CSV file" << path << "refused at line" << content.badLine;
        return false;
    }
    entries = std::move(content.entries);
    qCDebug(lcSeed).noquote() << "OATH CSV file" << path << "loaded:" << entries.size() << "entries";
    return true;
}

std::shared_ptr<const OathCsvSeedSource> OathCsvSeedSource::Load(const QString& path, QString& error) {
    std::vector<OathCsvEntry> entries;
    // Serials are required here, because the source looks up entries by serial.
    if (!ReadOathCsvFile(path, true, entries, error))
        return nullptr;
    return std::make_shared<const OathCsvSeedSource>(std::move(entries));
}

OathCsvSeedSource::OathCsvSeedSource(std::vector<OathCsvEntry> entries) : entries_(std::move(entries)) {}

OathCsvSeedSource::~OathCsvSeedSource() {
    for (OathCsvEntry& e : entries_)
        WipeBytes(e.secret);
}

// Linear search for the first entry with this serial; a file passed through Load holds each serial
// once.
const OathCsvEntry* OathCsvSeedSource::Find(const QByteArray& serial) const {
    for (const OathCsvEntry& e : entries_)
        if (e.serial == serial)
            return &e;
    return nullptr;
}

bool OathCsvSeedSource::SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const {
    const OathCsvEntry* e = Find(serial);
    if (e == nullptr)
        return false;
    // The secret is copied, so the caller's seed does not depend on this source living on.
    seed = e->secret;
    return true;
}

std::optional<SeedSettings> OathCsvSeedSource::SettingsFor(const QByteArray& serial) const {
    const OathCsvEntry* e = Find(serial);
    if (e == nullptr)
        return std::nullopt;
    return e->settings;
}

} // namespace tarvik
