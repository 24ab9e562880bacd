#!/usr/bin/env python3
"""GPU cost on real GPU compilers: every program of the frames qor_gpu_work
recorded, built as a graphics pipeline by Mesa's radv for AMD chips without
the GPU (qor_gpu_compile, RADV_FORCE_FAMILY), the compiler's statistics per
program, and a frame-time model on three GPU classes. An estimate from the
compiler, not a timing; docs/gpu-cost.md states the model.

Usage: gpu_cost_table.py [--compile PATH] [--families a,b,c] DIR_1080P [DIR_4K]
  DIR_*: folders written by `qor_gpu_work --out DIR --all-cases` (the 4K one
  may hold fewer cases; cases it lacks are not estimated at 4K).
  gpu_cost_table.py --parse-stats FILE: the statistics lines of a
  qor_gpu_compile output, as the table reads them (for the tests).

Per program the texts are the ones the plug-in built, with only what Vulkan
SPIR-V needs added: every sampler an explicit binding (the same per name in
both stages), every varying the same location in both stages; glslangValidator
-V -R --amb --aml then puts the loose uniforms into one block at binding 0.
"""
import collections
import hashlib
import os
import re
import subprocess
import sys
import tempfile

# The GPU classes: public figures of one product each (CUs, SIMDs per CU,
# boost clock in MHz, memory bandwidth in GB/s).
GpuClass = collections.namedtuple("GpuClass", "family label cus simds mhz gbps")
CLASSES = [
    GpuClass("raven", "Vega 8 laptop iGPU (Ryzen 5 2500U, dual DDR4-2400)", 8, 4, 1100, 38.4),
    GpuClass("polaris10", "RX 580-class (Polaris 10)", 36, 4, 1340, 256.0),
    GpuClass("navi21", "RX 6800-class (Navi 21)", 60, 2, 2105, 512.0),
]
# The compiler's estimate weights a loop's body by this many trips (Mesa's
# ACO, aco_statistics.cpp, loop nesting depth 1).
COMPILER_LOOP_WEIGHT = 8.0
# Pixels one wave shades (fragment programs build as wave64 on every family).
WAVE = 64
STATS = ("Instructions", "VGPRs", "SGPRs", "Subgroups per SIMD", "Spilled VGPRs", "Spilled SGPRs",
         "Scratch size", "Latency", "Inverse Throughput")


# ------------------------------------------------------------ program texts

SAMPLER = re.compile(r"^(\s*)uniform\s+(\w*sampler\w+)\s+(\w+)\s*;", re.M)
VARYING = re.compile(r"^(\s*)((?:flat|smooth|noperspective)\s+)?(in|out)\s+(\w+)\s+(\w+)\s*;", re.M)
ATTRIBUTE = re.compile(r"layout\s*\(\s*location\s*=\s*(\d+)\s*\)\s*in\s+(\w+)\s+\w+\s*;")
OUTPUT = re.compile(r"^\s*(?:layout\s*\(\s*location\s*=\s*(\d+)\s*\)\s*)?out\s+(\w+)\s+\w+\s*;", re.M)
COMPONENTS = {"float": 1, "vec2": 2, "vec3": 3, "vec4": 4, "int": 1, "uint": 1}


def sampler_names(*texts):
    return sorted({m.group(3) for t in texts for m in SAMPLER.finditer(t)})


def varying_names(vertex, fragment):
    """Every varying of the pair: the vertex stage's outputs, the fragment stage's inputs."""
    return sorted({m.group(5) for m in VARYING.finditer(vertex) if m.group(3) == "out"}
                  | {m.group(5) for m in VARYING.finditer(fragment) if m.group(3) == "in"})


def for_vulkan(text, stage, bindings, locations):
    """The text with sampler bindings and varying locations, ready for glslang."""
    text = SAMPLER.sub(lambda m: f"{m.group(1)}layout(binding = {bindings[m.group(3)]}) uniform {m.group(2)} "
                       f"{m.group(3)};", text)
    varying_dir = "out" if stage == "vert" else "in"

    def locate(m):
        if m.group(3) != varying_dir:
            return m.group(0)
        return (f"{m.group(1)}layout(location = {locations[m.group(5)]}) {m.group(2) or ''}"
                f"{m.group(3)} {m.group(4)} {m.group(5)};")

    text = VARYING.sub(locate, text)
    first_line_end = text.index("\n") + 1 if text.startswith("#version") else 0
    return text[:first_line_end] + "#extension GL_ARB_shading_language_420pack : enable\n" + text[first_line_end:]


