// bench_endurance: the endurance test's run with a chosen number of cycles
// (see README.md): one endurance client under a private Xvfb, the game window
// opened and closed again and again, then the page commands; after every
// cycle the PSS of the client's whole process tree, its web processes, and
// the client's open descriptors and threads, one line each, as a table that
// plot.sh turns into a picture. A timed tool, not a test: it asserts
// nothing, and a run that stops early says where.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/endurance/EnduranceRun.h"
#include "tests/support/VirtualDisplay.h"

namespace {

// SIGINT or SIGTERM: the run stops after the step under way and ends the
// client, the operator and the display as at its end.
volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

struct Options {
  int cycles = 200;
  int commandVisits = 1;  // visits of the commands page after the cycles, 1000 commands each
  bool settle = true;     // wait for the memory to settle before each line
  std::string keep;       // a folder for the run's files (screenshots, stderr); else a temporary one
  std::string client = std::string(TORVANE_BIN_DIR) + "/torvane-endurance-client";
  int port = 18701;
  std::vector<std::string> env, operatorArgs;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void PrintLine(const std::string& what, const EnduranceSample& s, double at) {
  std::printf("%s\t%ld\t%ld\t%d\t%d\t%d\t%.1f\n", what.c_str(), s.pssKb, s.ownKb, s.webProcesses, s.fds, s.threads,
              at);
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_endurance [--cycles N] [--command-visits K] [--no-settle] [--keep DIR]\n"
               "                       [--client PATH --port N] [--env NAME=VALUE]... [--operator-arg ARG]...\n");
  return 2;
}

bool ParseCount(const char* s, int* out, long least = 1) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < least || v > 100000) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--cycles" && more && ParseCount(argv[++i], &o.cycles)) continue;
    if (a == "--command-visits" && more && ParseCount(argv[++i], &o.commandVisits, 0)) continue;
    if (a == "--no-settle") {
      o.settle = false;
      continue;
    }
    if (a == "--keep" && more) {
      o.keep = argv[++i];
      continue;
    }
    if (a == "--client" && more) {
      o.client = argv[++i];
      continue;
    }
    if (a == "--port" && more && ParseCount(argv[++i], &o.port) && o.port < 65536) continue;
    if (a == "--env" && more && std::strchr(argv[i + 1], '=')) {
      o.env.push_back(argv[++i]);
      continue;
    }
    if (a == "--operator-arg" && more) {
      o.operatorArgs.push_back(argv[++i]);
      continue;
    }
    return Usage();
  }
  std::string dir = o.keep;
  if (dir.empty()) {
    char tmp[] = "/tmp/torvane-bench-endurance-XXXXXX";
    if (!mkdtemp(tmp)) return 1;
    dir = tmp;
  } else {
    std::system(("mkdir -p '" + dir + "'").c_str());
  }
  VirtualDisplay display;
  if (!display.Start()) return 1;
  signal(SIGINT, OnStop);
  signal(SIGTERM, OnStop);

  int exitCode = 0;
  const auto began = std::chrono::steady_clock::now();
  {
    EnduranceRun run({dir, o.client, o.port, o.env, o.operatorArgs});
    std::string error = run.Start();
    std::printf("# bench_endurance: Xvfb %s, no window manager; %d cycles, then %d visits of %d page commands; "
                "%ld cores, load average at the start %s\n",
                display.Name().c_str(), o.cycles, o.commandVisits, EnduranceRun::kCommandsPerVisit,
                sysconf(_SC_NPROCESSORS_ONLN), [] {
                  static char load[64] = "?";
                  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
                    if (!std::fgets(load, sizeof load, f)) std::strcpy(load, "?");
                    std::fclose(f);
                    load[std::strcspn(load, "\n")] = 0;
                  }
                  return load;
                }());
    std::printf("# step\tpss_kib\town_pss_kib\tweb_processes\tclient_fds\tclient_threads\tseconds\n");
    auto sample = [&] { return run.Sample(o.settle); };
    if (error.empty()) PrintLine("start", sample(), Seconds(began));
    for (int c = 1; c <= o.cycles && error.empty(); ++c) {
      if (g_stop) {
        error = "stopped by a signal before cycle " + std::to_string(c);
        break;
      }
      const auto at = std::chrono::steady_clock::now();
      error = run.Cycle(c == 1 || c == o.cycles ? "game-open-cycle-" + std::to_string(c) : "");
      if (!error.empty()) {
        error = "cycle " + std::to_string(c) + ": " + error;
        break;
      }
      const double cycleSeconds = Seconds(at);
      PrintLine(std::to_string(c), sample(), cycleSeconds);
    }
    for (int v = 1; v <= o.commandVisits && error.empty() && !g_stop; ++v) {
      const auto at = std::chrono::steady_clock::now();
      error = run.Commands();
      if (!error.empty()) error = "commands " + std::to_string(v) + ": " + error;
      else PrintLine("commands-" + std::to_string(v), sample(), Seconds(at));
    }
    run.Screenshot("end");
    if (error.empty()) error = run.Quit();
    if (!error.empty()) {
      std::printf("# stopped: %s\n", error.c_str());
      std::fprintf(stderr, "%s\n", run.Stderr().c_str());
      exitCode = 1;
    } else {
      std::printf("# the client quit with exit code 0\n");
    }
  }
  std::printf("# run time %.0f s; files in %s\n", Seconds(began), o.keep.empty() ? "(removed)" : dir.c_str());
  if (o.keep.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  return exitCode;
}
