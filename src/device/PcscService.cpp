/*
 * Probes the PC/SC service by opening a throwaway system-scope context.
 */
#include "device/PcscService.h"

#include <winscard.h>

namespace tarvik {

bool PcscServiceAnswers() {
    SCARDCONTEXT context = 0;
    const LONG status = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    // Other refusals still came from a running service, so they count as an answer.
    if (status != SCARD_S_SUCCESS)
        return status != SCARD_E_NO_SERVICE && status != SCARD_E_SERVICE_STOPPED;
    SCardReleaseContext(context);
    return true;
}

} // namespace tarvik
