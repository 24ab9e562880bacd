#!/usr/bin/env bash
# Makes the release packages from this tree in one go: builds the Linux
# module and the Windows DLL (with its version resource), strips them, and
# writes dist/Qor_GridSkin-<version>-win64.zip (the DLL, INSTALL.txt,
# LICENSE.txt, CHANGES.txt, THIRD_PARTY_NOTICES.txt),
# dist/Qor_GridSkin-<version>-linux-x86_64.tar.gz (the module and the same
# texts) and dist/SHA256SUMS. The version is CMake's project() version.
#
# Usage: scripts/package.sh
#   LINUX_BUILD_DIR  Linux build folder (default: <repo>/build-release-linux)
#   BUILD_WIN_DIR    Windows build folder (default: <repo>/build-release-win)
#   BUILD_DEPS_DIR   where the static GLEW is built and found (default: <repo>/build-deps)
#   DIST_DIR         where the packages go (default: <repo>/dist)
#   JOBS             parallel build jobs (default: 2)
# Installs what it lacks (scripts/install_deps.sh), builds what is out of
# date, and is safe to run again. tests/package_check.sh checks the result.
# Exit status: 0 when both packages and SHA256SUMS are written, 1 otherwise.
set -euo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
linux_dir="${LINUX_BUILD_DIR:-$repo_dir/build-release-linux}"
export BUILD_WIN_DIR="${BUILD_WIN_DIR:-$repo_dir/build-release-win}"
dist_dir="${DIST_DIR:-$repo_dir/dist}"
export JOBS="${JOBS:-2}"

log() { printf 'package: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

"$repo_dir/scripts/install_deps.sh" --windows >&2

if [[ -n "$(git -C "$repo_dir" status --porcelain --untracked-files=no 2>/dev/null)" ]]; then
    log "note: the tree has uncommitted changes; these packages are not those of a commit"
fi

# A folder someone else configured keeps its options; a new one builds only
# the module.
log "Linux module in $linux_dir"
if [[ -f "$linux_dir/CMakeCache.txt" ]]; then
    cmake -S "$repo_dir" -B "$linux_dir" >&2
else
    cmake -S "$repo_dir" -B "$linux_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF >&2
fi
cmake --build "$linux_dir" --target Qor_GridSkin -j "$JOBS" >&2

log "Windows DLL in $BUILD_WIN_DIR"
"$repo_dir/scripts/build_windows.sh" >&2

# Both folders must have been configured from this project() version.
version="$(cat "$linux_dir/qor_version.txt")"
win_version="$(cat "$BUILD_WIN_DIR/qor_version.txt")"
[[ "$version" == "$win_version" ]] ||
    die "the Linux build says version $version, the Windows build $win_version"
log "version $version"

# Debug information stays in the build folders; the version resource, the
# exports and the dynamic symbols stay in the stripped copies. The PE header's
# time stamp (which strip rewrites) and the archives' file times are the last
# commit's, so the same build packs to the same bytes.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
    SOURCE_DATE_EPOCH="$(git -C "$repo_dir" log -1 --format=%ct 2>/dev/null || echo 1767225600)"
fi
export SOURCE_DATE_EPOCH
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
x86_64-w64-mingw32-strip --strip-debug -o "$stage/Qor_GridSkin.dll" "$BUILD_WIN_DIR/Qor_GridSkin.dll"
strip --strip-unneeded -o "$stage/Qor_GridSkin.so" "$linux_dir/Qor_GridSkin.so"
"$repo_dir/scripts/check_dll.sh" "$stage/Qor_GridSkin.dll" >&2
"$repo_dir/scripts/check_so.sh" "$stage/Qor_GridSkin.so" "$repo_dir/release/INSTALL.txt" >&2

python3 "$repo_dir/scripts/release_archives.py" --version "$version" \
    --dll "$stage/Qor_GridSkin.dll" --module "$stage/Qor_GridSkin.so" \
    --repo "$repo_dir" --out "$dist_dir"
echo "SHA256SUMS in $dist_dir"
