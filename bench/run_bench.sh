#!/usr/bin/env bash
# Builds and runs every benchmark of the Qor GridSkin plug-in on the headless
# host and prints one report: each figure, its goal, PASS or MISS.
#
# Usage: bench/run_bench.sh [--full]
#   default  pass shares at 720p, 1080p and 4K; the resident-memory run stops
#            after QOR_BENCH_RSS_SECONDS (default 120) if 10,000 frames take
#            longer, and the report says how far it got
#   --full   pass shares at 8K too, and all 10,000 resident-memory frames
#            however long they take
# QOR_BUILD_DIR picks another build folder (default: build).
# Also: qor_render's frames per second on a 768x576 clip of the demo performer
# (made once with ffmpeg and kept in the build folder), and the GPU work table
# (bench/gpu_work_table.py; needs glslangValidator, spirv-opt and spirv-dis),
# and the GPU cost estimate from radv's compiler without a GPU
# (bench/gpu_cost_table.py; needs libvulkan-dev and mesa-vulkan-drivers,
# says so and goes on without them).
set -u -o pipefail

# The pass timer's queries belong in the pass-share run only, which sets it
# itself; qor_bench_memory reads the switch before main(), so clear it here.
unset FX_PASS_TIMES

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QOR_BUILD_DIR:-$ROOT/build}"
RSS_SECONDS="${QOR_BENCH_RSS_SECONDS:-120}"
PASSES_ARGS=()
CG_LONG=50
CG_SHORT=10
# At 256x144 the effect's fixed 480-wide analysis field is 480x270 and one
# frame takes 20-30 s under valgrind; at 480x16 the field is 480x16. The
# plug-in's instructions per frame call came out the same at both sizes.
CG_SIZE=480x16
# With debris on the walking figure must be tall enough to throw pieces: at
# 480x16 it throws none, at 480x48 it keeps the pool nearly full.
CG_DEBRIS_SIZE=480x48

for arg in "$@"; do
  case "$arg" in
    --full) RSS_SECONDS=0; PASSES_ARGS=(--with-8k) ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run_bench.sh: unknown option $arg" >&2; exit 1 ;;
  esac
done

OUT="$BUILD/bench/results"
mkdir -p "$OUT"
rm -f "$OUT"/*.txt "$OUT"/*.err "$OUT"/*.rc "$OUT"/callgrind.*

say() { echo "[run_bench $(date +%H:%M:%S)] $*" >&2; }

say "building in $BUILD"
# A build folder configured before bench/ existed does not know the targets yet.
if ! cmake -S "$ROOT" -B "$BUILD" > "$OUT/configure.log" 2>&1; then
  cat "$OUT/configure.log"; exit 1
fi
if ! cmake --build "$BUILD" -j2 --target Qor_GridSkin qor_bench_frames qor_frame_calls qor_bench_memory \
    qor_bench_debris qor_gpu_work qor_render > "$OUT/build.log" 2>&1; then
  tail -40 "$OUT/build.log"; exit 1
fi
BIN="$BUILD/bench"
MODULE_NAME="Qor_GridSkin.so"

# step NAME COMMAND...: stdout to NAME.txt, stderr to NAME.err, status to NAME.rc.
step() {
  local name="$1"; shift
  local start=$SECONDS
  "$@" > "$OUT/$name.txt" 2> "$OUT/$name.err"
  local rc=$?
  echo "$rc" > "$OUT/$name.rc"
  say "$name done in $((SECONDS - start)) s (exit $rc)"
}

# The user's case on the software renderer: a 768x576 clip with "Full Frame",
# "Motion" and Sparks through qor_render into an H.264 file. The clip is the
# demo performer's first 60 frames at 30 fps (host-time clock, so the same
# every time) as ProRes 4444 with alpha, made once per build folder.
FPS_CLIP="$BUILD/bench/demo_768x576_60f.mov"
render_fps_step() {
  if [ ! -s "$FPS_CLIP" ]; then
    local frames="$BUILD/bench/demo_768x576_frames"
    rm -rf "$frames"
    "$BUILD/host/qor_render" --size 768x576 --frames 60 --fps 30 --write-input --no-video --quiet \
      --set Material=None --out "$frames" > "$OUT/fps_clip.log" 2>&1 &&
      ffmpeg -v error -y -framerate 30 -i "$frames/input_%04d.png" -c:v prores_ks -profile:v 4444 \
        -pix_fmt yuva444p10le "$FPS_CLIP.part.mov" >> "$OUT/fps_clip.log" 2>&1 &&
      mv "$FPS_CLIP.part.mov" "$FPS_CLIP" || { cat "$OUT/fps_clip.log" >&2; return 1; }
    rm -rf "$frames"
  fi
  "$BUILD/host/qor_render" --input "$FPS_CLIP" --output "$OUT/fps_render.mp4" --quiet \
    --set "Scope=Full Frame" --set Motion_Mode=Motion --set Material=Sparks > "$OUT/fps_render.log" 2>&1 ||
    { cat "$OUT/fps_render.log" >&2; return 1; }
  echo "  clip       $(basename "$FPS_CLIP"): demo performer, 60 frames, 768x576, 30 fps, ProRes 4444"
  echo "  settings   Scope=Full Frame, Motion_Mode=Motion, Material=Sparks, the rest default; output H.264 .mp4"
  grep -E '^(cost|speed) ' "$OUT/fps_render.log" | sed 's/^/  /'
  local fps
  fps="$(sed -n 's/^speed *\([0-9.]*\) frames per second.*/\1/p' "$OUT/fps_render.log")"
  echo "FIGURE | qor_render 768x576, Full Frame, Motion, Sparks | ${fps:-?} fps"
}

