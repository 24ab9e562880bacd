#!/usr/bin/env bash
# Makes the parameter guide's pictures (docs/parameters/*.webp, for
# docs/parameters.md): for each parameter a strip of low / default / high
# values (or each option), the demo performer in the top row and a keyed real
# photo below; parameters that act on motion get a short animation instead.
# The photo is NASA's public-domain portrait of Eileen Collins as Debian's
# scikit-image package ships it (skimage/data/astronaut.png); when that
# package is not installed its .deb is fetched with `apt-get download` and
# only the picture is unpacked. The renders follow host time, so the same
# tree gives the same pictures.
#
# Usage: scripts/parameter_pictures.sh [PICTURE...]
#   PICTURE  make only these pictures (their file names without .webp, e.g.
#            Grid Material before_after); default: all of them
#   OUT      where the pictures go (default: <repo>/docs/parameters)
#   RENDERS  keep the renders in this folder and reuse them on the next run
#            (only while the module and these settings stay the same);
#            default: a temporary folder
# Needs ffmpeg with libwebp and the DejaVu fonts (for the labels). Builds the
# module and qor_render in build/ if they are out of date. Rendering is
# CPU-heavy (about half an hour on a busy 2-core machine); renders run under
# nice and are shared between pictures that need the same one.
# Exit status: 0 when every picture asked for is written, 1 otherwise.
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_dir"
out="${OUT:-$repo_dir/docs/parameters}"
wanted=("$@")

