#include "seed/SeedFile.h"

#include "common/TextLines.h"
#include "seed/Base32.h"
#include "seed/SeedLog.h"
#include "seed/SeedProvider.h"

#include <QFile>
#include <QFileInfo>
#include <array>

namespace tarvik {

SeedFileLine ParseSeedFileLine(std::string_view line) {
    SeedFileLine parsed;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // A NUL inside a line would cut the seed or the serial number short where it is read as a C string.
    if (line.find('\0') != std::string_view::npos) {
        parsed.kind = SeedFileLine::Illegal;
        return parsed;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return parsed;
    const std::string_view seedText = line.substr(space + 1);
    std::array<std::uint8_t, kSeedFileMaxSeedBytes> buffer{};
    const int length = Base32Decode(seedText.data(), seedText.size(), buffer.data(), buffer.size());
    if (length <= 0) {
        parsed.kind = SeedFileLine::Illegal;
        return parsed;
    }
    parsed.kind = SeedFileLine::Entry;
    parsed.serial = QByteArray(line.data(), static_cast<qsizetype>(space));
    parsed.seed.assign(buffer.begin(), buffer.begin() + length);
    return parsed;
}

SeedFileContent ParseSeedFileText(std::string_view text) {
    SeedFileContent content;
    const int badLine = ForEachLine(text, [&content](std::string_view line) {
        SeedFileLine parsed = ParseSeedFileLine(line);
        if (parsed.kind == SeedFileLine::Illegal)
            return false;
        if (parsed.kind == SeedFileLine::Entry)
            content.seeds.insert_or_assign(std::move(parsed.serial), std::move(parsed.seed));
        return true;
    });
    if (badLine != 0) {
        content.ok = false;
        content.badLine = badLine;
    }
    return content;
}

bool SeedFileSource::SeedFor(const QByteArray& serial, std::vector<std::uint8_t>& seed) const {
    const auto found = seeds_.find(serial);
    if (found == seeds_.end())
        return false;
    seed = found->second;
    return true;
}

SeedFileRead ReadSeedFile(const QString& path) {
    SeedFileRead read;
    // A directory, a device or a pipe is no seed file (and /dev/zero would never end).
    const auto unread = [&] {
        qCDebug(lcSeed).noquote() << "seed file" << path << "cannot be read";
        return read;
    };
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return unread();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unread();
    // Read whole: a file of seeds is small, and a read error is then told apart from an illegal line.
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unread();
    read.opened = true;
    read.content =
        ParseSeedFileText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (read.content.ok)
        qCDebug(lcSeed).noquote() << "seed file" << path << "loaded:" << read.content.seeds.size() << "seeds";
    else
        qCDebug(lcSeed).noquote() << "seed file" << path << "has an illegal line" << read.content.badLine
                                  << "after" << read.content.seeds.size() << "seeds";
    return read;
}

int LoadSeedFile(const QString& path, SeedSourceState& state) {
    SeedFileRead read = ReadSeedFile(path);
    if (!read.opened) {
        state.SelectKind(SEED_SOURCE_FILE);
        return 0;
    }
    state.Bind(SEED_SOURCE_FILE, std::make_shared<const SeedFileSource>(std::move(read.content.seeds)));
    return read.content.ok ? 1 : 0;
}

SeedPathKind ClassifySeedPath(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return SeedPathKind::Other;
    const QString extension = path.mid(dot).toUpper();
    if (extension == QLatin1String(".TXT"))
        return SeedPathKind::SeedFile;
    if (extension == QLatin1String(".DLL") || extension == QLatin1String(".SO"))
        return SeedPathKind::Provider;
    return SeedPathKind::Other;
}

SeedSourceLoad LoadSeedSource(const QString& path, SeedSourceState& state, IUserPrompts& prompts) {
    SeedSourceLoad load;
    load.kind = ClassifySeedPath(path);
    const auto fail = [&](const char* text) {
        prompts.ShowMessage(QStringLiteral("Hints"), QString::fromLatin1(text), MsgIcon::Error);
        load.failed = true;
    };
    switch (load.kind) {
    case SeedPathKind::Provider:
        if (LoadSeedProvider(path, state) != SeedProviderLoad::Loaded)
            fail("Failed to load dynamic library!");
        break;
    case SeedPathKind::SeedFile:
        if (LoadSeedFile(path, state) == 0)
            fail("Failed to load seed file!");
        break;
    case SeedPathKind::Other:
        break;
    }
    return load;
}

QString SeedFileDialogFilter() {
    return QStringLiteral("Txt Files (*.txt);;Dll Files(*.dll *.so);;All Files (*)");
}

} // namespace tarvik
