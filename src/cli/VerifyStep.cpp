#include "cli/VerifyStep.h"

#include "device/DeviceStatus.h"

namespace tarvik::cli {

VerifyOutcome VerifyIntoResult(Session& s, const OperationContext& ctx, const WrittenSeed& written,
                               const IClock& clock, CommandResult& result) {
    VerifyOutcome v = VerifyWrittenSeed(ctx, written, clock);
    WordVerify(s.Log(), v, result);
    return v;
}

void WordVerify(CliLog& log, const VerifyOutcome& v, CommandResult& result) {
    result.fields.insert("verified", v.status == STATUS_OK);
    if (v.status != STATUS_OK) {
        result.status = v.status;
        result.exitCode = ExitCodeFor(v.status);
        result.error = v.message;
        log.MarkFailed();
    }
}

} // namespace tarvik::cli
