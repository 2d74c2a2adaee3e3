#pragma once

#include <QString>
#include <cstdint>
#include <winscard.h>

namespace tarvik {

// The presence-test connection of the card poller. Only the CardPoller thread (at most one exists) and the
// start-up code before any thread is started touch these, so they need no guard.
extern SCARDCONTEXT g_hContext;
extern SCARDHANDLE g_hCard;
extern DWORD g_dwActiveProtocol;

// Appends every PC/SC reader name, each followed by "[E]", in PC/SC order, to readers ("A[E]B[E]").
// Works on a context of its own, so any thread may call it. Returns 0, or -1 when PC/SC is unavailable,
// the listing failed or no reader is attached; readers is then left unchanged. Names of any total length.
int BuildReaderList(QString& readers);

// A PC/SC context kept from one listing to the next, so a poller does not open a new connection to the
// service every pass. It is set up again after the service went away or restarted.
class PcscContext {
public:
    PcscContext() = default;
    ~PcscContext();
    PcscContext(const PcscContext&) = delete;
    PcscContext& operator=(const PcscContext&) = delete;

    // The context, established on first use; false when the service cannot be reached.
    bool Acquire(SCARDCONTEXT& context);
    // Forgets the context after a status that says it no longer works.
    void DropAfter(LONG status);
    void Release();

private:
    SCARDCONTEXT context_ = 0;
    bool valid_ = false;
};

// BuildReaderList on a kept context.
int BuildReaderList(QString& readers, PcscContext& context);

// Opens g_hContext and connects shared (T0 or T1) to the named reader into g_hCard.
// Returns the card handle (a pcsc-lite SCARDHANDLE widened to 64 bits) on success, -1 when the connect
// failed (the token is absent or the reader vanished), or the nonzero PC/SC status when no context could be
// established. Callers treat only -1 as "no token"; the context stays open until DisconnectReader.
int64_t ConnectReader(const QString& name);

// ConnectReader on a context the caller keeps (the card poller's, for its whole life): a pass then costs one
// connect and one disconnect, not a new session with the service. Sets g_hCard; same results.
int64_t ConnectReader(const QString& name, PcscContext& context);
// Closes the connection of ConnectReader(name, context), leaving the kept context open.
void DisconnectCard();

// Closes the connection and the context, ignoring errors, so it is safe when nothing is open.
// Always returns 0; both handles are 0 afterwards.
int DisconnectReader();

} // namespace tarvik
