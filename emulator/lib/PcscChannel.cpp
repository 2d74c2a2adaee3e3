/*
 * Builds a short APDU from a command byte and optional data, sends it to the named reader over a
 * fresh pcsc-lite context and connection, and returns the answer without its status word. The
 * Session guard releases the card and then the context on each return path, so an early return
 * after a failed connect or transmit leaves nothing open.
 */
#include "PcscChannel.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

namespace tarvik::korrin {
namespace {
// Closes what was opened, in reverse order, on every way out.
struct Session {
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    bool haveContext = false;
    bool haveCard = false;
    ~Session() {
        if (haveCard)
            SCardDisconnect(card, SCARD_LEAVE_CARD);
        if (haveContext)
            SCardReleaseContext(context);
    }
};
} // namespace

int32_t exchange(const char* reader, wire::Ins ins, std::span<const uint8_t> data,
                 std::vector<uint8_t>& answer) {
    // Lc is one byte, so longer data cannot be encoded; the check runs before any reader is
    // touched.
    if (data.size() > wire::kShortApduMaxData)
        return wire::status::kBadParameter;
    std::vector<uint8_t> apdu{wire::kCla, static_cast<uint8_t>(ins), 0x00, 0x00};
    if (!data.empty()) {
        apdu.push_back(static_cast<uint8_t>(data.size()));
        apdu.insert(apdu.end(), data.begin(), data.end());
    }
    apdu.push_back(0x00); // Le: up to 256 bytes back

    Session s;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &s.context) != SCARD_S_SUCCESS)
        return wire::status::kNotConnected;
    // Each flag is set only after its call succeeds, so the destructor releases only what was
    // acquired.
    s.haveContext = true;
    DWORD protocol = 0;
    if (SCardConnect(s.context, reader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &s.card,
                     &protocol) != SCARD_S_SUCCESS)
        return wire::status::kNotConnected;
    s.haveCard = true;

    // 256 data bytes, the most that Le 00 allows, plus the 2 status-word bytes.
    uint8_t received[258];
    DWORD receivedLength = sizeof received;
    // The PCI header must match the protocol the connect negotiated; any protocol other than T=0
    // is sent as T=1.
    const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
    if (SCardTransmit(s.card, pci, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr, received,
                      &receivedLength) != SCARD_S_SUCCESS)
        return wire::status::kNotConnected;
    // Fewer than 2 bytes cannot hold a status word, and a length above the buffer would make the
    // indexing below read past it.
    if (receivedLength < 2 || receivedLength > sizeof received)
        return wire::status::kBadResponse;
    const auto sw = static_cast<uint16_t>(received[receivedLength - 2] << 8 | received[receivedLength - 1]);
    if (sw != wire::kSwOk)
        return wire::status::kBadResponse;
    answer.assign(received, received + receivedLength - 2);
    return wire::status::kOk;
}

} // namespace tarvik::korrin