def outputs_of(fragment):
    found, next_location = [], 0
    for m in OUTPUT.finditer(fragment):
        location = int(m.group(1)) if m.group(1) else next_location
        next_location = location + 1
        kind = "u" if m.group(2).startswith("u") else "i" if m.group(2).startswith("i") else "f"
        found.append((location, kind))
    return "".join(k for _, k in sorted(found)) or "f"


def attributes_of(vertex):
    slots = {int(m.group(1)): COMPONENTS.get(m.group(2), 4) for m in ATTRIBUTE.finditer(vertex)}
    if not slots:
        return "-"
    return ",".join(str(slots.get(i, 0)) for i in range(max(slots) + 1))


def matching_paren(text, open_at):
    depth = 0
    for i in range(open_at, len(text)):
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        if depth == 0:
            return i
    return -1


def loop_sites(text):
    """Positions of the `while (` loops of the text: the per-pixel mask loops."""
    return [m.end() - 1 for m in re.finditer(r"\bwhile\s*\(", text)]


def without_loop(text, open_at):
    """The text with the loop whose condition opens at open_at never entered."""
    close = matching_paren(text, open_at)
    return text[:open_at + 1] + "false && (" + text[open_at + 1:close] + ")" + text[close:]


# ------------------------------------------------------------ compiling


class Compiler:
    def __init__(self, work_dir, compile_path):
        self.work_dir = work_dir
        self.compile_path = compile_path
        self.spirv = {}
        self.entries = []  # (name, vert.spv, frag.spv, samplers, outputs, attributes)

    def spv(self, text, stage):
        key = hashlib.sha1((stage + text).encode()).hexdigest()[:16]
        if key not in self.spirv:
            source = os.path.join(self.work_dir, f"{key}.{stage}")
            with open(source, "w") as f:
                f.write(text)
            run = subprocess.run(["glslangValidator", "-V", "-R", "--amb", "--aml", "-o", source + ".spv", source],
                                 capture_output=True, text=True)
            if run.returncode != 0:
                raise RuntimeError(f"glslangValidator failed on {source}:\n{run.stdout}{run.stderr}")
            self.spirv[key] = source + ".spv"
        return self.spirv[key]

    def add(self, name, vertex, fragment):
        names = sampler_names(vertex, fragment)
        bindings = {n: i + 1 for i, n in enumerate(names)}
        locations = {n: i for i, n in enumerate(varying_names(vertex, fragment))}
        vert = self.spv(for_vulkan(vertex, "vert", bindings, locations), "vert")
        frag = self.spv(for_vulkan(fragment, "frag", bindings, locations), "frag")
        self.entries.append((name, vert, frag, str(len(names)), outputs_of(fragment), attributes_of(vertex)))

    def run(self, family):
        """{program name: {statistic: value}} of the fragment stage, or (None, why)."""
        listing = os.path.join(self.work_dir, "programs.list")
        with open(listing, "w") as f:
            for e in self.entries:
                f.write("\t".join(e) + "\n")
        run = subprocess.run([self.compile_path, "--family", family, listing], capture_output=True, text=True)
        stats, why = parse_stats(run.stdout)
        if why is None and run.returncode not in (0, 2):
            why = f"qor_gpu_compile exit {run.returncode}: {run.stderr.strip()[:200]}"
        return stats, why


def parse_stats(output):
    """Fragment-stage statistics per program from qor_gpu_compile's output,
    and why there are none (no device), else None."""
    stats = {}
    for line in output.splitlines():
        fields = line.split("\t")
        if fields[0] == "NODEVICE":
            return {}, f"no radv device for {fields[1]}: {fields[2] if len(fields) > 2 else ''}"
        if fields[0] == "FAIL":
            stats[fields[1]] = None
        elif fields[0] == "STAT" and len(fields) > 3 and fields[2].startswith("Fragment"):
            values = {}
            for pair in fields[3:]:
                key, _, value = pair.partition("=")
                try:
                    values[key] = float(value)
                except ValueError:
                    pass
            stats[fields[1]] = values
    return stats, None


# ------------------------------------------------------------ the frames


def read_draws(directory):
    with open(os.path.join(directory, "draws.tsv")) as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f]


def read_text(directory, name):
    path = os.path.join(directory, name)
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


