#pragma once

namespace tarvik {

// pcsc-lite's client library (1.9.9, as in Debian 12) keeps one list of contexts and a list of card handles
// per context. A disconnect walks all of them without the library's own lock, while another thread's release
// frees a context and its list: the disconnect then follows freed memory and the process crashes. A connect
// changes its context's list outside that lock too. The device library opens a context and a card for each
// call, so every reader burning at once meets this all the time.
//
// This process's definitions of SCardEstablishContext, SCardReleaseContext, SCardConnect and SCardDisconnect
// (PcscClientGuard.cpp) stand in for the library's, and the executable exports them, so the device library
// binds to them too: they run one at a time. Each is one short exchange with pcscd. Calls on a card (a
// transmit to a slow token) and the wait for card events are not held up, so one reader never stalls the
// others; their handle lookups take the library's own lock and only read.
//
// Resolves the library's own entries; loading the device library calls it first, so every executable that
// loads one has the guard linked in.
bool InstallPcscClientGuard();

} // namespace tarvik
