#include "cli/VerifyStep.h"

#include "device/DeviceStatus.h"

namespace tarvik::cli {

VerifyOutcome VerifyIntoResult(Session& s, const OperationContext& ctx, const WrittenSeed& written,
                               const IClock& clock, CommandResult& result) {
    return VerifyIntoResult(s.Log(), ctx, written, clock, result);
}

VerifyOutcome VerifyIntoResult(CliLog& log, const OperationContext& ctx, const WrittenSeed& written,
                               const IClock& clock, CommandResult& result) {
    VerifyOutcome v = VerifyWrittenSeed(ctx, written, clock);
    result.fields.insert("verified", v.status == STATUS_OK);
    if (v.status != STATUS_OK) {
        result.status = v.status;
        result.exitCode = ExitCodeFor(v.status);
        result.error = v.message;
        log.MarkFailed();
    }
    return v;
}

} // namespace tarvik::cli
