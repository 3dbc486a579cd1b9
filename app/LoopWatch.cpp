/*
 * Turns timer ticks into stalls: ticks at 100 and 175 ms give 65 ms beyond the 10 ms interval.
 */
#include "app/LoopWatch.h"

#include <algorithm>

namespace startup {

double LoopWatch::Tick(double nowMs) {
  double stall = 0;
  if (m_started) stall = std::max(0.0, nowMs - m_last - kIntervalMs);
  m_started = true;
  m_last = nowMs;
  m_longest = std::max(m_longest, stall);
  return stall;
}

}  // namespace startup
