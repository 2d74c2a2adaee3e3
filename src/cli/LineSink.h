#pragma once

#include "cli/CliPrompts.h"
#include "cli/Session.h"
#include "production/ProductionSink.h"

#include <memory>

namespace tarvik::cli {

// The command line's words for the production line: each token's outcome printed as one result (or one JSON
// object) as soon as it is known, with the messages and rows its burn gathered. With one reader the run's
// own prompts and rows take them; with several, each reader gathers its own and its lines name it.
class LineSink final : public IProductionSink {
public:
    LineSink(Session& s, bool namesReaders) : session_(s), namesReaders_(namesReaders) {}

    std::unique_ptr<IReaderChannel> ReaderAttached(const QString& reader) override;
    void ReaderNotServed(const QString& reader, int limit) override;
    void TokenFinished(IReaderChannel& channel, const TokenOutcome& outcome) override;
    // The wait for Ctrl+C looks again, and finds the line stopped.
    void LineStopping(LineStop, const QString&) override;
    void JournalUnanswered(const QString& text) override { Warn(text); }
    void JournalAnswersAgain(const QString& text) override { Warn(text); }

private:
    // On standard error even with --json, whose results hold no such message: the operator must see it.
    static void Warn(const QString& text);

    Session& session_;
    const bool namesReaders_;
};

} // namespace tarvik::cli
