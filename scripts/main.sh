#!/usr/bin/env bash
# Sets up, builds what the main job needs (the program, the description
# files, the resource libraries; no tests) and the tools the README names
# (kzprint, qvdrvinst, qvdlgshot, printersim, p7410-bench, in build/bin), and
# runs the main job:
#   scripts/main.sh [p7410-main arguments, --help for them]
# The build's progress is one line; its full output goes to build/main-build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
log=build/main-build.log
: >"$log"

# Keeps only ninja's "[done/total]" status, redrawn in place on a terminal,
# and says at the end how many steps there were.
progress() {
  local tty=0
  [ -t 2 ] && tty=1
  awk -v tty="$tty" '
    /^\[[0-9]+\/[0-9]+\]/ { step = $1; if (tty) printf "\rbuilding the main job %s", step > "/dev/stderr"; fflush("/dev/stderr"); next }
    END { if (tty && step != "") printf "\r\033[K" > "/dev/stderr"
          split(step, n, /[][\/]/)
          if (n[2] + 0 > 0) printf "built the main job %s\n", step > "/dev/stderr"
          else printf "the main job is built\n" > "/dev/stderr" }'
}

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
fi
# The tools' targets (qvdrvinst_tool makes build/bin/qvdrvinst; the target
# "qvdrvinst" is its library).
targets=(p7410-main kzprint qvdrvinst_tool qvdlgshot printersim p7410-bench)
if ! NINJA_STATUS="[%f/%t] " cmake --build build --target "${targets[@]}" 2>&1 | tee -a "$log" | progress; then
  echo "the build failed; the end of $log:" >&2
  tail -40 "$log" >&2
  exit 1
fi
exec build/bin/p7410-main "$@"
