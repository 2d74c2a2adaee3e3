#pragma once

#include "production/LineSeedSource.h"
#include "production/LineState.h"
#include "production/ProductionSink.h"

#include <QString>
#include <memory>

namespace tarvik {

// One reader's passage of each token through the line, in this order: the seed (from the journal, written
// ahead, when there is one), the burn, the verify, the journal's verdict, the log line, the counts, the
// outcome to the sink, and last whether the line can go on. Runs on the reader's watcher thread; its seed
// bookkeeping is its own, so readers never share a token under way.
class TokenStep {
public:
    TokenStep(LineState& line, QString reader, std::shared_ptr<JournalSeedSource> journal);

    const QString& Reader() const { return reader_; }
    // The token with this serial number is in the reader. False when nothing was tried on it (the line has
    // stopped, or no serial number was read).
    bool Run(const QString& serial);

private:
    LineState& line_;
    const QString reader_;
    const std::unique_ptr<IReaderChannel> channel_;
    SeedInput input_;
    const std::shared_ptr<JournalSeedSource> journal_;
    std::shared_ptr<LineSeedSource> seeds_;
};

} // namespace tarvik
