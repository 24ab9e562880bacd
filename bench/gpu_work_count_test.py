#!/usr/bin/env python3
"""Checks the GPU work counter on small programs whose counts are known by
hand: folded switches, unrolled loops, both sides of a data-dependent
branch, a loop that cannot unroll, discards."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gpu_work_table as gw  # noqa: E402

PROGRAM = """#version 410 core
// Three reads in a fixed loop, a fourth behind a switch, a data-dependent
// square root, and a loop over the set bits of a mask.
uniform sampler2D src;
uniform float mode, gain;
uniform float time;
uniform uint mask;
in vec2 uv;
out vec4 fragColor;
void main() {
    vec4 s = vec4(0.0);
    for (int i = 0; i < 3; i++) s += texture(src, uv + float(i) * 0.01);
    if (mode > 0.5) s += texture(src, uv * 2.0);
    if (s.x > time) s = sqrt(s) * gain;
    uint m = mask ^ uint(s.y * 255.0);
    while (m != 0u) {
        int b = findLSB(m);
        s += texelFetch(src, ivec2(b, 0), 0);
        m &= m - 1u;
    }
    if (s.w < 0.0) discard;
    fragColor = s;
}
"""


def count(values):
    with tempfile.TemporaryDirectory() as work_dir:
        cost, folded = gw.count_draw(PROGRAM, values, work_dir, {})
    return cost, folded


class CounterTest(unittest.TestCase):
    def test_switch_off_folds_its_read_away_and_keeps_the_clock(self):
        cost, folded = count({"mode": ("float", ["0"]), "gain": ("float", ["2"]), "time": ("float", ["3"]),
                              "mask": ("uint", ["5"])})
        self.assertEqual(folded, {"mode", "gain", "mask"})  # time follows the clock
        # Loop unrolled: three reads; the switch's read is gone; the bit loop
        # is counted apart.
        self.assertEqual((cost.min.reads, cost.max.reads), (3, 3))
        # The square root and its multiply run on one side of the branch only.
        self.assertEqual(cost.max.alu - cost.min.alu, 2)
        # Per component: a vec4 square root and a vec4 times a scalar.
        self.assertEqual(cost.max.scalar - cost.min.scalar, 8)
        self.assertEqual(len(cost.loops), 1)
        body = cost.loops[0]
        self.assertEqual((body[0].reads, body[1].reads), (1, 1))
        self.assertTrue(cost.kills)

    def test_switch_on_adds_its_read(self):
        cost, _ = count({"mode": ("float", ["1"]), "gain": ("float", ["2"]), "mask": ("uint", ["5"])})
        self.assertEqual((cost.min.reads, cost.max.reads), (4, 4))

    def test_per_pixel_takes_the_loop_as_often_as_the_mask_bits(self):
        cost, _ = count({"mode": ("float", ["0"]), "gain": ("float", ["2"]), "mask": ("uint", ["5"])})
        counts, notes = gw.per_pixel(cost, 2.5)
        self.assertEqual(counts[0], (3 + 2.5, 3 + 2.5))  # reads: (cheapest, dearest)
        self.assertTrue(any("piece loop" in n for n in notes))
        self.assertTrue(any("discards" in n for n in notes))


if __name__ == "__main__":
    unittest.main()
