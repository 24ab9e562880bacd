#!/usr/bin/env bash
# Checks the Linux install rules as a packager uses them: `cmake --install`
# into an empty prefix lays out bin/qor_render and the module in the FFGL
# plug-in folder under lib/, the installed module exports only the two entry
# points, and after the whole tree is moved elsewhere the installed
# qor_render, given no --plugin, renders a frame with the installed module
# (not the build tree's, which still exists).
#
# Usage: tests/install_check.sh BUILD_DIR
#   CMAKE  the cmake program (default: cmake on the PATH)
# Exit status: 0 when every check holds, 1 otherwise.
set -euo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fail() { echo "install_check: FAIL: $*" >&2; exit 1; }
[[ $# -eq 1 && -f "$1/CMakeCache.txt" ]] || fail "usage: $0 BUILD_DIR (a configured and built tree)"
build_dir="$1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"${CMAKE:-cmake}" --install "$build_dir" --prefix "$work/staged" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# Moved as a whole: only a lookup relative to the program can still find it.
mv "$work/staged" "$work/prefix"
prefix="$work/prefix"
render="$prefix/bin/qor_render"
[[ -x "$render" ]] || fail "no bin/qor_render in the installed tree"
mapfile -t modules < <(cd "$prefix" && find . -name 'Qor_GridSkin*' -type f | sed 's|^\./||')
[[ ${#modules[@]} -eq 1 ]] || fail "installed modules: [${modules[*]}], want exactly one"
[[ "${modules[0]}" =~ ^lib[^/]*/(.+/)?ffgl/Qor_GridSkin\.so$ ]] \
    || fail "the module is installed as ${modules[0]}, want it in an ffgl/ folder under lib/"
module="$prefix/${modules[0]}"
"$repo_dir/scripts/check_so.sh" "$module" >/dev/null || fail "the installed module exports more than its entry points"

# One still frame of the demo performer, small: enough to load, instantiate
# and draw with the module the program chose by itself.
(cd "$work" && "$render" --frames 1 --size 64x36 --still --no-video --out "$work/frame") \
    >"$work/render.log" 2>&1 || { cat "$work/render.log" >&2; fail "the installed qor_render did not render without --plugin"; }
used="$(sed -n 's/^module  *//p' "$work/render.log")"
[[ -n "$used" ]] || { cat "$work/render.log" >&2; fail "qor_render named no module"; }
[[ "$(realpath "$used")" == "$(realpath "$module")" ]] \
    || fail "the installed qor_render loaded $used, want the installed $module"
[[ -s "$work/frame/frame_0000.png" ]] || fail "no frame written"
echo "install_check: OK: bin/qor_render and ${modules[0]}; the moved tree renders with its own module"
