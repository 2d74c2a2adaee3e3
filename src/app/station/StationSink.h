#pragma once

#include "app/WorkerQuestions.h"
#include "common/ThreadMailbox.h"
#include "production/ProductionSink.h"

#include <QString>
#include <functional>
#include <memory>

namespace tarvik {

// One token's outcome as a row of the station's table shows it.
struct StationTokenRow {
    QString reader;
    QString serial;
    bool success = false;
    QString result; // the outcome's words
};

// What the station's window does with the line's reports; each is called on the window's thread.
struct StationEvents {
    std::function<void(const QString& reader)> readerAttached;
    std::function<void(const QString& reader, ReaderState)> readerState;
    std::function<void(const StationTokenRow&)> tokenFinished;
    std::function<void(const QString& reason)> lineStopping;
    std::function<void(const QString& text, bool unanswered)> journal;
};

// The station's sink: called on the line's threads, it words each outcome there (reading the reader's
// channel before the worker takes the next token) and posts everything to the window's thread; it never
// waits for the window, except for a question the operator must answer (the overwrite question), which
// goes through questions.
class StationSink final : public IProductionSink {
public:
    StationSink(ThreadMailbox& mailbox, WorkerQuestions& questions, IUserPrompts& windowPrompts,
                StationEvents events)
        : mailbox_(mailbox), questions_(questions), windowPrompts_(windowPrompts),
          events_(std::move(events)) {}

    std::unique_ptr<IReaderChannel> ReaderAttached(const QString& reader) override;
    void ReaderDetached(const QString& reader) override;
    void ReaderStateChanged(const QString& reader, ReaderState state) override;
    void TokenFinished(IReaderChannel& channel, const TokenOutcome& outcome) override;
    void LineStopping(LineStop, const QString& reason) override;
    void JournalUnanswered(const QString& text) override;
    void JournalAnswersAgain(const QString& text) override;

private:
    ThreadMailbox& mailbox_;
    WorkerQuestions& questions_;
    IUserPrompts& windowPrompts_;
    const StationEvents events_;
};

// The Result words of an outcome, the same as the command line's: the burn's failure, the verify's, the
// journal's; "Success" for a token burned (and proven).
QString StationResultWords(const TokenOutcome& outcome, bool questionRefused);

} // namespace tarvik
