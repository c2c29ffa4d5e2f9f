#!/usr/bin/env bash
# Sets up, checks the library graph in a plain configure (build-graph, no
# build), builds and runs every test, once, in the AddressSanitizer +
# UndefinedBehaviorSanitizer build (build-asan), then every fuzz target for a
# few seconds in its own clang tree (build-fuzz, docs/fuzz.md). The normal
# build is the main job's (scripts/main.sh). scripts/ci-times.sh afterwards
# says where the time went.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
# The library graph as a build without the sanitizers configures it (the main
# job's, a Release build): a file that only the sanitizer build compiles, or
# one no build compiles, shows here in seconds, before the long build.
cmake -S . -B build-graph -G Ninja >/dev/null
ctest --test-dir build-graph -R '^library_graph' --output-on-failure
bash scripts/build.sh build-asan -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# The fuzz tree builds at the lowest priority while the tests run: much of the
# tests' time goes in waiting for their peers and children, which the build
# fills, and the tests keep the processors whenever they want them.
fuzz_log=build-asan/fuzz-build.log
setsid nice -n 19 bash scripts/fuzz.sh build --all >"$fuzz_log" 2>&1 &
fuzz_build=$!
trap 'kill -- -"$fuzz_build" 2>/dev/null || true' EXIT
status=0
# Two programs more than processors: many test programs spend much of their
# time waiting for a peer, a child or a server of their own, and on two
# processors the whole run takes about half as long this way.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$((jobs + 2))" --output-on-failure || status=$?
((status == 0)) || exit "$status"
if ! wait "$fuzz_build"; then
  echo "test: the fuzz tree did not build; its log ($fuzz_log) ends:" >&2
  tail -40 "$fuzz_log" >&2
  exit 1
fi
trap - EXIT
# Any finding of a fuzz target fails the run.
bash scripts/fuzz.sh ci
