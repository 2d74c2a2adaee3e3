#pragma once

#include "cli/Session.h"
#include "production/Verify.h"

namespace tarvik::cli {

// The --verify step of provision, bulk and line: proves the seed just written and puts the verdict on the
// command's result, the "verified" field and, when it fails, the status, its exit status and the reason. A
// seed that does not verify counts as a failure in the log's counters, as a failed write does.
VerifyOutcome VerifyIntoResult(Session& s, const OperationContext& ctx, const WrittenSeed& written,
                               const IClock& clock, CommandResult& result);
// Puts a verify's verdict on the result as VerifyIntoResult does, with the outcome rows kept in log (a
// production-line reader's own).
void WordVerify(CliLog& log, const VerifyOutcome& verdict, CommandResult& result);

} // namespace tarvik::cli
