/*
 * Runs a program as a child process and gathers the lines it writes on a chosen descriptor, each
 * stamped with its arrival time. Start spawns it, ReadSome and WaitFor collect and search those
 * lines, and Send feeds its stdin. Stop ends it and what it spawned, and the destructor calls Stop
 * with two seconds' grace.
 */
#include "bench/client/BenchProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/ProcessTree.h"

namespace bench {

double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

Program::~Program() { Stop(2000); }

bool Program::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int linesFd,
                    const std::string& errPath, bool withStdin) {
  int out[2], in[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (withStdin && pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // File actions run in order, so the stdin pipe replaces the /dev/null just opened on 0.
  if (withStdin) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The child's linesFd becomes the pipe's write end, and dup2 clears close-on-exec only on that
  // copy.
  posix_spawn_file_actions_adddup2(&actions, out[1], linesFd);
  if (errPath.empty()) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  else posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  m_lines.clear();
  m_partial.clear();
  m_startMs = NowMs();
  // args[0] is taken as a path with no PATH search, and env is the child's whole environment.
  int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that the read end reports end of file once the child's side
  // closes.
  close(out[1]);
  if (withStdin) close(in[0]);
  m_fd = out[0];
  m_in = in[1];
  fcntl(m_fd, F_SETFL, O_NONBLOCK);
  if (rc != 0) {
    m_pid = -1;
    close(m_fd);
    m_fd = -1;
    if (m_in >= 0) close(m_in);
    m_in = -1;
    return false;
  }
  return true;
}

bool Program::ReadSome() {
  char buf[4096];
  while (m_fd >= 0) {
    ssize_t n = read(m_fd, buf, sizeof buf);
    if (n == 0) return false;
    // Returns true while the pipe is open but empty for now, and false on end of file or an error.
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    double at = NowMs();
    m_partial.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = m_partial.find('\n')) != std::string::npos) {
      // Every line from one chunk gets that chunk's time; text after the last newline waits in
      // m_partial.
      m_lines.push_back(Line{m_partial.substr(0, nl), at});
      m_partial.erase(0, nl + 1);
    }
  }
  return false;
}

void Program::Drain() { ReadSome(); }

int Program::WaitFor(const std::function<bool(const std::string&)>& pred, int timeoutMs, std::size_t from) {
  double end = NowMs() + timeoutMs;
  // checked carries across polls so each line is tested once; the result is the index of the first
  // match at or after from.
  std::size_t checked = from;
  while (true) {
    for (; checked < m_lines.size(); ++checked)
      if (pred(m_lines[checked].text)) return static_cast<int>(checked);
    double left = end - NowMs();
    if (left <= 0 || m_fd < 0) return -1;
    pollfd p{m_fd, POLLIN, 0};
    // The +1 rounds the fraction up, so 0.4 ms left still polls for 1 ms instead of 0.
    int ready = poll(&p, 1, static_cast<int>(left) + 1);
    if (ready > 0 && !ReadSome()) {
      for (; checked < m_lines.size(); ++checked)
        if (pred(m_lines[checked].text)) return static_cast<int>(checked);
      return -1;  // the program closed its end
    }
  }
}

void Program::Send(const std::string& line) {
  if (m_in < 0) return;
  std::string s = line + "\n";
  ssize_t n = write(m_in, s.data(), s.size());
  (void)n;
}

int Program::Stop(int timeoutMs) {
  int status = -1;
  if (m_pid > 0) {
    // The tree first: the engine's processes may outlive the program.
    std::vector<pid_t> tree = proctree::ProcessTree(m_pid);
    kill(m_pid, SIGTERM);
    double end = NowMs() + timeoutMs;
    bool ended = false;
    while (NowMs() < end) {
      // The program gets timeoutMs after SIGTERM, checked every 10 ms, before SIGKILL and a
      // blocking wait.
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
    for (pid_t p : tree)
      if (p != m_pid) kill(p, SIGKILL);
    // This process is the sub-reaper of what the program left behind.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    m_pid = -1;
  }
  if (m_fd >= 0) {
    ReadSome();
    close(m_fd);
  }
  m_fd = -1;
  if (m_in >= 0) close(m_in);
  m_in = -1;
  // Returns the program's wait status, or -1 when none was running; a second call does nothing.
  return status;
}

}  // namespace bench