def programs_of(directory, rows, compiler, label):
    """Adds every recorded program and its loop variants; returns per program file
    (name, [variant names without each loop])."""
    known = {}
    for row in rows:
        pf = row["program_file"]
        if pf in known:
            continue
        fragment = read_text(directory, pf)
        vertex = read_text(directory, pf.replace(".frag", ".vert"))
        if not vertex.strip():
            continue
        name = f"{label}:{pf}"
        compiler.add(name, vertex, fragment)
        loops = []
        if float(row.get("mask_bits_per_pixel", "-1")) >= 0:
            for k, site in enumerate(loop_sites(fragment)):
                compiler.add(f"{name}:noloop{k}", vertex, without_loop(fragment, site))
                loops.append(f"{name}:noloop{k}")
        known[pf] = (name, loops)
    return known


def cycles_per_wave(stats, name, loops, trips):
    """Inverse throughput per wave64, each mask loop's body taken `trips` times
    instead of the compiler's fixed weight."""
    full = stats[name]["Inverse Throughput"]
    cycles = full
    for loop in loops:
        if stats.get(loop) is None:
            continue
        body = max(full - stats[loop]["Inverse Throughput"], 0.0) / COMPILER_LOOP_WEIGHT
        cycles -= (COMPILER_LOOP_WEIGHT - trips) * body
    return max(cycles, 0.0)


def pass_ms(row, cycles, gpu):
    """(compute ms, memory ms) of one draw on one GPU class."""
    pixels = int(row["samples"])
    waves = pixels / WAVE
    compute = waves * cycles / (gpu.cus * gpu.simds * gpu.mhz * 1e6) * 1e3
    bytes_moved = pixels * float(row.get("bytes_written_per_pixel", 0) or 0) + float(row.get("bytes_read", 0) or 0)
    memory = bytes_moved / (gpu.gbps * 1e9) * 1e3
    return compute, memory


def case_rows(rows, case):
    """The draws of a case's frame: its own, or the default frame's for the copy."""
    return [r for r in rows if r["case"] == case]


def short(text, width):
    return text if len(text) <= width else "..." + text[-(width - 3):]


