// One endurance client walked through many game windows and page commands:
// the stand-in operator on a fixed port, the endurance test client
// (tests/fixtures/endurance) on the gtk backend under the display in
// $DISPLAY, driven with xdotool as a person would (a click on the launcher
// page's blocks, a click on the game window's close button) and watched
// through the X windows of its process, screen pixels and the operator's
// log. What the process tree costs is read from /proc
// (tests/support/ProcessTree.h). The e2e test and the benchmark of this
// folder share it, so both make exactly the same run.
//
// Every step returns "" when it went as it should, else what went wrong.
//
// Threads: one object, one thread (the operator ends with the thread that
// started it).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ClientProcess.h"
#include "tests/support/DesktopProbe.h"

class OperatorProcess;

// The client's costs at one moment.
struct EnduranceSample {
  long pssKb = 0;        // PSS of the whole tree: client, network and web processes
  long ownKb = 0;        // of it, the anonymous and shared-memory part (proctree::OwnPssKb)
  int webProcesses = 0;  // WebKitWebProcess in the tree
  int fds = 0;           // open descriptors of the client process
  int threads = 0;       // threads of the client process
  std::string parts;     // PSS by process name, for reports
};

class EnduranceRun {
 public:
  struct Options {
    std::string dir;     // the run's folder: home, caches, settings, logs, screenshots
    std::string client;  // the endurance client's executable
    int port = 18701;    // the port the client's configuration names
    std::vector<std::string> env;  // more NAME=value entries for the client
    std::vector<std::string> operatorArgs;  // more arguments for the operator (--www DIR, ...)
  };

  explicit EnduranceRun(Options options);
  ~EnduranceRun();
  EnduranceRun(const EnduranceRun&) = delete;
  EnduranceRun& operator=(const EnduranceRun&) = delete;

  // The operator, then the client, until the launcher shows its page.
  std::string Start();
  // One open/close cycle of the game window: a click on the launcher page's
  // game link, the game page on the screen in the maximised game window, a
  // click on the window's close button, the window destroyed and the
  // launcher's page on the screen again. With `shot`, a screenshot named so
  // while the game page is on the screen.
  std::string Cycle(const std::string& shot = "");
  // The commands page in the game window, issuing kCommandsPerVisit page
  // commands in a row (what the launcher page's link asks for); done once
  // the page says it issued them all while its window stayed open and on the
  // screen, then the window is closed as in Cycle.
  std::string Commands();
  // The launcher page's quit command, the question answered with OK, and
  // the process's end: "" only for exit code 0.
  std::string Quit();

  // The costs once the tree's own PSS settled (samples 250 ms apart within 1 %)
  // and the client's thread count stayed the same for two samples; without
  // `settle`, at once.
  EnduranceSample Sample(bool settle = true);
  // Waits until the client's open descriptors stayed the same for quietMs
  // (at most maxMs); whether they did. WebKit's memory-pressure monitor
  // opens seven /proc and cgroup files at its first poll, some seconds after
  // the first web process started: a level taken before is no level.
  bool WaitDescriptorsSteady(int quietMs, int maxMs);
  // A screenshot of the whole screen into the run's folder; its path.
  std::string Screenshot(const std::string& name);

  pid_t Pid() const { return m_client.Pid(); }
  std::string Stderr() const { return m_client.Stderr(); }
  // How many requests in the operator's log hold `what`.
  int Requests(const std::string& what) const;

  static constexpr int kCommandsPerVisit = 1000;

 private:
  std::optional<ProbedWindow> Launcher();
  std::optional<ProbedWindow> GameWindow();
  std::optional<ProbedWindow> Dialog();
  // Waits until the launcher is mapped with its page's band on the screen.
  std::string WaitLauncherPage(int timeoutMs);
  // Clicks (x, y) of the launcher's page and waits for the game window,
  // maximised, with a game page on the screen; its window.
  std::string OpenGame(int pageX, int pageY, ProbedWindow* game);
  // The close button, then the window gone and the launcher's page back.
  std::string CloseGame(const ProbedWindow& game);
  bool PixelIs(int x, int y, std::uint32_t rgb);

  Options m_o;
  std::unique_ptr<OperatorProcess> m_operator;
  ClientProcess m_client;
  DesktopProbe m_probe;
  ScreenRect m_work;
  int m_shots = 0;
};
