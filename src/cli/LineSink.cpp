/*
 * Prints the production line's events on the command line. ReaderAttached gives each reader a
 * channel: with one reader, it borrows the session's prompts and rows; when readers are named, the
 * channel owns new ones. TokenFinished turns each outcome into one CommandResult and emits it
 * through that same channel.
 */
#include "cli/LineSink.h"

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/VerifyStep.h"
#include "device/DeviceStatus.h"
#include "log/LogFile.h"
#include "production/OutcomeWords.h"

#include <cstdio>

namespace tarvik::cli {

namespace {

// A reader's prompts and rows: the run's own, or (with several readers) the reader's.
class CliReaderChannel final : public IReaderChannel {
public:
    CliReaderChannel(CliPrompts& prompts, CliLog& rows) : prompts_(prompts), rows_(rows) {}
    // prompts_ and rows_ bind to the owned objects. This only works because ownPrompts_ and
    // ownRows_ are declared first and so are built first.
    explicit CliReaderChannel(std::unique_ptr<CliPrompts> prompts)
        : ownPrompts_(std::move(prompts)), ownRows_(std::make_unique<CliLog>()), prompts_(*ownPrompts_),
          rows_(*ownRows_) {}

    CliPrompts& Prompts() override { return prompts_; }
    CliLog& Rows() override { return rows_; }

private:
    std::unique_ptr<CliPrompts> ownPrompts_;
    std::unique_ptr<CliLog> ownRows_;
    CliPrompts& prompts_;
    CliLog& rows_;
};

} // namespace

std::unique_ptr<IReaderChannel> LineSink::ReaderAttached(const QString&) {
    if (namesReaders_)
        return std::make_unique<CliReaderChannel>(session_.NewPrompts());
    return std::make_unique<CliReaderChannel>(session_.Prompts(), session_.Log());
}

void LineSink::ReaderNotServed(const QString& reader, int limit) {
    session_.Prompts().Note(
        MsgIcon::Warning, QStringLiteral("\"%1\" is not served: pcsc-lite serves at most %2 readers at once")
                              .arg(reader)
                              .arg(limit));
}

void LineSink::TokenFinished(IReaderChannel& channel, const TokenOutcome& o) {
    // This cast holds only for channels made by ReaderAttached.
    auto& reader = static_cast<CliReaderChannel&>(channel);
    CommandResult r = session_.Result(o.burnStatus);
    r.fields.insert("reader", o.reader);
    r.fields.insert("serial", o.serial);
    r.fields.insert("profile", o.profile);
    r.fields.insert("time", QString::fromStdString(FormatLogTimestamp(o.started)).trimmed());
    // A refusal counts only when nothing was written and the prompt was declined, so only then
    // does the error suggest --yes.
    const bool refused = o.burnStatus == STATUS_NOTHING_WRITTEN && reader.Prompts().RefusedQuestion();
    const QString words = BurnFailureWords(o, refused);
    if (!words.isEmpty())
        r.error =
            WithStatus(refused ? words + QStringLiteral("; overwrite with --yes") : words, o.burnStatus);
    if (o.verify)
        WordVerify(reader.Rows(), *o.verify, r);
    WordJournalRecord(reader.Rows(), o.record, r);
    r.fields.insert("logged", o.logged);
    // The log file's line without its CR LF, and why a token failed.
    QString line = QString::fromStdString(FormatBurnLine(o.started, o.serial, o.success)).chopped(2);
    if (namesReaders_)
        line = QStringLiteral("%1: %2").arg(o.reader, line);
    if (!o.success)
        line += QStringLiteral(": ") + r.error;
    r.lines.append(line);
    // Text output shows the reason once, inside the line. JSON keeps it in its error field.
    if (!session_.Json())
        r.error.clear();
    session_.EmitWith(r, reader.Prompts(), reader.Rows());
}

void LineSink::LineStopping(LineStop, const QString&) {
    WakeInterruptWait();
}

void LineSink::Warn(const QString& text) {
    std::fputs(QStringLiteral("Warning: %1\n").arg(text).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace tarvik::cli
