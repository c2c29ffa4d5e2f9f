#!/usr/bin/env bash
# Sets up, checks the library graph in a plain configure (build-graph, no
# build), builds and runs every test, once, in the AddressSanitizer +
# UndefinedBehaviorSanitizer build (build-asan, clang), then every fuzz target
# of that build for a few seconds (docs/fuzz.md). The normal build is the main
# job's (scripts/main.sh, GCC). scripts/ci-times.sh afterwards says where the
# time went.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
# The library graph as a build without the sanitizers configures it (the main
# job's, a Release build): a file that only the sanitizer build compiles, or
# one no build compiles, shows here in seconds, before the long build.
cmake -S . -B build-graph -G Ninja >/dev/null
ctest --test-dir build-graph -R '^library_graph' --output-on-failure
# The sanitizer build compiles with clang, in half of GCC's time for the same
# instrumented code, and carries the fuzz targets (QV_FUZZ): their parser
# libraries add only the fuzzer's coverage to what the tests link, so the
# targets cost their own few files, not a tree of their own. A tree that an
# older run configured with GCC is configured afresh.
fresh=()
if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' build-asan/CMakeCache.txt; then
  fresh=(--fresh)
fi
CC=clang CXX=clang++ bash scripts/build.sh build-asan "${fresh[@]}" -DQV_SANITIZE=ON -DQV_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug
# Two programs more than processors: many test programs spend much of their
# time waiting for a peer, a child or a server of their own, and on two
# processors the whole run takes about half as long this way.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$((jobs + 2))" --output-on-failure
# Any finding of a fuzz target fails the run.
QV_FUZZ_TREE=$PWD/build-asan bash scripts/fuzz.sh ci
