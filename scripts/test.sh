#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the C++ tests (also under
# AddressSanitizer + UndefinedBehaviorSanitizer), the fuzz targets for a bounded number of runs,
# the page's unit tests and the browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"

# The sanitizer build compiles only the core and its tests.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSARY_SANITIZE=ON \
  -DTESSARY_BUILD_APP=OFF -DTESSARY_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs" --target core_tests

# The fuzz build: clang with libFuzzer, ASan and UBSan, only the core and tests/fuzz/*_fuzz.cpp.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARY_FUZZ=ON
cmake --build build-fuzz -j"$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
(cd build-asan && ctest -j"$jobs" --output-on-failure -L core)
# Each fuzz target a fixed number of runs from its seed corpus (the README's testing notes give
# the long run by hand).
(cd build-fuzz && ctest -j"$jobs" --output-on-failure -L fuzz)
cd build && ctest -j"$jobs" --output-on-failure
