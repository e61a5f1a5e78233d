#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, so the fuzz targets build in the same tree)
# and runs every test. Any sanitizer report fails the run. Then the tests run
# once more built as scripts/run-service.sh builds the programs (the system's
# compiler, optimised): compilers differ in what the language leaves open, such
# as the order in which a call's arguments are evaluated.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${QUORVEX_TEST_BUILD:-build-test}
jobs=${QUORVEX_JOBS:-$(nproc)}

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ \
  -DQUORVEX_SANITIZE=ON -DQUORVEX_TESTS=ON -DQUORVEX_BENCH=ON -DQUORVEX_FUZZ=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen

release=${QUORVEX_RELEASE_TEST_BUILD:-build-test-release}
(unset CXX CC; cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVEX_TESTS=ON -DQUORVEX_BENCH=OFF -DQUORVEX_FUZZ=OFF)
cmake --build "$release" -j "$jobs"

(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300 "$@")
(cd "$release" && ctest --output-on-failure -j "$jobs" --timeout 300 "$@")
