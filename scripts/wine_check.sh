#!/usr/bin/env bash
# Proves the Windows DLL runs: drives build-win/Qor_GridSkin.dll under Wine with
# the Windows build of our headless host and compares its frames, value for
# value, with the Linux build's frames of the same takes.
#
# Usage: scripts/wine_check.sh
#   BUILD_WIN_DIR    build directory of the DLL         (default: <repo>/build-win)
#   WIN_HOST_DIR     build directory of qor_render.exe  (default: <repo>/build-win-host)
#   LINUX_BUILD_DIR  Linux build of qor_render and Qor_GridSkin.so
#                    (default: <repo>/build-wine-linux)
#   BUILD_DEPS_DIR   where the static GLEW is built and found (default: <repo>/build-deps)
#   WINEPREFIX       Wine prefix (default: $WIN_HOST_DIR/wine-prefix)
#   OUT_DIR          where the frames go (default: $WIN_HOST_DIR/wine-check)
#   TOLERANCE        largest absolute difference allowed in any channel of any
#                    pixel, in framebuffer units (default: 0.004, about one
#                    8-bit step)
#   JOBS             parallel build jobs (default: 2)
# Installs what it lacks with apt-get (as root, or through sudo), builds what
# is out of date, and is safe to run again and again.
# Exit status: 0 when every take rendered on both builds, every frame is
# within TOLERANCE and the DLL wrote its performance log line; 1 on any
# failure or a larger difference; 3 when Wine cannot be installed on this
# machine.
#
# Both builds render through Mesa's llvmpipe (EGL on Linux; under Wine, WGL
# goes to the Xvfb server's GLX), so the frames are expected to be identical.
# Wine is started once per take and loads the DLL once per process: a
# statically linked winpthread can leak a TLS index per unload.
set -euo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_WIN_DIR="${BUILD_WIN_DIR:-$repo_dir/build-win}"
win_host_dir="${WIN_HOST_DIR:-$repo_dir/build-win-host}"
linux_dir="${LINUX_BUILD_DIR:-$repo_dir/build-wine-linux}"
deps_dir="${BUILD_DEPS_DIR:-$repo_dir/build-deps}"
[[ "$deps_dir" == /* ]] || deps_dir="$PWD/$deps_dir"  # CMake would not resolve it against this folder
export WINEPREFIX="${WINEPREFIX:-$win_host_dir/wine-prefix}"
out_dir="${OUT_DIR:-$win_host_dir/wine-check}"
tolerance="${TOLERANCE:-0.004}"
jobs="${JOBS:-2}"
export JOBS="$jobs"

dll="$BUILD_WIN_DIR/Qor_GridSkin.dll"
exe="$win_host_dir/host/qor_render.exe"
linux_render="$linux_dir/host/qor_render"
linux_module="$linux_dir/Qor_GridSkin.so"

log() { printf 'wine_check: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }
# shellcheck source=scripts/wine_common.sh
source "$repo_dir/scripts/wine_common.sh"
started=$SECONDS

# --- packages -------------------------------------------------------------
"$repo_dir/scripts/install_deps.sh" --windows >&2
wine_install || exit $?

# --- builds ---------------------------------------------------------------
log "Windows DLL"
"$repo_dir/scripts/build_windows.sh" >&2

wine_build_host "$win_host_dir" "$deps_dir" "$jobs"

# A directory someone else configured (tests on or off) keeps its options;
# a new one gets only what this check needs.
log "Linux qor_render and module in $linux_dir"
if [[ -f "$linux_dir/CMakeCache.txt" ]]; then
    cmake -S "$repo_dir" -B "$linux_dir" >&2
else
    cmake -S "$repo_dir" -B "$linux_dir" -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF >&2
fi
cmake --build "$linux_dir" --target qor_render Qor_GridSkin -j "$jobs" >&2
[[ -x "$linux_render" && -f "$linux_module" ]] || die "the Linux build gave no $linux_render or $linux_module"

# --- renders --------------------------------------------------------------
# Each take: a name, then qor_render options. Defaults in a float
# framebuffer; debris, motion, volume and background on; the 8-bit
# framebuffer a VJ host usually has.
takes=(
    "default|--frames 8 --size 320x180 --format rgba32f --write-input"
    "busy|--frames 16 --size 320x180 --format rgba32f --set Material=Sparks --set Motion_Mode=Motion --set Volume_3D=0.6 --set Background=0.5 --set Debris=0.8"
    "rgba8|--frames 8 --size 320x180 --format rgba8"
)

wine_make_prefix

rm -rf "$out_dir"
mkdir -p "$out_dir"
for take in "${takes[@]}"; do
    name="${take%%|*}"
    read -r -a options <<<"${take#*|}"
    log "take $name: Linux"
    "$linux_render" --plugin "$linux_module" --raw --strict "${options[@]}" \
        --out "$out_dir/$name-linux" >"$out_dir/$name-linux.log" 2>&1 \
        || { cat "$out_dir/$name-linux.log" >&2; die "the Linux render of take $name failed"; }
    log "take $name: Windows under Wine"
    run_wine "$exe" --plugin "$dll" --raw --strict "${options[@]}" \
        --out "$out_dir/$name-wine" >"$out_dir/$name-wine.log" 2>&1 \
        || { cat "$out_dir/$name-wine.log" >&2; die "the Windows render of take $name under Wine failed"; }
done
gl_line="$(grep -m1 '^GL ' "$out_dir/default-wine.log" | sed 's/^GL *//' | tr -d '\r')"
log "GL under Wine: $gl_line"

# --- comparison -----------------------------------------------------------
compare() {
    python3 "$repo_dir/scripts/compare_raw_frames.py" "$@"
}

# --- performance log -----------------------------------------------------
# A "perf_on" marker in USERPROFILE\Documents\QorFX switches the log on
# without FX_PERF; the first line is due 5 s after the first frame, so the
# take renders for 7 s. Wine sets USERPROFILE itself, so qor_render sets it
# (--env); Wine's Z: drive is the Unix root.
perf_profile="$out_dir/perf-profile"
perf_folder="$perf_profile/Documents/QorFX"
mkdir -p "$perf_folder"
: >"$perf_folder/perf_on"
log "performance log: marker in $perf_folder"
( unset FX_PERF OneDrive
  run_wine "$exe" --plugin "$dll" --env "USERPROFILE=Z:${perf_profile//\//\\}" --raw --strict --size 64x36 \
      --frames 1 --every 1000000 --min-seconds 7 --out "$out_dir/perf-wine" >"$out_dir/perf-wine.log" 2>&1 ) \
    || { cat "$out_dir/perf-wine.log" >&2; die "the performance-log take under Wine failed"; }
perf_failed=0
python3 - "$perf_folder/perf.log" <<'PY' || perf_failed=1
import re, sys
path = sys.argv[1]
try:
    data = open(path, 'rb').read()
except OSError:
    sys.exit(f'performance log: no {path}')
line = re.compile(rb'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Qor GridSkin {9}64x36    scale 100%  +\d+\.\d fps  '
                  rb'gpu *-?\d+\.\d\d ms \(max *\d+\.\d\d\)  cpu *\d+\.\d\d ms \(max *\d+\.\d\d\)\n')
lines = data.split(b'\n')[:-1]
bad = [l for l in lines if not line.fullmatch(l + b'\n')]
if not lines or bad or not data.endswith(b'\n'):
    sys.exit(f'performance log: unexpected content in {path}: {data[:400]!r}')
print(f'performance log: {len(lines)} line(s) in {path}, e.g. {lines[0].decode()}')
PY

failed=0
for take in "${takes[@]}"; do
    name="${take%%|*}"
    compare "$name" "$out_dir/$name-linux" "$out_dir/$name-wine" frame "$tolerance" || failed=1
done
# The performer frames are made on the CPU (C run time maths on each side),
# so a difference there points at the host, not at the plug-in.
compare default "$out_dir/default-linux" "$out_dir/default-wine" input "$tolerance" || failed=1

elapsed=$((SECONDS - started))
if [[ $perf_failed -ne 0 ]]; then
    log "FAILED: the Windows build wrote no performance log line under Wine"
    exit 1
fi
if [[ $failed -ne 0 ]]; then
    log "FAILED: the Windows build's frames differ from the Linux build's by more than $tolerance (frames in $out_dir)"
    exit 1
fi
log "OK: Windows build under Wine ($gl_line) matches the Linux build within $tolerance; ${elapsed}s"
