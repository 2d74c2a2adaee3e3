#pragma once

#include "journal/JournalOutage.h"
#include "production/LineState.h"
#include "production/ProductionLineConfig.h"
#include "production/ProductionSink.h"

#include <QString>
#include <functional>
#include <list>
#include <map>
#include <memory>

namespace tarvik {

class ReaderFollower;
class ReaderWorker;

// The production line both front ends run: each token plugged into a reader of the line gets its seed
// (recorded in the journal first, when there is one), is burned, verified when asked, has its journal
// record finished and its Tarvik-Log.txt line written, is counted, and is reported to the sink as a typed
// outcome, before the next token on that reader is taken. Each reader has a worker thread of its own; a
// token pulled or failing on one reader fails alone. The line stops taking tokens by itself when a log
// line cannot be written or the journal cannot go on (the sink hears of it), and ends on Stop.
class ProductionLine {
public:
    ProductionLine(ProductionLineConfig config, IProductionSink& sink);
    // Stops the line as Stop does.
    ~ProductionLine();
    ProductionLine(const ProductionLine&) = delete;
    ProductionLine& operator=(const ProductionLine&) = delete;

    // Starts the readers' workers (or the thread that follows the reader list). The threads take no signals
    // when the caller blocks them around this call.
    void Start();
    // Ends the line: every reader's token under way is finished, its line written and its outcome
    // reported, before this returns. Call it from a thread the sink does not wait for.
    void Stop();

    // No further token is taken: a log line could not be written, or the journal cannot go on.
    bool Stopped() const { return state_.Stopped(); }
    bool LogFailed() const { return state_.LogFailed(); }
    bool JournalStopped() const { return state_.JournalStopped(); }
    QString JournalStopReason() const { return state_.JournalStopReason(); }
    LineCounts Totals() const { return state_.Totals(); }
    // The counts of each reader that burned a token, by name.
    std::map<QString, LineCounts> PerReader() const { return state_.PerReader(); }

    // An outage watch for the line's journal source (JournalSeedSource::Options::outage) that tells the sink
    // when the journal stops answering and when it answers again; stopping says the line is ending, so a
    // worker waiting for the journal gives up.
    static std::shared_ptr<JournalOutage> OutageFor(IProductionSink& sink, std::function<bool()> stopping);

private:
    LineState state_;
    std::list<std::unique_ptr<ReaderWorker>> fixed_;
    std::unique_ptr<ReaderFollower> follower_;
};

} // namespace tarvik
