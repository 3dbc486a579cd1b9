/*
 * Helpers shared by the operator's server threads. g_stopping is the one shared stop flag, and
 * each sleep here ends early when it is set or when the client's connection shuts down. The module
 * also parses integers strictly and provides a 64 KiB pattern that repeats every 256 bytes, with a
 * content provider to stream it. It can find a request's socket by scanning the process's
 * descriptors, and FindConnection is what ResetConnection uses to cut that socket with an RST.
 */
#include "Serving.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace serving {

// Read by every sleep and by the slow provider to stop early.
std::atomic<bool> g_stopping{false};

bool ParseInt(const char* s, long long lo, long long hi, long long* out) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s, &end, 10);
  // Fails on empty text, trailing characters ("12x"), overflow (errno ERANGE) or a value outside
  // [lo, hi]; *out is left untouched on failure.
  if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool PeerGone(int fd) {
  if (fd < 0) return false;
  // A zero time-out only checks and never waits; POLLRDHUP reports that the peer shut its side. An
  // fd of -1 is never counted as gone.
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void InterruptibleSleep(long long ms, int fd) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!g_stopping.load() && !PeerGone(fd) && std::chrono::steady_clock::now() < end) {
    auto left = end - std::chrono::steady_clock::now();
    // Sleeps in slices of at most 20 ms, so a stop or hang-up is noticed within about 20 ms.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
  }
}

const std::string& Pattern() {
  static const std::string p = [] {
    std::string s(1 << 16, '\0');
    // Byte i is 'a' + (i % 256) % 26, so 256 bytes repeat 256 times.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + (i % 256) % 26);
    return s;
  }();
  return p;
}

bool WritePattern(size_t offset, size_t length, httplib::DataSink& sink) {
  const std::string& p = Pattern();
  // 65536 is a multiple of 256, so starting at offset % 256 keeps the stream continuous: offset
  // 1000 starts at byte 232, with up to 65304 bytes after it.
  size_t start = offset % 256;  // the pattern repeats every 256 bytes
  size_t n = std::min(length, p.size() - start);
  return sink.write(p.data() + start, n);
}

int FindConnection(const httplib::Request& req) {
  // Checks descriptors 3 to 4095, IPv4 only, matching on peer address, peer port and local port;
  // -1 when none matches.
  for (int fd = 3; fd < 4096; ++fd) {
    sockaddr_in peer{}, local{};
    socklen_t pl = sizeof peer, ll = sizeof local;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 || peer.sin_family != AF_INET) continue;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
    if (ntohs(peer.sin_port) == req.remote_port && ip == req.remote_addr &&
        ntohs(local.sin_port) == req.local_port)
      return fd;
  }
  return -1;
}

void ResetConnection(const httplib::Request& req) {
  int fd = FindConnection(req);
  if (fd < 0) return;
  // With a zero linger time the last close sends RST. Replace the descriptor
  // by a dummy socket so the server's own later close touches nothing of
  // anyone else's.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  int dummy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (dummy >= 0) {
    // dup2 closes the original socket, which sends the RST when that was its last reference; if no
    // dummy socket could be made, the RST waits for the server's own close.
    dup2(dummy, fd);
    close(dummy);
  }
}

}  // namespace serving
