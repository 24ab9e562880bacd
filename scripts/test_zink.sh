#!/usr/bin/env bash
# Runs the GL suite (CTest label "gl") again on Mesa's zink driver: OpenGL
# on Vulkan over lavapipe, with its own shader compiler (GLSL to SPIR-V)
# and its own rasteriser, so a program that only works by the default
# driver's luck fails here. Extra arguments go to ctest.
# Usage: scripts/test_zink.sh [ctest options]   (needs a configured build/)
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$repo_dir/build}"
source "$repo_dir/scripts/zink_env.sh"
use_zink
require_zink "$build_dir/host/qor_render"
start=$SECONDS
status=0
(cd "$build_dir" && ctest -L gl --output-on-failure -j1 "$@") || status=$?
echo "zink: GL suite took $((SECONDS - start)) s"
exit "$status"