# The GPU work table: the draws of a default frame and of full debris pools,
# their programs counted (see bench/gpu_work_table.py).
gpu_table_step() {
  rm -rf "$OUT/gpu_work" && mkdir -p "$OUT/gpu_work" &&
    "$BIN/qor_gpu_work" --out "$OUT/gpu_work" &&
    python3 "$ROOT/bench/gpu_work_table.py" "$OUT/gpu_work"
}

# The GPU cost estimate: the frames' programs compiled by radv for three AMD
# families, at 1080p (every case) and 4K (default, Motion, Gas Fire); see
# docs/gpu-cost.md. Without Vulkan the table says so and the step passes.
gpu_cost_step() {
  local compile="$BIN/qor_gpu_compile"
  [ -x "$compile" ] || compile=none
  rm -rf "$OUT/gpu_cost_1080p" "$OUT/gpu_cost_4k" && mkdir -p "$OUT/gpu_cost_1080p" "$OUT/gpu_cost_4k" &&
    "$BIN/qor_gpu_work" --out "$OUT/gpu_cost_1080p" --all-cases &&
    "$BIN/qor_gpu_work" --out "$OUT/gpu_cost_4k" --size 3840x2160 --cases "Motion,Gas Fire" &&
    python3 "$ROOT/bench/gpu_cost_table.py" --compile "$compile" "$OUT/gpu_cost_1080p" "$OUT/gpu_cost_4k"
}

# callgrind_step TAG SIZE LABEL IR_GOAL [qor_frame_calls options...]: two runs
# of $CG_LONG and $CG_SHORT steady frame calls, and the figures per call.
callgrind_step() {
  local tag="$1" size="$2" label="$3" ir_goal="$4"
  shift 4
  local n
  for n in "$CG_LONG" "$CG_SHORT"; do
    # One llvmpipe thread: valgrind runs threads one at a time anyway.
    LP_NUM_THREADS=0 valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no \
      --callgrind-out-file="$OUT/callgrind.$tag.$n.out" \
      "$BIN/qor_frame_calls" --frames "$n" --size "$size" --entry-file "$OUT/callgrind.$tag.$n.out.entries" "$@" \
      > "$OUT/callgrind.$tag.$n.log" 2>&1 || { cat "$OUT/callgrind.$tag.$n.log" >&2; return 1; }
    grep '^qor_frame_calls:' "$OUT/callgrind.$tag.$n.log"
  done
  python3 "$ROOT/bench/callgrind_plugin_cost.py" --module "$MODULE_NAME" --label "$label" --ir-goal "$ir_goal" \
    "$OUT/callgrind.$tag.$CG_LONG.out" "$CG_LONG" "$OUT/callgrind.$tag.$CG_SHORT.out" "$CG_SHORT"
}

LOAD_BEFORE="$(cut -d' ' -f1-3 /proc/loadavg)"
TOTAL_START=$SECONDS

# Timed figures first, one at a time, nothing else of ours running.
say "frame cost (4 sizes, 8K frames take seconds each)"
step cost "$BIN/qor_bench_frames" cost
say "viewport proportions (strips, bars, a portrait, a pixel against 720p, side by side)"
step proportions "$BIN/qor_bench_frames" proportions
say "pass shares (30 steady frames per size)"
step passes "$BIN/qor_bench_frames" passes "${PASSES_ARGS[@]}"
say "debris passes against the main pass (1080p, 4 cases, binned and plain render; minutes on llvmpipe)"
step debris "$BIN/qor_bench_debris"
say "qor_render on a 768x576 clip (Full Frame, Motion, Sparks)"
step fps render_fps_step
say "switching options: first frame after each switch, programs built (480x270 and 1080p; minutes on llvmpipe)"
cmake --build "$BUILD" -j2 --target qor_bench_switch >> "$OUT/build.log" 2>&1
step switch "$BIN/qor_bench_switch"
LOAD_AFTER_TIMED="$(cut -d' ' -f1-3 /proc/loadavg)"