log() { printf 'parameter_pictures: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

command -v ffmpeg >/dev/null || die "ffmpeg not found (scripts/install_deps.sh installs it)"
[[ "$(ffmpeg -hide_banner -encoders 2>/dev/null)" == *libwebp* ]] || die "this ffmpeg has no libwebp encoder"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[[ -f "$font" ]] || die "no $font (apt-get install fonts-dejavu-core)"
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build build -j2 --target Qor_GridSkin qor_render >&2
render_tool="$repo_dir/build/host/qor_render"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
renders="${RENDERS:-$work/render}"
mkdir -p "$out" "$renders"

want() {
  [[ ${#wanted[@]} -eq 0 ]] && return 0
  local w
  for w in "${wanted[@]}"; do [[ "$w" == "$1" ]] && return 0; done
  return 1
}

# --- the photo -------------------------------------------------------------

photo_source() {
  local installed=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
  if [[ -f "$installed" ]]; then
    echo "$installed"
    return
  fi
  (cd "$work" && apt-get download python3-skimage >&2) || die "apt-get download python3-skimage failed"
  dpkg-deb -x "$work"/python3-skimage_*.deb "$work/skimage" || die "cannot unpack python3-skimage"
  [[ -f "$work/skimage$installed" ]] || die "python3-skimage holds no astronaut.png"
  echo "$work/skimage$installed"
}

# A hand-drawn matte: the outline of the astronaut, her suit and the helmet
# she holds, in the 512x512 photo's pixels. Coarse at the hair, which a
# 2-pixel blur softens; good enough to key her off the flag and the shuttle.
write_matte() {
  python3 - "$1" <<'PY'
import sys
size = 512
outline = [(225, 16), (258, 18), (285, 38), (298, 65), (299, 95), (294, 122), (284, 142),
           (290, 160), (300, 185), (304, 228), (316, 254), (338, 284), (350, 345), (395, 343),
           (440, 352), (480, 375), (500, 400), (512, 440), (512, 512), (30, 512), (20, 440),
           (22, 360), (30, 300), (50, 260), (80, 230), (115, 205), (118, 185), (140, 160),
           (172, 146), (164, 120), (161, 85), (167, 55), (181, 32), (200, 22)]
mask = bytearray(size * size)
for y in range(size):
    yc = y + 0.5
    xs = sorted(x0 + (yc - y0) * (x1 - x0) / (y1 - y0)
                for (x0, y0), (x1, y1) in zip(outline, outline[1:] + outline[:1])
                if (y0 <= yc) != (y1 <= yc))
    for a, b in zip(xs[0::2], xs[1::2]):
        for x in range(max(0, int(a + 0.5)), min(size, int(b + 0.5))):
            mask[y * size + x] = 255
with open(sys.argv[1], 'wb') as f:
    f.write(b'P5 %d %d 255\n' % (size, size) + bytes(mask))
PY
}

# The keyed photo: a still on a 640x360 transparent canvas, and a 320x180
# sequence in which it slides right for 2 s and stops dead (frames 60 to 89),
# as the demo performer walks and stops.
make_photo_inputs() {
  local photo matte="$work/matte.pgm"
  photo="$(photo_source)"
  write_matte "$matte"
  ffmpeg -loglevel error -y -i "$photo" -i "$matte" -filter_complex \
    "[1]format=gray,gblur=sigma=2[m];[0][m]alphamerge,format=rgba" -frames:v 1 "$work/keyed.png"
  ffmpeg -loglevel error -y -i "$work/keyed.png" -filter_complex \
    "[0]scale=360:360:flags=area[k];color=c=black@0:s=640x360,format=rgba[bg];[bg][k]overlay=x=140:y=0:format=auto,format=rgba" \
    -frames:v 1 "$work/photo_still.png"
  mkdir -p "$work/photo_move"
  ffmpeg -loglevel error -y -i "$work/keyed.png" -filter_complex \
    "[0]scale=180:180:flags=area,format=rgba[k];color=c=black@0:s=320x180:r=30:d=3,format=rgba[bg];[bg][k]overlay=x='if(lt(t,2),t*60,120)':y=0:format=auto,format=rgba" \
    -frames:v 90 "$work/photo_move/frame_%04d.png"
}

# --- renders ----------------------------------------------------------------

# render SUBJECT KIND ARGS...: renders once per distinct request and prints
# the folder of PNG frames, flattened over black. SUBJECT is demo or photo;
# KIND still (a few frames of a frozen subject at 640x360, the last one kept)
# or motion (90 frames at 320x180 of the moving subject).
render() {
  local subject="$1" kind="$2"
  shift 2
  local key dir
  key="$(printf '%s ' "$subject" "$kind" "$@" | md5sum | cut -c1-12)"
  dir="$renders/$key"
  if [[ ! -d "$dir" ]]; then
    local args=(--background black --quiet --strict)
    case "$subject/$kind" in
      demo/still) args+=(--size 640x360 --still --frames 6) ;;
      demo/motion) args+=(--size 320x180 --frames 90 --fps 30) ;;
      photo/still) args+=(--input "$work/photo_still.png" --frames 6) ;;
      photo/motion) args+=(--input "$work/photo_move/frame_%04d.png" --fps 30) ;;
    esac
    log "render $subject $kind $*"
    nice "$render_tool" "${args[@]}" --output "$dir.part/" "$@" >&2 || die "qor_render failed: $subject $kind $*"
    mv "$dir.part" "$dir"
  fi
  echo "$dir"
}

label_filter() {
  # drawtext wants ':' and '%' escaped in its text.
  local text="${1//:/\\:}"
  text="${text//%/\\\\%}"
  printf "drawtext=fontfile=%s:text='%s':x=6:y=5:fontsize=%d:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=3" \
    "$font" "$text" "$2"
}

# xstack layout for ROWS x COLS panels of one size, row by row.
grid_layout() {
  local rows="$1" cols="$2" r c x y layout=()
  for ((r = 0; r < rows; r++)); do
    for ((c = 0; c < cols; c++)); do
      x=0; y=0
      ((c > 0)) && x="$(printf 'w0%.0s+' $(seq 1 "$c"))" && x="${x%+}"
      ((r > 0)) && y="$(printf 'h0%.0s+' $(seq 1 "$r"))" && y="${y%+}"
      layout+=("${x}_${y}")
    done
  done
  local IFS='|'
  echo "${layout[*]}"
}

