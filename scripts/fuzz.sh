#!/usr/bin/env bash
# The fuzz targets of the <folder>/fuzz/ directories (docs/fuzz.md), in their
# own clang tree, build-fuzz:
#
#   scripts/fuzz.sh build [--all]      configure build-fuzz and build the targets
#                                      (--all: also the heavy ones, whose libraries
#                                      need the whole feature model)
#   scripts/fuzz.sh ci [seconds]       build, run every target (the heavy ones too) on its
#                                      corpus for <seconds> (default 6), two at a time, then
#                                      show that the planted bug is found; fails on
#                                      any finding
#   scripts/fuzz.sh run [--time S] [--jobs N] [--all] [target...]
#                                      run longer (default 300 s each, 2 at a time;
#                                      --all builds and runs the heavy ones too),
#                                      keeping what the fuzzer learns in
#                                      build-fuzz/fuzz/work/<target>
#   scripts/fuzz.sh minimise <target> <finding>
#                                      minimise a finding and print it as a C++
#                                      string literal for the parser's table of cases
#   scripts/fuzz.sh list               the targets
#
# A finding is kept as build-fuzz/fuzz/findings/<target>/crash-... (or
# leak-, timeout-, oom-); the log beside it says what was found.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${QV_FUZZ_TREE:-$root/build-fuzz}
manifest=$tree/fuzz/targets.txt
# libFuzzer takes the largest seed as the longest input, unless this says otherwise.
max_len=${QV_FUZZ_MAX_LEN:-}

build() {
  local targets=(qv_fuzzers) launcher=()
  [ "${1:-}" = --all ] && targets+=(qv_fuzzers_heavy)
  # A tree of its own goes through ccache where there is one; a tree made
  # before (the tests' sanitizer tree) keeps the compiler it was built with,
  # or the changed commands would build every fuzz target's libraries again.
  if command -v ccache >/dev/null && [ ! -f "$tree/CMakeCache.txt" ]; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  CC=clang CXX=clang++ cmake -S "$root" -B "$tree" -G Ninja -DQV_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
    "${launcher[@]}" >/dev/null
  cmake --build "$tree" --target "${targets[@]}" ${QV_FUZZ_BUILD_JOBS:+-j "$QV_FUZZ_BUILD_JOBS"}
}

# The manifest's line of a target: name, program, corpus, dictionary, seeds.
entry() {
  awk -F'|' -v n="$1" '$1 == n' "$manifest"
}

# run_one <name> <seconds> <work corpus> <findings folder>: the target on its
# corpus; 0 when nothing was found.
run_one() {
  local name=$1 seconds=$2 work=$3 findings=$4
  local line program corpus dict seeds
  line=$(entry "$name")
  [ -n "$line" ] || { echo "fuzz: no target $name" >&2; return 2; }
  IFS="|" read -r _ program corpus dict seeds _ <<<"$line"
  mkdir -p "$work" "$findings"
  [ -d "$corpus" ] && cp -n "$corpus"/* "$work"/ 2>/dev/null || true
  if [ -n "$seeds" ]; then
    local s
    IFS=':' read -ra list <<<"$seeds"
    for s in "${list[@]}"; do cp -n "$s" "$work"/ 2>/dev/null || true; done
  fi
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
              -artifact_prefix="$findings/")
  [ -n "$max_len" ] && args+=(-max_len="$max_len")
  [ -n "$dict" ] && args+=(-dict="$dict")
  local log=$findings/$name.log
  # New inputs go into the work corpus only; the seeds in the tree stay as they are.
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$program" "${args[@]}" "$work" >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz: $name clean (${runs:-?} runs in ${seconds}s)"
    return 0
  fi
  echo "fuzz: $name FOUND something; its log: $log" >&2
  grep -E 'ERROR: |SUMMARY: |runtime error|Test unit written to|deadly signal' "$log" | head -8 >&2 || true
  echo "fuzz: reproduce with: $program <finding>; minimise with: scripts/fuzz.sh minimise $name <finding>" >&2
  return 1
}

# run_all <seconds> <jobs> <work root> <findings root> <targets...>
run_all() {
  local seconds=$1 jobs=$2 work=$3 findings=$4
  shift 4
  local pids=() i
  failures=0
  for name in "$@"; do
    run_one "$name" "$seconds" "$work/$name" "$findings/$name" &
    pids+=($!)
    if ((${#pids[@]} >= jobs)); then
      wait "${pids[0]}" || failures=$((failures + 1))
      pids=("${pids[@]:1}")
    fi
  done
  for i in "${pids[@]}"; do wait "$i" || failures=$((failures + 1)); done
  ((failures == 0))
}

# The targets CI runs (light), or with "all" the heavy ones too; never the planted one.
targets() {
  awk -F'|' -v all="${1:-}" '$1 !~ /_planted$/ && (all == "all" || $6 == "light") {print $1}' "$manifest"
}

cmd=${1:-}
shift || true
case $cmd in
  build)
    build "${1:-}"
    ;;
  list)
    targets
    ;;
  ci)
    seconds=${1:-6}
    build --all
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    mapfile -t all < <(targets all)
    run_all "$seconds" 2 "$scratch/work" "$tree/fuzz/findings" "${all[@]}" || true
    failed=$failures
    # The harness itself: a copy of the BER reader without its length check
    # must be caught in the same time (fuzz_snmp_ber_planted, snmp/core/fuzz/).
    run_one fuzz_snmp_ber_planted "$seconds" "$scratch/planted" "$scratch/planted-findings" 2>/dev/null || true
    if grep -q 'AddressSanitizer: heap-buffer-overflow' "$scratch/planted-findings/fuzz_snmp_ber_planted.log"; then
      echo "fuzz: the planted bug in the BER reader was found, as it must be"
    else
      echo "fuzz: the planted bug in the BER reader was NOT found in ${seconds}s: the harness finds nothing" >&2
      failed=$((failed + 1))
    fi
    ((failed == 0)) || echo "fuzz: FAILED (findings in $tree/fuzz/findings)" >&2
    # The targets and the harness's own check, in the form CI's summary reads.
    echo "fuzz: $((${#all[@]} + 1 - failed)) passed, $failed failed"
    ((failed == 0))
    ;;
  run)
    seconds=300 jobs=2 all=""
    while (($#)); do
      case $1 in
        --time) seconds=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --all) all=all; shift ;;
        *) break ;;
      esac
    done
    if [ -n "$all" ]; then build --all; elif [ ! -f "$manifest" ]; then build; fi
    if (($#)); then names=("$@"); else mapfile -t names < <(targets $all); fi
    run_all "$seconds" "$jobs" "$tree/fuzz/work" "$tree/fuzz/findings" "${names[@]}"
    ;;
  minimise)
    name=${1:?target}
    finding=${2:?finding}
    IFS='|' read -r _ program _ <<<"$(entry "$name")"
    out=$finding.min
    ASAN_OPTIONS=detect_leaks=1 "$program" -minimize_crash=1 -max_total_time=60 -exact_artifact_path="$out" \
      "$finding" >/dev/null 2>&1 || true
    [ -s "$out" ] || cp "$finding" "$out"
    echo "fuzz: minimised to $out ($(stat -c %s "$out") bytes); as a case:"
    od -An -v -tx1 "$out" | tr -s ' \n' ' ' | sed 's/ $//; s/^ //; s/ /\\x/g; s/^/"\\x/; s/$/"/'
    echo
    ;;
  *)
    sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
