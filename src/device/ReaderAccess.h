#pragma once

#include <QString>
#include <cstdint>
#include <winscard.h>

namespace tarvik {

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

    // The context, established on first use; false when the service cannot be reached (the status, when asked
    // for, says why).
    bool Acquire(SCARDCONTEXT& context, LONG* failure = nullptr);
    bool IsValid() const { return valid_; }
    // Forgets the context after a status that says it no longer works.
    void DropAfter(LONG status);
    void Release();

private:
    SCARDCONTEXT context_ = 0;
    bool valid_ = false;
};

// BuildReaderList on a kept context.
int BuildReaderList(QString& readers, PcscContext& context);

// A connection to the token in one reader, on a PC/SC context of its own that it keeps from one connect to
// the next: a poller's pass then costs one connect and one disconnect, not a new session with the service.
// pcsc-lite forbids sharing a context between threads, so one thread at a time uses it.
class CardConnection {
public:
    CardConnection() = default;
    ~CardConnection() { Close(); }
    CardConnection(const CardConnection&) = delete;
    CardConnection& operator=(const CardConnection&) = delete;

    // Connects shared (T0 or T1) to the named reader. Returns the card handle (a pcsc-lite SCARDHANDLE
    // widened to 64 bits) on success, -1 when the connect failed (the token is absent or the reader
    // vanished), or the nonzero PC/SC status when no context could be established. Callers treat only -1 as
    // "no token".
    int64_t Connect(const QString& name);
    // Leaves the card; the context stays open for the next connect.
    void Disconnect();
    // Leaves the card and releases the context; safe when nothing is open.
    void Close();

    // The kept context, for waits on the same reader.
    PcscContext& Context() { return context_; }
    SCARDHANDLE Card() const { return card_; }
    DWORD Protocol() const { return protocol_; }
    bool HasContext() const { return context_.IsValid(); }

private:
    PcscContext context_;
    SCARDHANDLE card_ = 0;
    DWORD protocol_ = 0;
};

} // namespace tarvik
