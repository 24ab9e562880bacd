#!/usr/bin/env python3
"""Checks of bench/gpu_cost_table.py: the texts it hands to glslang, the loop
variants it weights by the frame's trips, its reading of the compiler's
statistics, and (where radv runs) a real build through qor_gpu_compile.

Usage: gpu_cost_test.py [PATH_TO_qor_gpu_compile]
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gpu_cost_table as table  # noqa: E402

COMPILE = sys.argv.pop(1) if len(sys.argv) > 1 else None

VERTEX = """#version 410 core
// a tile quad
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform usampler2D binTex;
out vec2 uv;
flat out ivec2 binTile;
void main() { gl_Position = vPosition; uv = vUV; binTile = ivec2(texelFetch(binTex, ivec2(0), 0).xy); }
"""

FRAGMENT = """#version 410 core
// a mask loop
flat in ivec2 binTile;
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform usampler2D binTex;
uniform float gain;
void main()
{
    uvec3 words = texelFetch(binTex, binTile, 0).rgb;
    vec4 c = texture(fxTex, uv);
    while (any(notEqual(words, uvec3(0u))) || (gain > 2.0 && c.a < 0.0)) {
        int i = findLSB(words.x);
        words.x &= words.x - 1u;
        c += exp(-float(i) * gain * c);
    }
    fragColor = c;
}
"""


class TextTests(unittest.TestCase):
    def test_samplers_bound_alike_in_both_stages(self):
        names = table.sampler_names(VERTEX, FRAGMENT)
        self.assertEqual(names, ["binTex", "fxTex"])
        bindings = {n: i + 1 for i, n in enumerate(names)}
        vert = table.for_vulkan(VERTEX, "vert", bindings, {"uv": 0, "binTile": 1})
        frag = table.for_vulkan(FRAGMENT, "frag", bindings, {"uv": 0, "binTile": 1})
        self.assertIn("layout(binding = 1) uniform usampler2D binTex;", vert)
        self.assertIn("layout(binding = 1) uniform usampler2D binTex;", frag)
        self.assertIn("layout(binding = 2) uniform sampler2D fxTex;", frag)

    def test_varyings_located_alike_in_both_stages(self):
        names = table.varying_names(VERTEX, FRAGMENT)
        self.assertEqual(names, ["binTile", "uv"])
        locations = {n: i for i, n in enumerate(names)}
        bindings = {"binTex": 1, "fxTex": 2}
        vert = table.for_vulkan(VERTEX, "vert", bindings, locations)
        frag = table.for_vulkan(FRAGMENT, "frag", bindings, locations)
        for name, qualifier in (("binTile", "flat "), ("uv", "")):
            location = locations[name]
            self.assertIn(f"layout(location = {location}) {qualifier}out", vert)
            self.assertIn(f"layout(location = {location}) {qualifier}in", frag)
        # The vertex attributes keep their own locations.
        self.assertIn("layout(location = 0) in vec4 vPosition;", vert)

    def test_outputs_and_attributes(self):
        self.assertEqual(table.outputs_of(FRAGMENT), "f")
        self.assertEqual(table.outputs_of("layout(location = 1) out uvec4 b;\nlayout(location = 0) out vec4 a;\n"),
                         "fu")
        self.assertEqual(table.attributes_of(VERTEX), "4,2")
        self.assertEqual(table.attributes_of("void main() {}"), "-")

    def test_loop_never_entered_keeps_its_whole_condition(self):
        sites = table.loop_sites(FRAGMENT)
        self.assertEqual(len(sites), 1)
        text = table.without_loop(FRAGMENT, sites[0])
        # The condition's || must stay inside the false && ( ... ).
        self.assertIn("while (false && (any(notEqual(words, uvec3(0u))) || (gain > 2.0 && c.a < 0.0))) {", text)

    def test_trips_replace_the_compilers_weight(self):
        stats = {"p": {"Inverse Throughput": 900.0}, "p:noloop0": {"Inverse Throughput": 100.0}}
        # Body: (900 - 100) / 8 = 100 cycles a trip.
        self.assertAlmostEqual(table.cycles_per_wave(stats, "p", ["p:noloop0"], 8.0), 900.0)
        self.assertAlmostEqual(table.cycles_per_wave(stats, "p", ["p:noloop0"], 2.5), 350.0)
        self.assertAlmostEqual(table.cycles_per_wave(stats, "p", ["p:noloop0"], 0.0), 100.0)


class StatisticsTests(unittest.TestCase):
    def test_fragment_stage_read_failures_and_no_device(self):
        out = ("DEVICE\tNull hardware (RADV NAVI21)\tMesa\n"
               "STAT\tmain\tVertex Shader\tsubgroup=64\tInstructions=13\n"
               "STAT\tmain\tFragment Shader\tsubgroup=64\tInstructions=582\tVGPRs=40\tInverse Throughput=771\n"
               "FAIL\tbroken\tpipeline refused\n")
        stats, why = table.parse_stats(out)
        self.assertIsNone(why)
        self.assertEqual(stats["main"]["Instructions"], 582)
        self.assertEqual(stats["main"]["Inverse Throughput"], 771)
        self.assertIsNone(stats["broken"])
        stats, why = table.parse_stats("NODEVICE\tnavi21\tno radv device among 1 Vulkan device(s)\n")
        self.assertEqual(stats, {})
        self.assertIn("no radv device", why)


@unittest.skipUnless(COMPILE and os.access(COMPILE, os.X_OK), "qor_gpu_compile not built")
class RadvTests(unittest.TestCase):
    def test_builds_the_program_and_weights_its_loop(self):
        with tempfile.TemporaryDirectory() as work:
            compiler = table.Compiler(work, COMPILE)
            compiler.add("p", VERTEX, FRAGMENT)
            compiler.add("p:noloop0", VERTEX, table.without_loop(FRAGMENT, table.loop_sites(FRAGMENT)[0]))
            stats, why = compiler.run("navi21")
            # Skip only where radv or Vulkan is absent; a radv that is there
            # but cannot build or report statistics is a failure.
            if why and ("no radv device among" in why or "no Vulkan instance" in why):
                self.skipTest(why)
            self.assertIsNone(why)
            for name in ("p", "p:noloop0"):
                self.assertIsNotNone(stats.get(name), name)
                self.assertGreater(stats[name]["Instructions"], 10)
                self.assertGreater(stats[name]["VGPRs"], 0)
            # The loop's body costs something, so one trip costs less than eight.
            self.assertLess(stats["p:noloop0"]["Inverse Throughput"], stats["p"]["Inverse Throughput"])
            self.assertLess(table.cycles_per_wave(stats, "p", ["p:noloop0"], 1.0), stats["p"]["Inverse Throughput"])


if __name__ == "__main__":
    unittest.main()
