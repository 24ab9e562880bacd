#!/usr/bin/env python3
"""Compares two folders of raw float frames (qor_render --raw) file for file,
value for value: the frames of one take rendered by two builds.

Usage: compare_raw_frames.py TAKE FOLDER_A FOLDER_B STEM TOLERANCE
  STEM       file names STEM_*.rgba32f ("frame" or "input")
  TOLERANCE  largest absolute difference allowed in any channel of any pixel
Prints the largest and mean difference per channel and the share of pixels
that differ. Exit status: 0 within the tolerance, 1 otherwise or when a
frame is missing, of another size or not a raw frame.
Raw frames (host/media/image.h): "QORRGBAF", uint32 width, uint32 height, then
width * height * 4 little-endian float32.
"""
import array, glob, math, os, struct, sys

if len(sys.argv) != 6:
    sys.exit(__doc__)
take, linux_dir, wine_dir, stem, tolerance = sys.argv[1:6]
tolerance = float(tolerance)

def read(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'QORRGBAF':
        sys.exit(f'{path}: not a raw float frame')
    width, height = struct.unpack_from('<II', data, 8)
    values = array.array('f')
    values.frombytes(data[16:])
    if sys.byteorder != 'little':
        values.byteswap()
    if len(values) != width * height * 4:
        sys.exit(f'{path}: {len(values)} floats for {width}x{height}')
    return width, height, values, data[16:]

def difference(a, b):
    # A NaN on one side only is as far apart as values get.
    if math.isnan(a) or math.isnan(b):
        return 0.0 if math.isnan(a) and math.isnan(b) else math.inf
    return abs(a - b)

names = sorted(os.path.basename(p) for p in glob.glob(os.path.join(linux_dir, stem + '_*.rgba32f')))
if not names:
    sys.exit(f'{take}: no {stem} frames in {linux_dir}')
largest = [0.0] * 4
total = [0.0] * 4
pixels = differing = 0
for name in names:
    other = os.path.join(wine_dir, name)
    if not os.path.exists(other):
        sys.exit(f'{take}: {name} is missing from {wine_dir}')
    w1, h1, a, raw_a = read(os.path.join(linux_dir, name))
    w2, h2, b, raw_b = read(other)
    if (w1, h1) != (w2, h2):
        sys.exit(f'{take}: {name} is {w1}x{h1} on Linux, {w2}x{h2} under Wine')
    if raw_a != raw_b:
        for c in range(4):
            d = [difference(x, y) for x, y in zip(a[c::4], b[c::4])]
            largest[c] = max(largest[c], max(d))
            total[c] += sum(d)
        differing += sum(1 for i in range(0, len(raw_a), 16) if raw_a[i:i + 16] != raw_b[i:i + 16])
    pixels += w1 * h1
channels = 'RGBA'
print(f'{take} {stem}s: {len(names)} frames, {pixels} pixels')
print('  max |diff|  ' + '  '.join(f'{c} {v:.3g}' for c, v in zip(channels, largest)))
print('  mean |diff| ' + '  '.join(f'{c} {v / pixels:.3g}' for c, v in zip(channels, total)))
print(f'  pixels that differ: {differing} ({100.0 * differing / pixels:.4f}%)'
      + ('  (bit-identical)' if differing == 0 else ''))
worst = max(largest)
if worst > tolerance:
    print(f'  FAIL: largest difference {worst:.3g} is above the tolerance {tolerance:g}')
    sys.exit(1)
