#!/usr/bin/env bash
# Builds the plug-in and renders the built-in demo performer through it:
# PNG frames (and demo.gif / demo.mp4 when ffmpeg is present) in demo_out/.
# Without arguments it renders four takes: the defaults, the backdrop
# raised, motion reveal, and debris breaking off the walking performer. With arguments it renders one take and passes
# them to qor_render, e.g. --set Background=1 --set Motion_Mode=Motion
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_dir"
scripts/install_deps.sh --demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2 --target Qor_GridSkin qor_render
out="${QOR_DEMO_OUT:-demo_out}"
takes=4
take_number=0
render() {
  local take="$1"
  shift
  take_number=$((take_number + 1))
  # A take runs for tens of seconds; qor_render adds a line per tenth.
  if [[ "$take" == custom ]]; then
    echo "demo: take $take" >&2
  else
    echo "demo: take $take_number of $takes: $take" >&2
  fi
  mkdir -p "$out/$take"
  ./build/host/qor_render --out "$out/$take" --size 960x540 --frames 150 --fps 30 --every 1 --strict "$@"
}
if [[ $# -gt 0 ]]; then
  render custom "$@"
else
  # The performer walks for 2 s and stops dead: watch the grid lag and
  # swing back after the stop (frames 60 to 90).
  render default
  render background --set Background=1
  render motion_reveal --set Motion_Mode=Motion
  # Chips of the picture break off the moving edges, tumble and settle on the
  # floor; some fly at the camera and pass in front of the body.
  render debris --set Material=Fragment --set Debris=0.8
fi
echo "demo: frames in $repo_dir/$out"
