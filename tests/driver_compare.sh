#!/usr/bin/env bash
# Renders the demo takes on two OpenGL drivers, Mesa's llvmpipe and zink
# (GL on Vulkan over lavapipe), and compares the frames pixel for pixel
# (qor_compare_frames): per take the pixel-frames that differ at all, by
# more than 1/255 and by more than 0.1, and the largest difference.
# Usage: tests/driver_compare.sh [--max-diff T] [--allow N] [--frames N] [--size WxH] [--keep DIR]
#   --max-diff T  the limit: a channel more than T apart (default 0.1, in
#                 0..1 units)
#   --allow N     a take fails when more than N of its pixel-frames pass the
#                 limit (default 0)
#   --keep DIR    render into DIR and keep the raw frames (else a temporary
#                 folder, each take removed once compared)
# Needs a configured build with tests (BUILD_DIR, default build/).
# Exit status: 0 within the limit, 1 above it, 2 when a render failed.
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$repo_dir/build}"
render="$build_dir/host/qor_render"
compare="$build_dir/tests/qor_compare_frames"
max_diff=0.1 allow=0 frames=90 size=640x360 keep=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --max-diff) max_diff="$2"; shift 2 ;;
    --allow) allow="$2"; shift 2 ;;
    --frames) frames="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "driver_compare: unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -x "$render" && -x "$compare" ]] || { echo "driver_compare: build $render and $compare first" >&2; exit 2; }
if [[ -n "$keep" ]]; then
  out="$keep"
  mkdir -p "$out"
else
  out="$(mktemp -d "${TMPDIR:-/tmp}/qor_driver_compare.XXXXXX")"
  trap 'rm -rf "$out"' EXIT
fi

# The takes: a name, then qor_render options, "|" between words. Debris
# takes at full "Debris" so pieces break off from the first seconds.
takes=(
  "defaults"
  "motion|--set|Motion_Mode=Motion"
  "sparks|--set|Material=Sparks|--set|Debris=1"
  "light|--set|Material=Light|--set|Debris=1"
  "gasfire|--set|Material=Gas Fire|--set|Debris=1"
)

source "$repo_dir/scripts/zink_env.sh"
# llvmpipe is what a context gets without the zink selection.
llvmpipe_env=(env -u GALLIUM_DRIVER -u LIBGL_ALWAYS_SOFTWARE)

render_take() {
  local driver="$1" folder="$2"
  shift 2
  local -a run=()
  [[ "$driver" == llvmpipe ]] && run=("${llvmpipe_env[@]}")
  if ! "${run[@]}" "$render" --raw --strict --format rgba32f --size "$size" --frames "$frames" "$@" \
      --out "$folder" >"$folder.log" 2>&1; then
    cat "$folder.log" >&2
    echo "driver_compare: the $driver render failed" >&2
    exit 2
  fi
  local line
  line="$(grep -m1 '^GL ' "$folder.log" || true)"
  if [[ "$line" != *"$driver"* ]]; then
    echo "driver_compare: expected $driver, got: $line" >&2
    exit 2
  fi
}

use_zink
require_zink "$render"
echo "driver_compare: $frames frames at $size per take, rgba32f, llvmpipe against zink;" \
  "a take fails with more than $allow pixel-frames over $max_diff"
start=$SECONDS
status=0
for take in "${takes[@]}"; do
  IFS='|' read -r -a words <<<"$take"
  name="${words[0]}"
  options=("${words[@]:1}")
  render_take llvmpipe "$out/$name-llvmpipe" "${options[@]}"
  render_take zink "$out/$name-zink" "${options[@]}"
  take_status=0
  "$compare" "$name" "$out/$name-llvmpipe" "$out/$name-zink" --max-diff "$max_diff" --allow "$allow" || take_status=$?
  [[ $take_status -eq 2 ]] && exit 2
  [[ $take_status -ne 0 ]] && status=1
  [[ -z "$keep" ]] && rm -rf "$out/$name-llvmpipe" "$out/$name-zink"
done
echo "driver_compare: took $((SECONDS - start)) s"
[[ $status -eq 0 ]] || echo "driver_compare: FAIL: pixels differ between the drivers by more than $max_diff" >&2
exit "$status"
