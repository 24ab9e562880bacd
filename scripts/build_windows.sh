#!/usr/bin/env bash
# Cross-builds the Windows plug-in DLL (build-win/Qor_GridSkin.dll) with
# mingw-w64 and checks its exports and imports; safe to run again and again.
#
# Usage: scripts/build_windows.sh
#   BUILD_WIN_DIR  CMake build directory (default: <repo>/build-win)
#   BUILD_DEPS_DIR where the static GLEW is built and found (default: <repo>/build-deps)
#   JOBS           parallel build jobs   (default: 2)
# Exit status: 0 when the DLL is built and passes scripts/check_dll.sh,
# non-zero on any failure.
set -euo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_WIN_DIR:-$repo_dir/build-win}"
deps_dir="${BUILD_DEPS_DIR:-$repo_dir/build-deps}"
[[ "$deps_dir" == /* ]] || deps_dir="$PWD/$deps_dir"  # CMake would not resolve it against this folder
jobs="${JOBS:-2}"
dll="$build_dir/Qor_GridSkin.dll"

log() { printf 'build_windows: %s\n' "$*" >&2; }

log "static GLEW for mingw"
"$repo_dir/scripts/build_glew_mingw.sh"

# Configuring an existing build directory again is cheap and picks up a
# changed toolchain or option; the toolchain file is only honoured on the
# first configure, which is why an existing cache made for another toolchain
# is refused rather than silently reused.
if [[ -f "$build_dir/CMakeCache.txt" ]] \
    && ! grep -q '^CMAKE_TOOLCHAIN_FILE:.*toolchain-mingw64\.cmake$' "$build_dir/CMakeCache.txt"; then
    log "error: $build_dir was configured without cmake/toolchain-mingw64.cmake; remove it"
    exit 1
fi

log "configuring $build_dir"
cmake -S "$repo_dir" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$repo_dir/cmake/toolchain-mingw64.cmake" \
    -DQOR_GLEW_MINGW_ROOT:PATH="$deps_dir/glew-mingw" \
    -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF

log "building Qor_GridSkin"
cmake --build "$build_dir" --target Qor_GridSkin -j "$jobs"

[[ -f "$dll" ]] || { log "error: the build gave no $dll"; exit 1; }

log "checking exports and imports"
"$repo_dir/scripts/check_dll.sh" "$dll"

echo "Windows DLL: $dll"
