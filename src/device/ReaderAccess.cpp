#include "device/ReaderAccess.h"

#include <vector>

namespace tarvik {

SCARDCONTEXT g_hContext = 0;
SCARDHANDLE g_hCard = 0;
DWORD g_dwActiveProtocol = 0;

namespace {

// Lists the readers of context as a PC/SC multi-string (names, each NUL-terminated, then one more NUL).
// The library sizes the buffer itself, so a listing of any length fits and a reader plugged in meanwhile
// cannot make it too small; one request to the service per listing.
LONG ListReaders(SCARDCONTEXT context, std::vector<char>& multiString) {
    char* listed = nullptr;
    DWORD size = SCARD_AUTOALLOCATE;
    const LONG status = SCardListReaders(context, nullptr, reinterpret_cast<char*>(&listed), &size);
    if (status != SCARD_S_SUCCESS)
        return status;
    multiString.assign(listed, listed + size);
    SCardFreeMemory(context, listed);
    return SCARD_S_SUCCESS;
}

} // namespace

int BuildReaderList(QString& readers) {
    PcscContext context;
    return BuildReaderList(readers, context);
}

PcscContext::~PcscContext() {
    Release();
}

bool PcscContext::Acquire(SCARDCONTEXT& context) {
    if (!valid_) {
        if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_) != SCARD_S_SUCCESS)
            return false;
        valid_ = true;
    }
    context = context_;
    return true;
}

void PcscContext::DropAfter(LONG status) {
    switch (status) {
    case SCARD_E_NO_SERVICE:
    case SCARD_E_SERVICE_STOPPED:
    case SCARD_E_INVALID_HANDLE:
    case SCARD_F_COMM_ERROR:
    case SCARD_F_INTERNAL_ERROR:
        Release();
        break;
    default:
        break;
    }
}

void PcscContext::Release() {
    if (valid_)
        SCardReleaseContext(context_);
    context_ = 0;
    valid_ = false;
}

int BuildReaderList(QString& readers, PcscContext& pcsc) {
    SCARDCONTEXT context = 0;
    if (!pcsc.Acquire(context))
        return -1;
    std::vector<char> multiString;
    const LONG status = ListReaders(context, multiString);
    if (status != SCARD_S_SUCCESS) {
        pcsc.DropAfter(status);
        return -1;
    }

    // Build the whole text first so a failure never leaves the caller's text half-appended.
    QString listed;
    const char* const end = multiString.data() + multiString.size();
    for (const char* name = multiString.data(); name < end && *name != '\0';) {
        const char* nameEnd = name;
        while (nameEnd < end && *nameEnd != '\0')
            ++nameEnd;
        listed += QString::fromUtf8(name, nameEnd - name);
        listed += QStringLiteral("[E]");
        name = nameEnd + 1;
    }
    readers += listed;
    return 0;
}

int64_t ConnectReader(const QString& name) {
    const LONG established = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &g_hContext);
    if (established != SCARD_S_SUCCESS)
        return established;
    const QByteArray readerName = name.toUtf8();
    if (SCardConnect(g_hContext, readerName.constData(), SCARD_SHARE_SHARED,
                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &g_hCard, &g_dwActiveProtocol) != SCARD_S_SUCCESS)
        return -1;
    return g_hCard;
}

int64_t ConnectReader(const QString& name, PcscContext& pcsc) {
    SCARDCONTEXT context = 0;
    if (!pcsc.Acquire(context))
        return SCARD_E_NO_SERVICE;
    const QByteArray readerName = name.toUtf8();
    const LONG status = SCardConnect(context, readerName.constData(), SCARD_SHARE_SHARED,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &g_hCard, &g_dwActiveProtocol);
    if (status != SCARD_S_SUCCESS) {
        g_hCard = 0;
        pcsc.DropAfter(status);
        return -1;
    }
    return g_hCard;
}

void DisconnectCard() {
    if (g_hCard != 0)
        SCardDisconnect(g_hCard, SCARD_LEAVE_CARD);
    g_hCard = 0;
}

int DisconnectReader() {
    SCardDisconnect(g_hCard, SCARD_LEAVE_CARD);
    g_hCard = 0;
    SCardReleaseContext(g_hContext);
    g_hContext = 0;
    return 0;
}

} // namespace tarvik
