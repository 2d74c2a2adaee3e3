#include "production/TokenStep.h"

#include "device/DeviceStatus.h"
#include "device/SerialKey.h"
#include "operations/SeedBurn.h"
#include "production/JournalStep.h"
#include "production/Verify.h"

namespace tarvik {

namespace {

TokenResult ResultOf(const TokenOutcome& out, const SeedBurnOutcome& burn, int32_t verifyStatus,
                     bool verify) {
    if (out.burnStatus != STATUS_OK) {
        if (out.refusal)
            return TokenResult::RefusedByJournal;
        if (out.burnStatus == STATUS_TOKEN_CHANGED)
            return TokenResult::TokenChanged;
        if (burn.tokenLoss != OperationContext::TokenLoss::None)
            return TokenResult::PulledOut;
        return TokenResult::Failed;
    }
    if (verifyStatus != STATUS_OK)
        return IsVerifyFailure(verifyStatus) ? TokenResult::VerifyMismatch : TokenResult::Failed;
    if (out.record && !out.record->finished)
        return TokenResult::Failed;
    return verify ? TokenResult::BurnedAndVerified : TokenResult::Burned;
}

} // namespace

TokenStep::TokenStep(LineState& line, QString reader, std::shared_ptr<JournalSeedSource> journal)
    : line_(line), reader_(std::move(reader)), channel_(line.sink.ReaderAttached(reader_)),
      input_(line.config.seeds), journal_(std::move(journal)) {
    // Each reader remembers the seed it handed out for its own token under way. Journaled seeds bring their
    // own settings (a pending record's may differ from this run's).
    seeds_ = journal_ ? std::make_shared<LineSeedSource>(journal_, std::nullopt)
                      : std::make_shared<LineSeedSource>(line.config.seeds.bySerial, line.config.settings);
    input_.bySerial = seeds_;
    line_.sink.ReaderStateChanged(reader_, ReaderState::WaitingForToken);
}

bool TokenStep::Run(const QString& serial) {
    if (line_.Stopped() || serial.isEmpty())
        return false;
    const ProductionLineConfig& config = line_.config;
    const OperationContext ctx{*config.api, channel_->Prompts(), channel_->Rows(), reader_, config.key,
                               serial,      config.profile};
    // When verifying, the log line waits for the verdict, so the burn writes into a log that is never opened.
    LogFile unopened;
    LogFile& log = *config.log;
    seeds_->NextToken();
    if (journal_)
        journal_->NextToken();
    line_.sink.ReaderStateChanged(reader_, ReaderState::Burning);
    const SeedBurnOutcome burn = RunSeedBurn(ctx, input_, config.verify ? unopened : log, line_.clock, {});
    if (!burn.attempted)
        return false;

    TokenOutcome out;
    out.reader = reader_;
    out.serial = serial;
    out.profile = config.profile;
    out.started = burn.started;
    out.burnStatus = burn.status;
    out.sourceFailure = burn.sourceFailure;
    out.seedMayBeWritten = burn.seedMayBeWritten;
    int32_t verifyStatus = STATUS_OK;
    if (config.verify && burn.status == STATUS_OK) {
        line_.sink.ReaderStateChanged(reader_, ReaderState::Verifying);
        const QByteArray serialText = QByteArray::fromStdString(SerialKey(serial));
        WrittenSeed written;
        // The seed the burn has just written: it was given for this token.
        seeds_->SeedGiven(serialText, written.seed);
        // A verifying line always has settings: its own, or the source's for a token it holds a seed for.
        const SeedSettings settings = seeds_->SettingsFor(serialText).value_or(SeedSettings{"SHA1", 6, 30});
        written.algorithm = settings.algorithm;
        written.digits = settings.digits;
        written.step = settings.timeStep;
        out.verify = VerifyWrittenSeed(ctx, written, line_.clock);
        verifyStatus = out.verify->status;
    }
    if (journal_) {
        if (const std::optional<JournalSeedSource::Refused> refused = journal_->LastRefusal())
            out.refusal = JournalRefusal{refused->kind, refused->station, refused->time};
        out.record = FinishTokenRecord(
            *journal_, SeedVerdict(burn.status, burn.seedMayBeWritten, config.verify, verifyStatus));
    }
    out.success =
        burn.status == STATUS_OK && verifyStatus == STATUS_OK && (!out.record || out.record->finished);
    out.result = ResultOf(out, burn, verifyStatus, config.verify);
    bool logFailed = burn.logFailed;
    if (config.verify && log.AppendBurnLine(burn.started, serial, out.success) == LogWrite::Failed) {
        logFailed = true;
        channel_->Prompts().ShowMessage(QStringLiteral("Hints"), LogWriteFailedMessage(log), MsgIcon::Error);
    }
    out.logged = !logFailed;
    line_.Count(reader_, out.success, IsVerifyFailure(verifyStatus));
    line_.sink.TokenFinished(*channel_, out);
    line_.sink.ReaderStateChanged(reader_, out.success ? ReaderState::Done : ReaderState::Failed);
    // A journal that cannot record the next token ends the line, as a log that cannot does.
    if (journal_ && (journal_->PoolRanDry() || journal_->RanOutOfSpace()))
        line_.StopForJournal(out.record && !out.record->finished ? out.record->error : burn.sourceFailure);
    // The token's record is not in the log: the line ends here rather than burn tokens nobody can trace.
    if (logFailed)
        line_.StopForLog(LogWriteFailedMessage(log));
    return true;
}

} // namespace tarvik
