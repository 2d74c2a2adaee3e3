/*
 * Turns a production line's reports into calls on the station window: each StationSink method runs
 * on a line thread and posts a lambda holding its own copy of events_ to the mailbox, so the
 * window acts on it later on its own thread. Each attached reader gets a StationChannel, whose
 * prompts pass Ok-only notices without waiting, send other questions to the operator through
 * questions_ and remember a refusal, while its log rows are dropped. TokenFinished reads and
 * clears that refusal, then words the outcome before posting the row.
 */
#include "app/station/StationSink.h"

#include "production/OutcomeWords.h"

#include <utility>

namespace tarvik {

namespace {

// A reader's prompts: the overwrite question goes to the operator on the window's thread; the burn's
// "Hints" messages are kept for the token's Result, not shown as a box per token.
class StationPrompts final : public IUserPrompts {
public:
    StationPrompts(WorkerQuestions& questions, IUserPrompts& windowPrompts)
        : questions_(questions), windowPrompts_(windowPrompts) {}

    MsgResult ShowMessage(const QString& caption, const QString& text, MsgIcon icon,
                          MsgButtons buttons) override {
        // An Ok-only message needs no answer, so the worker returns at once instead of waiting on
        // the window.
        if (buttons == MsgButtons::Ok)
            return MsgResult::Ok;
        const MsgResult answer = questions_.Ask([this, caption, text, icon, buttons] {
            return windowPrompts_.ShowMessage(caption, text, icon, buttons);
        });
        // Any answer but Ok marks the token as refused until TakeRefused clears the mark.
        if (answer != MsgResult::Ok)
            refused_ = true;
        return answer;
    }
    // A worker never opens a file dialog: the name it gets is always empty.
    QString GetOpenFileName(const QString&, const QString&) override { return QString(); }
    void NoteWaiting(const QString&) override {}

    // Whether the operator answered no since the last call.
    bool TakeRefused() { return std::exchange(refused_, false); }

private:
    WorkerQuestions& questions_;
    IUserPrompts& windowPrompts_;
    bool refused_ = false; // the worker's thread only
};

// The rows a burn adds go nowhere: the station's table shows each token's outcome instead.
class NoRows final : public IOperationLog {
public:
    void AddLogRow(const QString&, int, bool) override {}
};

class StationChannel final : public IReaderChannel {
public:
    StationChannel(WorkerQuestions& questions, IUserPrompts& windowPrompts)
        : prompts_(questions, windowPrompts) {}
    StationPrompts& Prompts() override { return prompts_; }
    IOperationLog& Rows() override { return rows_; }

private:
    StationPrompts prompts_;
    NoRows rows_;
};

} // namespace

// The first non-empty text wins: a burn with no failure words whose verify status is nonzero shows
// the verify message, even when its log entry also failed.
QString StationResultWords(const TokenOutcome& o, bool questionRefused) {
    QString words = BurnFailureWords(o, questionRefused);
    if (words.isEmpty() && o.verify && o.verify->status != 0)
        words = o.verify->message;
    if (words.isEmpty() && o.record && !o.record->finished)
        words = o.record->error;
    if (words.isEmpty() && !o.logged)
        words = QStringLiteral("Can't write log file!");
    if (words.isEmpty() && !o.success)
        words = QStringLiteral("fail");
    return words.isEmpty() ? QStringLiteral("Success") : words;
}

std::unique_ptr<IReaderChannel> StationSink::ReaderAttached(const QString& reader) {
    mailbox_.Post([events = events_, reader] { events.readerAttached(reader); });
    // Each reader gets its own channel, so one reader's refusal never marks another's token.
    return std::make_unique<StationChannel>(questions_, windowPrompts_);
}

void StationSink::ReaderDetached(const QString& reader) {
    // A detached reader is shown as Unplugged; its row stays in the table.
    ReaderStateChanged(reader, ReaderState::Unplugged);
}

void StationSink::ReaderStateChanged(const QString& reader, ReaderState state) {
    mailbox_.Post([events = events_, reader, state] { events.readerState(reader, state); });
}

void StationSink::TokenFinished(IReaderChannel& channel, const TokenOutcome& o) {
    // Every channel this sink hands out is a StationChannel, so the cast holds; clearing the mark
    // here lets the reader's next token start unrefused.
    const bool refused = static_cast<StationPrompts&>(channel.Prompts()).TakeRefused();
    StationTokenRow row{o.reader, o.serial, o.success, StationResultWords(o, refused)};
    mailbox_.Post([events = events_, row] { events.tokenFinished(row); });
}

void StationSink::LineStopping(LineStop, const QString& reason) {
    mailbox_.Post([events = events_, reason] { events.lineStopping(reason); });
}

void StationSink::JournalUnanswered(const QString& text) {
    mailbox_.Post([events = events_, text] { events.journal(text, true); });
}

void StationSink::JournalAnswersAgain(const QString& text) {
    mailbox_.Post([events = events_, text] { events.journal(text, false); });
}

} // namespace tarvik
