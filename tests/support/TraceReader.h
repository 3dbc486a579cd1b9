// The reading end of a client's timing trace (TORVANE_TRACE_FD, see
// app/README.md): lines "<event> <ms>[ <detail>]" read from a pipe as they
// come, and waits for an event with a time-out. Header only; one object, one
// thread.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class TraceReader {
 public:
  TraceReader() = default;
  ~TraceReader() { Reset(-1); }
  TraceReader(const TraceReader&) = delete;
  TraceReader& operator=(const TraceReader&) = delete;

  // Reads from fd from now on (the reader owns it; -1: none), forgetting
  // earlier lines.
  void Reset(int fd) {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
    m_partial.clear();
    m_lines.clear();
  }

  // Reads what the pipe holds, waiting at most timeoutMs for more.
  void Read(int timeoutMs) {
    if (m_fd < 0) return;
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return;
    char buf[4096];
    ssize_t n = read(m_fd, buf, sizeof buf);
    if (n <= 0) {  // the client ended, or closed its end
      close(m_fd);
      m_fd = -1;
      return;
    }
    m_partial.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = m_partial.find('\n')) != std::string::npos; m_partial.erase(0, nl + 1))
      m_lines.push_back(m_partial.substr(0, nl));
  }

  // How often the event is in the lines read so far (after reading what is there).
  int Count(const std::string& event) {
    Read(0);
    int n = 0;
    for (const std::string& line : m_lines) n += IsEvent(line, event);
    return n;
  }

  // Waits until the trace holds the event `count` times; that occurrence's
  // line, or "" when the trace ended or timeoutMs passed first.
  std::string WaitFor(const std::string& event, int count, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int n = 0;
      for (const std::string& line : m_lines)
        if (IsEvent(line, event) && ++n == count) return line;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || m_fd < 0) return "";
      Read(static_cast<int>(left));
    }
  }

  const std::vector<std::string>& Lines() const { return m_lines; }

 private:
  static bool IsEvent(const std::string& line, const std::string& event) {
    return line.compare(0, event.size() + 1, event + " ") == 0;
  }

  int m_fd = -1;
  std::string m_partial;
  std::vector<std::string> m_lines;
};
