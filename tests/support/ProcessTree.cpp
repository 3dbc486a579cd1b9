/*
 * Measures a process tree from /proc. Parents maps every pid to its parent using /proc/<pid>/stat,
 * and ProcessTree walks that map breadth-first from a root. The per-process readers (PSS from
 * smaps_rollup, fd and task counts, CPU ticks) are then summed over the tree by TreeCpuMs and
 * MeasureTree. Each call takes a fresh snapshot, so a process that ends between reads contributes
 * 0 or an empty name. SettledTree repeats MeasureTree until memory stops moving.
 */
#include "tests/support/ProcessTree.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <thread>

namespace proctree {
namespace {

// pid -> parent pid of every process now.
std::map<pid_t, pid_t> Parents() {
  std::map<pid_t, pid_t> parents;
  DIR* proc = opendir("/proc");
  while (dirent* d = proc ? readdir(proc) : nullptr) {
    // Names that are not numbers, such as "self", give atoi 0 and are skipped; if opendir failed,
    // the map stays empty.
    pid_t pid = static_cast<pid_t>(std::atoi(d->d_name));
    if (pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + d->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may itself contain ')', so the last ')' ends it. In "42 (a) b) S 7",
    // close is 8 and the parent starts at index 12.
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) continue;
    // After ") S ": the parent.
    parents[pid] = static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
  }
  if (proc) closedir(proc);
  return parents;
}

// Entries of a folder other than "." and ".."; -1 when it cannot be read.
int CountEntries(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return -1;
  int n = 0;
  // Every name starting with '.' is skipped; in the fd and task folders that means only "." and
  // "..".
  while (dirent* d = readdir(dir))
    if (d->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

double NowMs() {
  using namespace std::chrono;
  // The steady clock is used so that a wall-clock change cannot move SettledTree's deadline.
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::vector<pid_t> ProcessTree(pid_t root) {
  std::map<pid_t, pid_t> parents = Parents();
  std::vector<pid_t> tree;
  if (!parents.count(root)) return tree;
  tree.push_back(root);
  // Breadth-first by index, because push_back may reallocate and break a range-for. Children come
  // in ascending pid order: root 10 with children 30 and 12 gives 10, 12, 30.
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  return tree;
}

std::string ProcessName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

namespace {

// The sum of the named fields of /proc/<pid>/smaps_rollup, in KiB.
long RollupKb(pid_t pid, std::initializer_list<const char*> fields) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key, rest;
  long sum = 0;
  // Reads one key per line, and reads a number only after a listed key; getline drops the rest of
  // the line. An unreadable file skips the loop and the result is 0.
  while (in >> key) {
    for (const char* field : fields)
      if (key == field) {
        long value = 0;
        in >> value;
        sum += value;
      }
    std::getline(in, rest);
  }
  return sum;
}

}  // namespace

long PssKb(pid_t pid) { return RollupKb(pid, {"Pss:"}); }
long OwnPssKb(pid_t pid) { return RollupKb(pid, {"Pss_Anon:", "Pss_Shmem:"}); }

int OpenFds(pid_t pid) { return CountEntries("/proc/" + std::to_string(pid) + "/fd"); }
int Threads(pid_t pid) { return CountEntries("/proc/" + std::to_string(pid) + "/task"); }

double TreeCpuMs(pid_t root) {
  double ticks = 0;
  for (pid_t pid : ProcessTree(root)) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // close + 2 skips ") ", so the stream starts at the state, field 3.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Fields 3 to 15: utime and stime are the 12th and 13th after the state.
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  // 250 ticks at 100 ticks per second give 2500 ms.
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TreeMemory MeasureTree(pid_t root) {
  TreeMemory m;
  std::map<std::string, long> byName;
  for (pid_t pid : ProcessTree(root)) {
    long kb = PssKb(pid);
    std::string name = ProcessName(pid);
    m.totalKb += kb;
    m.ownKb += OwnPssKb(pid);
    byName[name] += kb;
    // The kernel keeps at most 15 characters of a command name, so "WebKitWebProcess" shows up as
    // this prefix.
    if (name.rfind("WebKitWebProces", 0) == 0) ++m.webProcesses;
  }
  // Processes with the same name are summed, and the map sorts the parts by name: 100 and 50 KiB
  // named "a" plus 20 KiB named "b" give "a=150 b=20".
  for (const auto& [name, kb] : byName) m.parts += (m.parts.empty() ? "" : " ") + name + "=" + std::to_string(kb);
  return m;
}

TreeMemory SettledTree(pid_t root, int maxMs, bool own) {
  // With maxMs of 0 or less the loop never runs, and the first sample is returned.
  double end = NowMs() + maxMs;
  TreeMemory last = MeasureTree(root);
  int calm = 0;
  while (NowMs() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    TreeMemory now = MeasureTree(root);
    long diff = own ? std::labs(now.ownKb - last.ownKb) : std::labs(now.totalKb - last.totalKb);
    long of = own ? now.ownKb : now.totalKb;
    last = now;
    // A step is calm when the change is under 1 % of the new value: at 200000 KiB, 1999 is calm
    // and 2000 is not. max(1, ...) keeps an emptied tree calm. Two calm steps in a row end the
    // wait, so it takes at least 500 ms.
    if (diff * 100 < std::max(1L, of)) {
      if (++calm == 2) break;
    } else {
      calm = 0;
    }
  }
  return last;
}

}  // namespace proctree
