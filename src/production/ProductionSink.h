#pragma once

#include "common/UserPrompts.h"
#include "device/OperationContext.h"
#include "journal/Journal.h"
#include "production/JournalStep.h"
#include "production/Verify.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

namespace tarvik {

// Where a reader of the line stands. Done and Failed last until the next token's burn starts.
enum class ReaderState { WaitingForToken, Burning, Verifying, Done, Failed, Unplugged };

// What became of one token.
enum class TokenResult {
    BurnedAndVerified, // written, and the token's code proved it
    Burned,            // written; the line does not verify
    RefusedByJournal,  // the journal would not hand out a seed for it (see TokenOutcome::refusal)
    Failed,            // the burn, the verify's reads or the journal's verdict failed (see the statuses)
    VerifyMismatch,    // written, but the token's code or clock is not the seed's
    PulledOut,         // the token went away (or the PC/SC service was lost) during the write
    TokenChanged,      // another token was found in the reader before the write
};

// The journal's refusal of a token: what it found, the station that holds the token and since when.
struct JournalRefusal {
    ClaimResult::Refusal kind = ClaimResult::Refusal::None;
    QString station;
    QDateTime time;
};

// One token's passage through the line, in the order the line took its steps.
struct TokenOutcome {
    QString reader;
    QString serial;
    int profile = 0;
    std::time_t started = 0; // the time its log line carries
    TokenResult result = TokenResult::Failed;
    // The burn: 0 when written; else the first failing status (STATUS_NOTHING_WRITTEN when nothing was).
    int32_t burnStatus = 0;
    // The seed source's own failure (a provider that crashed, the journal's refusal in its words).
    QString sourceFailure;
    bool seedMayBeWritten = false;
    std::optional<VerifyOutcome> verify;   // when the line verifies and the seed was written
    std::optional<JournalRefusal> refusal; // RefusedByJournal
    std::optional<TokenRecord> record;     // the journal's record of this token, its verdict given
    bool logged = true;                    // its Tarvik-Log.txt line was written
    bool success = false;                  // counted as Success (the log line says so)

    bool Resumed() const { return record && record->resumed; }
};

// Why the line takes no further token.
enum class LineStop {
    LogNotWritten,    // a token's log line could not be written
    JournalCannotGoOn // the pool ran dry or the journal's disk ran full
};

// The operator's side of one reader's worker: where its burn asks and tells (the overwrite question, the
// "Hints" messages) and where its outcome rows go. Made by the front end when the reader joins the line;
// used only from that worker's thread, and by the sink while it handles that worker's outcome.
class IReaderChannel {
public:
    virtual ~IReaderChannel() = default;
    virtual IUserPrompts& Prompts() = 0;
    virtual IOperationLog& Rows() = 0;
};

// What the line tells its front end. Calls come from the line's threads (a reader's worker, or the thread
// following the reader list), and calls for different readers may come at the same time; only a fixed
// reader's ReaderAttached and first WaitingForToken come from the thread that calls Start. A window posts
// each call to its own thread, and must never block the line's threads on it: that thread may be waiting
// in ProductionLine::Stop. A reader's own calls come in order, but for one: a reader unplugged during a burn
// reports that token's outcome after its Unplugged state.
class IProductionSink {
public:
    virtual ~IProductionSink() = default;

    // A reader joined the line: the channel its worker uses until it ends.
    virtual std::unique_ptr<IReaderChannel> ReaderAttached(const QString& reader) = 0;
    // The reader was unplugged; its worker ends after the token under way.
    virtual void ReaderDetached(const QString&) {}
    // A reader the line does not serve: pcsc-lite serves at most limit readers at once.
    virtual void ReaderNotServed(const QString&, int /*limit*/) {}
    virtual void ReaderStateChanged(const QString&, ReaderState) {}
    // A token's outcome, after its log line and before the worker takes the next token. channel is the one
    // ReaderAttached gave for that reader.
    virtual void TokenFinished(IReaderChannel& channel, const TokenOutcome& outcome) = 0;
    // The line takes no further token (once, the first reason); reason is the journal's or the log's.
    virtual void LineStopping(LineStop, const QString& /*reason*/) {}
    // The journal stopped answering (no token is taken until it does), or answers again; text says so.
    virtual void JournalUnanswered(const QString&) {}
    virtual void JournalAnswersAgain(const QString&) {}
};

} // namespace tarvik
