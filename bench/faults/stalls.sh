#!/usr/bin/env bash
# The user-interface loop's longest stall and the first face's wait in every
# operator-fault scenario, over RUNS runs each: the figures the fault
# end-to-end test (tests/e2e/faults) prints, gathered into a table with the
# median and the worst run. A timed tool, not a test: it asserts nothing.
#
#   bash bench/faults/stalls.sh [RUNS] [SERVICE...]   # RUNS 3; services home game version package userinfo
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-3}
shift || true
filter='Services/FaultsE2ETest.*'
if (($#)); then
  filter=$(printf 'Services/FaultsE2ETest.*/%s_*:' "$@")
fi
cmake --build build --target faults_e2e_test >/dev/null
echo "# $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) before the runs, $runs runs a case"
TORVANE_TEST_BIN="$PWD/build/bin" TORVANE_SOURCE_DIR="$PWD" \
  build/tests/faults_e2e_test --gtest_filter="$filter" --gtest_repeat="$runs" 2>&1 |
  awk '
    function sortn(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    }
    function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    /^fault / {
      key = sprintf("%-8s %-7s", $2, $3)
      if (!(key in count)) order[++keys] = key
      n = ++count[key]
      stall[key, n] = $7
      wait[key, n] = $12
    }
    /FAILED  \]/ { failed++ }
    END {
      printf "%-16s %14s %14s %16s %16s\n", "service fault", "stall median", "stall worst", "face wait median", "face wait worst"
      for (k = 1; k <= keys; k++) {
        key = order[k]; n = count[key]
        for (i = 1; i <= n; i++) { s[i] = stall[key, i]; w[i] = wait[key, i] }
        sortn(s, n); sortn(w, n)
        printf "%-16s %11.0f ms %11.0f ms %13.0f ms %13.0f ms\n", key, median(s, n), s[n], median(w, n), w[n]
      }
      if (failed) printf "(%d failed lines in the test output: the figures of failed runs are missing)\n", failed
    }'
