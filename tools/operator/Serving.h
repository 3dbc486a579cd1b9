// Pieces the stand-in operator's routes share: the server's stop flag, the
// byte pattern of the sized answers, waiting that ends when the client goes
// away, and finding or resetting a request's own connection.
//
// Threads: any of the server's threads.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace serving {

// Set once the server is stopping: waits end, streamed answers give up.
extern std::atomic<bool> g_stopping;

// Reads a whole decimal number within [lo, hi].
bool ParseInt(const char* s, long long lo, long long hi, long long* out);

// The body of the sized routes: byte i of an answer is 'a' + (i % 256) % 26,
// so a client can check any range of a download.
const std::string& Pattern();
bool WritePattern(size_t offset, size_t length, httplib::DataSink& sink);

// Whether the client closed the connection on socket fd (-1: unknown, no).
bool PeerGone(int fd);
// Sleeps up to ms, in small steps, returning early when the server stops or
// the client on socket fd goes away.
void InterruptibleSleep(long long ms, int fd = -1);

// The accepted socket of a request (its peer is the request's remote address
// and port, its local port ours), so a route can wait on or abort it; -1 when
// it cannot be found.
int FindConnection(const httplib::Request& req);
// Resets the connection of req (RST instead of an orderly close). req needs
// only its remote address and port and its local port, so a copy made in a
// route's handler serves inside its content provider.
void ResetConnection(const httplib::Request& req);

}  // namespace serving