def report(dirs, compile_path, families):
    by_size = {}
    with tempfile.TemporaryDirectory(prefix="qor_gpu_cost_") as work_dir:
        compiler = Compiler(work_dir, compile_path)
        for label, directory in dirs:
            rows = read_draws(directory)
            by_size[label] = (rows, programs_of(directory, rows, compiler, label))
        stats, missing = {}, []
        for family in families:
            s, why = compiler.run(family)
            if why:
                missing.append(why)
            else:
                stats[family] = s
    if not stats:
        print("No GPU compiler: " + "; ".join(missing) + ". Nothing estimated (install mesa-vulkan-drivers and"
              " libvulkan-dev for radv).")
        return 0
    for why in missing:
        print(f"Skipped: {why}")

    rows, programs = by_size["1080p"]
    print("Fragment programs as built, compiled by radv (ACO) without the GPU. Per family: instructions /"
          " VGPRs / SGPRs / waves per SIMD / spilled VGPRs+SGPRs / scratch bytes / latency / inverse"
          " throughput (cycles per wave64).")
    seen = set()
    for row in rows:
        pf = row["program_file"]
        if pf in seen or pf not in programs:
            continue
        seen.add(pf)
        name, loops = programs[pf]
        cells = []
        for family in stats:
            s = stats[family].get(name)
            if s is None:
                cells.append(f"{family}: FAILED")
                continue
            cells.append(f"{family} {s.get('Instructions', 0):.0f}/{s.get('VGPRs', 0):.0f}/{s.get('SGPRs', 0):.0f}/"
                         f"{s.get('Subgroups per SIMD', 0):.0f}/"
                         f"{s.get('Spilled VGPRs', 0) + s.get('Spilled SGPRs', 0):.0f}/{s.get('Scratch size', 0):.0f}/"
                         f"{s.get('Latency', 0):.0f}/{s.get('Inverse Throughput', 0):.0f}")
        print(f"  {row['pass']:<20} {short(row['variant'], 34):<34} {'  '.join(cells)}")

    print("\nFrame-time model (an estimate from the compiler's figures, not a timing): per draw,"
          " compute = pixels / 64 x cycles per wave / (CUs x SIMDs x clock), memory = (pixels x bytes written"
          " + bytes the samplers can read) / bandwidth; the draw takes the larger, the frame the sum."
          " Mask loops weighted by the trips the frame has (mean mask bits per pixel), not the compiler's 8.")
    for gpu in CLASSES:
        if gpu.family in stats:
            print(f"  {gpu.family:<10} {gpu.label}: {gpu.cus} CUs x {gpu.simds} SIMDs at {gpu.mhz} MHz,"
                  f" {gpu.gbps:g} GB/s")
    cases = [c for c in dict.fromkeys(r["case"] for r in rows) if c != "copy"]
    estimates = {}
    for label, (size_rows, size_programs) in by_size.items():
        for case in cases:
            draws = case_rows(size_rows, case)
            if not draws:
                continue
            for gpu in CLASSES:
                s = stats.get(gpu.family)
                if s is None:
                    continue
                total, passes = 0.0, collections.OrderedDict()
                for row in draws:
                    name, loops = size_programs[row["program_file"]]
                    if s.get(name) is None:
                        continue
                    trips = float(row.get("mask_bits_per_pixel", "-1"))
                    cycles = cycles_per_wave(s, name, loops, trips) if trips >= 0 else s[name]["Inverse Throughput"]
                    compute, memory = pass_ms(row, cycles, gpu)
                    ms = max(compute, memory)
                    total += ms
                    passes[row["pass"]] = passes.get(row["pass"], 0.0) + ms
                estimates[(label, case, gpu.family)] = (total, passes)

    detail = CLASSES[0].family if CLASSES[0].family in stats else next(iter(stats))
    for case in ("default", "Motion", "Gas Fire, full pool"):
        e = estimates.get(("1080p", case, detail))
        if not e:
            continue
        print(f"\n{case}, 1080p, {detail}: per draw, pixels, cycles per wave64 (mask loops at the frame's trips),"
              " compute ms, memory ms")
        gpu = next(g for g in CLASSES if g.family == detail)
        for row in case_rows(rows, case):
            name, loops = programs[row["program_file"]]
            s = stats[detail].get(name)
            if s is None:
                continue
            trips = float(row.get("mask_bits_per_pixel", "-1"))
            cycles = cycles_per_wave(stats[detail], name, loops, trips) if trips >= 0 else s["Inverse Throughput"]
            compute, memory = pass_ms(row, cycles, gpu)
            note = f" (trips {trips:.2f}/px)" if trips >= 0 else ""
            print(f"  {row['pass']:<20} {short(row['variant'], 34):<34} {int(row['samples']):>8} {cycles:>7.0f}"
                  f" {compute:>7.3f} {memory:>7.3f}{note}")

    print("\nEstimated frame, ms (the three heaviest passes of the 1080p frame in brackets):")
    for case in cases:
        for gpu in CLASSES:
            line = []
            for label in by_size:
                e = estimates.get((label, case, gpu.family))
                if e:
                    line.append(f"{label} {e[0]:7.2f}")
            e = estimates.get(("1080p", case, gpu.family))
            if not line or not e:
                continue
            top = sorted(e[1].items(), key=lambda kv: -kv[1])[:3]
            print(f"  {short(case, 24):<24} {gpu.family:<10} {'  '.join(line)}   ["
                  + ", ".join(f"{p} {ms:.2f}" for p, ms in top) + "]")
    for case in ("default", "Motion", "Gas Fire, full pool"):
        for gpu in CLASSES:
            e = estimates.get(("1080p", case, gpu.family))
            if e:
                print(f"FIGURE | GPU estimate, {case}, 1080p, {gpu.family} | {e[0]:.2f} ms")
    return 0


def main(argv):
    compile_path, families, dirs = None, [g.family for g in CLASSES], []
    if len(argv) == 2 and argv[0] == "--parse-stats":
        with open(argv[1]) as f:
            stats, why = parse_stats(f.read())
        if why:
            print(why)
        for name, s in stats.items():
            print(name, "FAILED" if s is None else " ".join(f"{k}={s[k]:g}" for k in STATS if k in s))
        return 0
    i = 0
    while i < len(argv):
        if argv[i] == "--compile" and i + 1 < len(argv):
            compile_path = argv[i + 1]
            i += 2
        elif argv[i] == "--families" and i + 1 < len(argv):
            families = argv[i + 1].split(",")
            i += 2
        elif argv[i].startswith("-"):
            print(__doc__, file=sys.stderr)
            return 1
        else:
            dirs.append(argv[i])
            i += 1
    if not dirs or len(dirs) > 2:
        print(__doc__, file=sys.stderr)
        return 1
    if compile_path is None or not os.access(compile_path, os.X_OK):
        print("No GPU compiler: qor_gpu_compile was not built (no Vulkan headers or loader; install"
              " libvulkan-dev). Nothing estimated.")
        return 0
    return report(list(zip(("1080p", "4K"), dirs)), compile_path, families)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
