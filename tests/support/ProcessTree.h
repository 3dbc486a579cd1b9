// What a process and everything it started cost, read from /proc: the tree
// of its descendants (through the parent links), each one's proportional
// memory (PSS, /proc/<pid>/smaps_rollup), CPU time, open descriptors and
// threads. For end-to-end tests and benchmarks that watch the client with
// WebKit's web and network processes.
//
// Threads: plain functions, any thread; each call reads /proc afresh.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace proctree {

// The process and all its descendants, root first; empty when root is gone.
std::vector<pid_t> ProcessTree(pid_t root);
// The command name (/proc/<pid>/comm).
std::string ProcessName(pid_t pid);
// Pss of /proc/<pid>/smaps_rollup in KiB; 0 when it cannot be read.
long PssKb(pid_t pid);
// Its anonymous and shared-memory shares (Pss_Anon + Pss_Shmem) in KiB: the
// memory the process made itself, without its share of the files it maps
// (libraries, fonts, caches). The file share moves whenever another program
// starts or ends that maps the same libraries; this part moves only with
// what the process does. 0 when it cannot be read.
long OwnPssKb(pid_t pid);
// Entries of /proc/<pid>/fd and /proc/<pid>/task; -1 when they cannot be read.
int OpenFds(pid_t pid);
int Threads(pid_t pid);

// CPU time (user and system) the tree's living processes have used, in ms.
double TreeCpuMs(pid_t root);

// The memory of a tree at one moment.
struct TreeMemory {
  long totalKb = 0;
  long ownKb = 0;        // OwnPssKb summed over the tree
  int webProcesses = 0;  // WebKitWebProcess among them
  std::string parts;     // "name=KiB ..." for reports
};
TreeMemory MeasureTree(pid_t root);
// Measures every 250 ms until two samples in a row differ by less than 1 %
// of the total (with `own`, of ownKb), or maxMs passed; the last sample.
TreeMemory SettledTree(pid_t root, int maxMs = 5000, bool own = false);

}  // namespace proctree
