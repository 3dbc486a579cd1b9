// How long the user-interface loop went without running. A timer ticks every
// kIntervalMs on the loop; whatever passes between two ticks beyond that
// interval is a stall: time the loop spent in one handler, a blocking call
// or anything else that kept it from the next event.
//
// With the timing trace on (TORVANE_TRACE_FD), the main frame runs one and
// writes "loop-stall <ms> <stall ms>" as each stall of kReportMs or more
// ends, and "loop-stall-longest <ms> <stall ms>" when the frame goes; the
// end-to-end fault tests read them.
//
// User-interface thread only.
#pragma once

namespace startup {

class LoopWatch {
 public:
  static constexpr unsigned kIntervalMs = 10;
  static constexpr double kReportMs = 50;

  // A tick at nowMs (any monotonic clock in milliseconds). Returns the stall
  // it ends: the time since the previous tick beyond the interval, 0 for the
  // first tick, for a tick on time and for a clock that went back.
  double Tick(double nowMs);
  // The longest stall seen so far.
  double Longest() const { return m_longest; }

 private:
  bool m_started = false;
  double m_last = 0;
  double m_longest = 0;
};

}  // namespace startup
