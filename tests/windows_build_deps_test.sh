#!/usr/bin/env bash
# scripts/build_windows.sh with BUILD_DEPS_DIR set must configure CMake
# against the static GLEW in that folder, not the one under the repository.
# Runs the script's real GLEW check and CMake configure in a scratch folder;
# a cmake wrapper stops it at the build step (test.sh builds the DLL itself).
# Exit status: 0 pass, 1 fail, 77 (skipped) without the mingw-w64 compilers.
set -uo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fail() { echo "windows_build_deps_test: FAIL: $*" >&2; exit 1; }

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "windows_build_deps_test: mingw-w64 not installed, skipped"
    exit 77
fi
real_cmake="$(command -v cmake)" || fail "cmake not found"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
deps="$work/deps"
# The configure step only checks that the library and header exist.
mkdir -p "$deps/glew-mingw/lib" "$deps/glew-mingw/include/GL" "$work/bin"
: >"$deps/glew-mingw/lib/libglew32s.a"
: >"$deps/glew-mingw/include/GL/glew.h"

cat >"$work/bin/cmake" <<WRAPPER
#!/usr/bin/env bash
if [[ "\${1:-}" == "--build" ]]; then
    touch "$work/build-step-reached"
    exit 1
fi
exec "$real_cmake" "\$@"
WRAPPER
chmod +x "$work/bin/cmake"

# The folder given absolute, and relative to where the script is started.
for given in "$deps" deps; do
    rm -rf "$work/build-win" "$work/build-step-reached"
    (cd "$work" && PATH="$work/bin:$PATH" BUILD_DEPS_DIR="$given" BUILD_WIN_DIR="$work/build-win" \
        "$repo_dir/scripts/build_windows.sh" >"$work/log" 2>&1)
    [[ -f "$work/build-step-reached" ]] || fail "BUILD_DEPS_DIR=$given: the configure step failed:
$(tail -n 15 "$work/log")"
    root="$(sed -n 's/^QOR_GLEW_MINGW_ROOT:[A-Z]*=//p' "$work/build-win/CMakeCache.txt")"
    [[ "$root" == "$deps/glew-mingw" ]] ||
        fail "BUILD_DEPS_DIR=$given: CMake uses the GLEW at '$root', want '$deps/glew-mingw'"
done
echo "windows_build_deps_test: OK: CMake uses the GLEW in BUILD_DEPS_DIR"
