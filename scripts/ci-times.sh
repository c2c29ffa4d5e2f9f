#!/usr/bin/env bash
# Where a build's and its tests' time went: scripts/ci-times.sh [build-dir]
# (default: build-asan, the tests' build of scripts/test.sh, else build, the
# main job's of scripts/main.sh). Reads the build's Ninja log (seconds per
# step; on a machine whose jobs equal its cores that is CPU time) and CTest's
# log of the last run (seconds per test program).
set -euo pipefail
if [ $# -gt 0 ]; then
  dir=$1
else
  root=$(cd "$(dirname "$0")/.." && pwd)
  dir=$root/build
  [ -f "$root/build-asan/.ninja_log" ] && dir=$root/build-asan
fi
log=$dir/.ninja_log
[ -f "$log" ] || { echo "ci-times: no $log (build first: bash scripts/test.sh or bash scripts/main.sh)" >&2; exit 1; }
# A step that ran more than once (rebuilt) counts with its last run only; a
# step that writes several files (the pictures of a skin, a resource script's
# sources) is logged once per file, with the same times and command: it counts
# once, under its first file.
objects=$(mktemp)
trap 'rm -f "$objects"' EXIT
awk -F'\t' -v objects="$objects" 'NR > 1 {
    step = $1 "\t" $2 "\t" $5
    if (step in first && first[step] != $4) next
    first[step] = $4
    t[$4] = ($2 - $1) / 1000
  }
  END {
    for (o in t) {
      total += t[o]
      target = o
      if (match(o, /CMakeFiles\/[^\/]+\.dir\//)) target = substr(o, RSTART + 11, RLENGTH - 16)
      else if (o ~ /\.o$/) target = "(other objects)"
      else target = "(links and generated files)"
      per[target] += t[o]
      if (o ~ /\.o$/) print t[o] "\t" o > objects
    }
    printf "Build: %.0f s of steps in all\n\nSeconds per target (top 25):\n", total
    for (g in per) printf "%8.1f  %s\n", per[g], g | "sort -rn | head -25"
    close("sort -rn | head -25")
  }' "$log"
# The objects after the whole table (the process substitution that printed
# them before could still be writing when the table ended).
sort -rn "$objects" | head -15 | awk -F'\t' 'BEGIN { print "\nSlowest objects:" } { printf "%8.1f  %s\n", $1, $2 }'
tests=$dir/Testing/Temporary/LastTest.log
if [ -f "$tests" ]; then
  echo
  echo "Seconds per test program (last run):"
  awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
       /^Test time = / { if (name != "") { printf "%8.2f  %s\n", $4, name; sum += $4 }; name = "" }
       END { printf "%8.2f  (all programs, one after the other)\n", sum > "/dev/stderr" }' "$tests" 2>&1 >/dev/null | cat
  awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
       /^Test time = / { if (name != "") printf "%8.2f  %s\n", $4, name; name = "" }' "$tests" | sort -rn
else
  echo; echo "(no test log in $dir: run ctest first)"
fi