# Figures that do not depend on time can share the machine.
say "resident memory, callgrind and render target memory, side by side"
RSS_ARGS=()
[ "$RSS_SECONDS" != "0" ] && RSS_ARGS=(--rss-seconds "$RSS_SECONDS")
step rss "$BIN/qor_bench_frames" rss "${RSS_ARGS[@]}" &
step callgrind callgrind_step default "$CG_SIZE" "" 30000 &
# Debris on, with a walking performer so pieces break off and fly; no
# instruction goal, only none of the per-frame allocations and lookups.
step callgrind_debris callgrind_step debris "$CG_DEBRIS_SIZE" "with debris on (Sparks)" 0 \
  --walk --set Material=9 --set Debris=1 &
step memory "$BIN/qor_bench_memory" &
step gpu_table gpu_table_step &
wait
# The Vulkan compiler exists only where the Vulkan headers are installed.
cmake --build "$BUILD" -j2 --target qor_gpu_compile >> "$OUT/build.log" 2>&1 ||
  say "qor_gpu_compile not built (no Vulkan headers?): the GPU cost step will say so"
step gpu_cost gpu_cost_step

# ---------------------------------------------------------------- report
section() {
  local name="$1" title="$2"
  echo "---- $title"
  grep -v -e '^GOAL ' -e '^FIGURE ' "$OUT/$name.txt" | grep -v '^$'
  local rc
  rc="$(cat "$OUT/$name.rc" 2>/dev/null || echo '?')"
  if [ "$rc" != "0" ]; then
    echo "  FAILED (exit $rc); last lines of its stderr:"
    tail -15 "$OUT/$name.err" | sed 's/^/    /'
  fi
  echo
}

echo
echo "==================== Qor GridSkin benchmark report ===================="
echo "date        $(date '+%Y-%m-%d %H:%M:%S')"
CHANGED="$(git -C "$ROOT" status --porcelain -- src host 2>/dev/null | wc -l)"
echo "commit      $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null), $CHANGED changed file(s) under src/ and host/ not committed"
grep -m1 '^GL:' "$OUT/cost.txt" | sed 's/^GL: */GL          /'
echo "machine     $(nproc) cores; load average $LOAD_BEFORE before, $LOAD_AFTER_TIMED after the timed runs"
echo "            (other processes on the machine slow the timed runs; the figures are ratios"
echo "             measured alternately, which keeps them comparable)"
echo
sed -i '/^GL:/d' "$OUT/cost.txt"
section cost "1. Frame cost"
section proportions "1b. Viewport proportions"
section passes "2. Pass groups"
section debris "2b. Debris passes against the main pass"
section callgrind "3. CPU cost of plug-in code ($CG_SIZE, 20 warm-up frames, runs of $CG_LONG and $CG_SHORT steady frames)"
section callgrind_debris "3b. CPU cost of plug-in code with debris on ($CG_DEBRIS_SIZE, walking performer, Material Sparks, Debris 1; runs as in 3)"
section memory "4a. Render target memory"
section rss "4b. Resident memory"
section fps "5. qor_render frames per second (768x576 clip, Full Frame, Motion, Sparks)"
section gpu_table "6. GPU work per pass (counted from the programs as built; not timed)"
section gpu_cost "6b. GPU cost on radv's compiler without a GPU, and the frame-time model (an estimate, not a timing)"
section switch "7. Switching options (first frame after each switch against the next, programs it builds)"

echo "---- Summary"
cat "$OUT"/cost.txt "$OUT"/proportions.txt "$OUT"/passes.txt "$OUT"/debris.txt "$OUT"/callgrind.txt \
  "$OUT"/callgrind_debris.txt "$OUT"/memory.txt "$OUT"/rss.txt 2>/dev/null |
  awk -F' [|] ' '/^GOAL / { sub(/^GOAL /, "", $1); printf "  %-4s  %s: %s  (goal %s)\n", $1, $2, $3, $4 }'
grep -h '^FIGURE ' "$OUT/fps.txt" "$OUT/gpu_cost.txt" 2>/dev/null | awk -F' [|] ' '{ printf "  %-4s  %s: %s\n", "", $2, $3 }'
sed -n 's/^  default frame  */  GPU work per output pixel, default frame: /p' "$OUT/gpu_table.txt" 2>/dev/null
for name in cost proportions passes debris fps callgrind callgrind_debris memory rss gpu_table gpu_cost; do
  rc="$(cat "$OUT/$name.rc" 2>/dev/null || echo '?')"
  [ "$rc" != "0" ] && echo "  FAIL  $name did not finish (exit $rc): its goals are not measured"
done
echo
echo "total time $((SECONDS - TOTAL_START)) s; logs and callgrind files in $OUT"
