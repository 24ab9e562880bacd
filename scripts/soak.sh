#!/usr/bin/env bash
# The soak: the built module driven for a long show by qor_soak, which prints
# its figures (frames, GL objects and resident memory at start and end, time)
# and exits non-zero on growth after warm-up, a NaN pixel or a broken GL
# state contract.
#
# Usage: scripts/soak.sh [FRAMES]        two instances, FRAMES host frames (default 10000)
#        scripts/soak.sh --cycles N      N instantiate / frame / de-instantiate cycles
# Further arguments go to qor_soak (e.g. --seed 7, --verbose).
# Builds build/ first unless SOAK_NO_BUILD=1 (scripts/test.sh has just built it).
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_dir"

args=()
if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then
  args+=(--frames "$1")
  shift
elif [[ $# -eq 0 ]]; then
  args+=(--frames 10000)
fi
args+=("$@")

if [[ "${SOAK_NO_BUILD:-0}" != 1 ]]; then
  scripts/install_deps.sh
  configure_log="$(mktemp)"
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$configure_log" \
    || { cat "$configure_log"; exit 1; }
  cmake --build build -j2 --target qor_soak
fi
exec build/stress/qor_soak "${args[@]}"