# still_strip NAME PARAMETER "LABEL|SETTING..."...: one column per value, the
# demo performer above the photo, each panel 320x180.
still_strip() {
  local name="$1" parameter="$2"
  shift 2
  want "$name" || return 0
  local inputs=() filters="" n=0 subject value label settings dir
  for subject in demo photo; do
    for value in "$@"; do
      label="${value%%|*}"
      read -r -a settings <<< "${value#*|}"
      dir="$(render "$subject" still "${settings[@]}")"
      inputs+=(-i "$(ls "$dir"/frame_*.png | tail -n 1)")
      filters+="[$n]scale=320:180:flags=area,$(label_filter "$parameter $label" 15)[p$n];"
      n=$((n + 1))
    done
  done
  local stack=""
  for ((i = 0; i < n; i++)); do stack+="[p$i]"; done
  ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex \
    "${filters}${stack}xstack=inputs=$n:layout=$(grid_layout 2 $#)" \
    -frames:v 1 -c:v libwebp -quality 80 "$work/$name.webp"
  mv "$work/$name.webp" "$out/$name.webp"
  log "$out/$name.webp ($(stat -c %s "$out/$name.webp") bytes)"
}

# motion_strip NAME PARAMETER "LABEL|SETTING..."...: the same as an animation,
# every fourth frame of 3 s at 7.5 frames a second, 200x112 panels: grain and
# glitter change every frame, so each frame costs about as much as a still.
motion_strip() {
  local name="$1" parameter="$2"
  shift 2
  want "$name" || return 0
  local inputs=() filters="" n=0 subject value label settings dir
  for subject in demo photo; do
    for value in "$@"; do
      label="${value%%|*}"
      read -r -a settings <<< "${value#*|}"
      dir="$(render "$subject" motion "${settings[@]}")"
      inputs+=(-framerate 30 -i "$dir/frame_%04d.png")
      filters+="[$n]select='not(mod(n\\,4))',setpts=N/7.5/TB,scale=200:112:flags=area,$(label_filter "$parameter $label" 11)[p$n];"
      n=$((n + 1))
    done
  done
  local stack=""
  for ((i = 0; i < n; i++)); do stack+="[p$i]"; done
  ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex \
    "${filters}${stack}xstack=inputs=$n:layout=$(grid_layout 2 $#)" \
    -r 7.5 -c:v libwebp -quality 30 -loop 0 "$work/$name.webp"
  mv "$work/$name.webp" "$out/$name.webp"
  log "$out/$name.webp ($(stat -c %s "$out/$name.webp") bytes)"
}

# over_time NAME SUBJECT "LABEL|SETTING..."...: one row per setting, three
# moments of the take (walking, the stop, settled), 240x135 panels.
over_time() {
  local name="$1" subject="$2"
  shift 2
  want "$name" || return 0
  local inputs=() filters="" n=0 value label settings dir frame
  for value in "$@"; do
    label="${value%%|*}"
    read -r -a settings <<< "${value#*|}"
    dir="$(render "$subject" motion "${settings[@]}")"
    for frame in 40 62 89; do
      inputs+=(-i "$(printf '%s/frame_%04d.png' "$dir" "$frame")")
      filters+="[$n]scale=240:135:flags=area,$(label_filter "$label f$frame" 12)[p$n];"
      n=$((n + 1))
    done
  done
  local stack=""
  for ((i = 0; i < n; i++)); do stack+="[p$i]"; done
  ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex \
    "${filters}${stack}xstack=inputs=$n:layout=$(grid_layout $# 3)" \
    -frames:v 1 -c:v libwebp -quality 70 "$work/$name.webp"
  mv "$work/$name.webp" "$out/$name.webp"
  log "$out/$name.webp ($(stat -c %s "$out/$name.webp") bytes)"
}

before_after() {
  want before_after || return 0
  local dir
  dir="$(render photo still)"
  ffmpeg -loglevel error -y -i "$work/photo_still.png" -i "$(ls "$dir"/frame_*.png | tail -n 1)" -filter_complex \
    "color=c=black:s=640x360[b];[b][0]overlay=format=auto,$(label_filter before 18)[l];[1]$(label_filter after 18)[r];[l][r]hstack" \
    -frames:v 1 -c:v libwebp -quality 80 "$work/before_after.webp"
  mv "$work/before_after.webp" "$out/before_after.webp"
  log "$out/before_after.webp ($(stat -c %s "$out/before_after.webp") bytes)"
}

