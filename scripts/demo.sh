#!/usr/bin/env bash
# Builds the plug-in and renders the built-in demo performer through it:
# PNG frames (and demo.gif / demo.mp4 when ffmpeg is present) in demo_out/.
# Extra arguments go to qor_render, e.g. --set Background=1 --set Motion_Mode=1
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_dir"
scripts/install_deps.sh --demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2 --target Qor_GridSkin qor_render
out="${QOR_DEMO_OUT:-demo_out}"
./build/host/qor_render --out "$out" --size 960x540 --frames 120 --fps 30 --every 1 "$@"
echo "demo: frames in $repo_dir/$out"
