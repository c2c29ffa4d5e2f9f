#!/usr/bin/env bash
# Sets up, builds and runs the suite's main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
exec build/bin/p7410-main "$@"