make_photo_inputs
before_after

# The effect's own parameters and the keying: stills.
still_strip Grid Grid "8|--set Grid=8" "32|" "120|--set Grid=120"
still_strip Line Line "0|--set Line=0" "0.5|" "1|--set Line=1"
still_strip Wrap Wrap "0|--set Wrap=0" "0.7|" "1|--set Wrap=1"
still_strip Rainbow Rainbow "0|--set Rainbow=0" "0.7|" "1|--set Rainbow=1"
still_strip Glitter Glitter "0|--set Glitter=0" "0.5|" "1|--set Glitter=1"
still_strip Collage Collage "0|--set Background=1 --set Collage=0" "0.5|--set Background=1" \
  "1|--set Background=1 --set Collage=1"
still_strip Background Background "0|" "0.5|--set Background=0.5" "1|--set Background=1"
still_strip Volume_3D "Volume 3D" "0|" "0.5|--set Volume_3D=0.5" "1|--set Volume_3D=1"
still_strip Mix Mix "0|--set Mix=0" "0.5|--set Mix=0.5" "1|"
still_strip Scope Scope "Full Frame|--set Scope=0" "Person|"
still_strip Mask_Source "Mask Source" "Alpha|" "Luma Key|--set Mask_Source=1"
still_strip Luma_Key "Luma Key" "0.05|--set Mask_Source=1 --set Luma_Key=0.05" \
  "0.12|--set Mask_Source=1" "0.4|--set Mask_Source=1 --set Luma_Key=0.4"
still_strip Render_Scale "Render Scale" "Auto|" "Full|--set Render_Scale=1" \
  "75%|--set Render_Scale=2" "50%|--set Render_Scale=3"

# Motion reveal, body inertia and the key's smoothing: animations.
reveal="--set Motion_Mode=1"
motion_strip Motion_Mode "Motion Mode" "No Motion|" "Motion|$reveal"
motion_strip Motion Motion "0|$reveal --set Motion=0" "0.5|$reveal --set Motion=0.5" "1|$reveal"
motion_strip Motion_Sens "Motion Sens" "0|$reveal --set Motion_Sens=0" "0.6|$reveal" \
  "1|$reveal --set Motion_Sens=1"
motion_strip Motion_Decay "Motion Decay" "0|$reveal --set Motion_Decay=0" "0.92|$reveal" \
  "0.99|$reveal --set Motion_Decay=0.99"
motion_strip Inertia Inertia "0|--set Inertia=0" "1|" "2|--set Inertia=2"
motion_strip Edge_Smooth "Edge Smooth" "0|--set Edge_Smooth=0" "0.8|" "1|--set Edge_Smooth=1"

# Debris: animations for the amount and the collisions, the materials over time.
motion_strip Debris Debris "0.1|--set Material=9 --set Debris=0.1" \
  "0.35|--set Material=9" "1|--set Material=9 --set Debris=1"
motion_strip Collide Collide "0|--set Material=3 --set Debris=1 --set Collide=0" \
  "1|--set Material=3 --set Debris=1"
motion_strip Ground Ground "0|--set Material=3 --set Debris=1 --set Ground=0" \
  "1|--set Material=3 --set Debris=1"
# By index, as the labels' spaces would split the settings: Fragment is 2.
materials=()
index=2
for m in Fragment Solid "Leaf Paper" Water Viscous "Gas Fire" Light Sparks "Sand Dust" Digital; do
  materials+=("$m|--set Material=$index --set Debris=1")
  index=$((index + 1))
done
over_time Material_demo demo "${materials[@]}"
over_time Material_photo photo "${materials[@]}"

log "done: $(du -cb "$out"/*.webp | tail -n 1 | cut -f1) bytes in $out"
