#!/usr/bin/env bash
# Makes the README's picture, docs/gridskin.png: one frame of the built-in
# demo performer through the plug-in, grid skin and Sparks debris, flattened
# over black and reduced to a 256-colour palette (about 70 KB at 960x540).
# The render follows host time, so the same tree gives the same picture.
#
# Usage: scripts/readme_picture.sh [FRAME]
#   FRAME  the demo frame to keep, 1 or more (default 40: mid-stride, with
#          sparks flying off the moving edges)
#   OUT    where the picture goes (default: <repo>/docs/gridskin.png)
# Needs ffmpeg (scripts/install_deps.sh --demo installs it). Builds the module
# and qor_render in build/ if they are out of date.
# Exit status: 0 when the picture is written, 1 otherwise.
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_dir"
frame="${1:-40}"
out="${OUT:-$repo_dir/docs/gridskin.png}"

log() { printf 'readme_picture: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

[[ "$frame" =~ ^[1-9][0-9]*$ ]] || die "FRAME must be a whole number from 1, not '$frame'"
command -v ffmpeg >/dev/null || die "ffmpeg not found (scripts/install_deps.sh --demo)"
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build build -j2 --target Qor_GridSkin qor_render >&2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Raw float frames, because the demo's PNGs are laid over a checkerboard;
# --every FRAME keeps frames 0 and FRAME only.
./build/host/qor_render --out "$work" --size 960x540 --frames "$((frame + 1))" --fps 30 \
    --every "$frame" --raw --strict --quiet --set Material=Sparks --set Debris=1 >&2
raw="$(printf '%s/frame_%04d.rgba32f' "$work" "$frame")"
[[ -f "$raw" ]] || die "qor_render wrote no $raw"

# Premultiplied RGBA over black is its RGB; rows are stored bottom-up.
python3 - "$raw" "$work/frame.ppm" <<'PY'
import array, struct, sys
source, target = sys.argv[1:3]
data = open(source, 'rb').read()
if data[:8] != b'QORRGBAF':
    sys.exit(f'readme_picture: {source} is not a raw float frame')
width, height = struct.unpack_from('<II', data, 8)
pixels = array.array('f')
pixels.frombytes(data[16:16 + width * height * 16])
if sys.byteorder != 'little':
    pixels.byteswap()
rgb = bytearray(width * height * 3)
for y in range(height):
    row = (height - 1 - y) * width * 4
    at = y * width * 3
    for x in range(width):
        for c in range(3):
            v = pixels[row + x * 4 + c]
            rgb[at + x * 3 + c] = 0 if not v > 0 else 255 if v >= 1 else int(v * 255 + 0.5)
with open(target, 'wb') as f:
    f.write(b'P6 %d %d 255\n' % (width, height))
    f.write(rgb)
PY

mkdir -p "$(dirname "$out")"
ffmpeg -loglevel error -y -i "$work/frame.ppm" -frames:v 1 \
    -vf "split[a][b];[a]palettegen=max_colors=256:stats_mode=full[p];[b][p]paletteuse=dither=sierra2_4a" \
    "$work/picture.png"
mv "$work/picture.png" "$out"
log "frame $frame: $out ($(stat -c %s "$out") bytes)"
