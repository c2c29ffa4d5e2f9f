#!/usr/bin/env bash
# Sets up, builds and runs every test, once, in the AddressSanitizer +
# UndefinedBehaviorSanitizer build (build-asan), then every fuzz target for a
# few seconds in its own clang tree (build-fuzz, docs/fuzz.md). The normal
# build is the main job's (scripts/main.sh). scripts/ci-times.sh afterwards
# says where the time went.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
bash scripts/build.sh build-asan -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure
# Any finding of a fuzz target fails the run.
bash scripts/fuzz.sh ci
