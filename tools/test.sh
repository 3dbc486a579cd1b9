#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2 --timeout 600

# Every unit test again, under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer: a separate GCC build at -O1 that holds only the
# unit tests and the programs they start (TORVANE_ASAN in CMakeLists.txt,
# tests/sanitizers/README.md).
CC=gcc CXX=g++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_ASAN=ON >/dev/null
cmake --build build-asan -j2
ctest --test-dir build-asan -L unit --output-on-failure -j2 --timeout 600

# The tests that run threads of ours again, under ThreadSanitizer: the
# worker's own, the main frame's with the download worker, the cache
# clearing's and the loop's, in a separate build that holds only those tests
# and what they link (TORVANE_TSAN).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_TSAN=ON >/dev/null
cmake --build build-tsan -j2
ctest --test-dir build-tsan --output-on-failure --timeout 600
bash tools/fuzz.sh 3  # every fuzzer for a short smoke run, in a build of its own (fuzz/README.md)
