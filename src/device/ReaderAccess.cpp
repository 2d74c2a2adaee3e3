#include "device/ReaderAccess.h"

#include <vector>

namespace tarvik {

SCARDCONTEXT g_hContext = 0;
SCARDHANDLE g_hCard = 0;
DWORD g_dwActiveProtocol = 0;

namespace {

// A reader plugged in between asking for the size and listing makes the buffer too small; ask again a few
// times rather than give up on the first race.
constexpr int kListAttempts = 5;

// Lists the readers of context as a PC/SC multi-string (names, each NUL-terminated, then one more NUL).
LONG ListReaders(SCARDCONTEXT context, std::vector<char>& multiString) {
    LONG status = SCARD_E_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < kListAttempts && status == SCARD_E_INSUFFICIENT_BUFFER; ++attempt) {
        DWORD needed = 0;
        status = SCardListReaders(context, nullptr, nullptr, &needed);
        if (status != SCARD_S_SUCCESS)
            return status;
        multiString.assign(needed, '\0');
        DWORD size = needed;
        status = SCardListReaders(context, nullptr, multiString.data(), &size);
        if (status == SCARD_S_SUCCESS)
            multiString.resize(size);
    }
    return status;
}

} // namespace

int BuildReaderList(QString& readers) {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return -1;
    std::vector<char> multiString;
    const LONG status = ListReaders(context, multiString);
    SCardReleaseContext(context);
    if (status != SCARD_S_SUCCESS)
        return -1;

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

int DisconnectReader() {
    SCardDisconnect(g_hCard, SCARD_LEAVE_CARD);
    g_hCard = 0;
    SCardReleaseContext(g_hContext);
    g_hContext = 0;
    return 0;
}

} // namespace tarvik
