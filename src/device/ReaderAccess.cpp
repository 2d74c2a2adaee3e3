#include "device/ReaderAccess.h"

#include <vector>

namespace tarvik {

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

bool PcscContext::Acquire(SCARDCONTEXT& context, LONG* failure) {
    if (!valid_) {
        const LONG status = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_);
        if (status != SCARD_S_SUCCESS) {
            if (failure != nullptr)
                *failure = status;
            return false;
        }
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

int64_t CardConnection::Connect(const QString& name) {
    Disconnect();
    SCARDCONTEXT context = 0;
    LONG failure = SCARD_E_NO_SERVICE;
    if (!context_.Acquire(context, &failure))
        return failure;
    const QByteArray readerName = name.toUtf8();
    const LONG status = SCardConnect(context, readerName.constData(), SCARD_SHARE_SHARED,
                                     SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card_, &protocol_);
    if (status != SCARD_S_SUCCESS) {
        card_ = 0;
        context_.DropAfter(status);
        return -1;
    }
    return card_;
}

void CardConnection::Disconnect() {
    if (card_ != 0)
        SCardDisconnect(card_, SCARD_LEAVE_CARD);
    card_ = 0;
    protocol_ = 0;
}

void CardConnection::Close() {
    Disconnect();
    context_.Release();
}

} // namespace tarvik
