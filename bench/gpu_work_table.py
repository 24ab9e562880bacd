#!/usr/bin/env python3
"""GPU work table: per draw of the frames qor_gpu_work recorded, the pixels it
shaded and per shaded pixel the texture reads and arithmetic instructions of
its fragment program, counted on the path the frame's uniform values take;
summed per output pixel with a pass-through copy as the unit.

Counting: the uniforms that hold a frame-fixed value (options, parameters,
sizes, material row, warm-up flags; all but the clock-driven ones in
CLOCK_UNIFORMS) become constants with their recorded values; every `for`
loop is marked [[unroll]]; glslangValidator compiles to SPIR-V for OpenGL
and spirv-opt (-O, full unrolling, -O again) folds the constants and removes
dead branches. In the optimised SPIR-V, texture reads are the OpImage*
sample, fetch and gather instructions; arithmetic is every other
instruction of the function bodies except loads, stores, access chains,
composite construction, extraction and swizzles, phis and control flow,
counted once per SPIR-V instruction (ALU) and once per component of its
result (scalar ALU; a dot product by its operands' width). Where a
data-dependent branch remains, the cheapest and the dearest path are both
counted (min-max). A loop that cannot be unrolled is counted per
iteration; for the binned debris render the iterations per pixel are the
recorded mean of set bits in the tile masks.

Usage: gpu_work_table.py DIR          (DIR as written by qor_gpu_work)
       gpu_work_table.py --count FILE.frag [NAME=TYPE:V,V...]   (one program,
           e.g. Inertia=float:0 binGrid=ivec2:120,68 folds those uniforms)
"""
import collections
import hashlib
import os
import re
import subprocess
import sys
import tempfile

# Uniforms that follow the clock or the frame step: they stay uniforms.
CLOCK_UNIFORMS = {"time", "deltaTime", "phase", "bpm", "frame", "beatClock", "ptime", "seed", "dt", "lastDt",
                  "stateDt", "echoAge", "amin", "decay"}

READ_OPS = re.compile(r"^OpImage(Sparse)?(Sample\w*|Fetch|Gather|DrefGather|Read)$")
# Not arithmetic: memory, composites, swizzles, phis, control flow, queries.
FREE_OPS = {
    "OpLabel", "OpBranch", "OpBranchConditional", "OpSwitch", "OpSelectionMerge", "OpLoopMerge", "OpReturn",
    "OpReturnValue", "OpKill", "OpTerminateInvocation", "OpUnreachable", "OpPhi", "OpLoad", "OpStore",
    "OpAccessChain", "OpInBoundsAccessChain", "OpVariable", "OpFunction", "OpFunctionParameter",
    "OpFunctionEnd", "OpFunctionCall", "OpCompositeExtract", "OpCompositeConstruct", "OpCompositeInsert",
    "OpVectorShuffle", "OpCopyObject", "OpSampledImage", "OpImage", "OpUndef", "OpLine", "OpNoLine",
    "OpImageQuerySize", "OpImageQuerySizeLod", "OpImageQueryLevels", "OpImageQueryLod", "OpCopyMemory",
}
TERMINATORS = {"OpReturn", "OpReturnValue", "OpKill", "OpTerminateInvocation"}

# ------------------------------------------------------------ program text


def fold_uniforms(text, values):
    """Declares each uniform with a value in `values` (name -> (type, [numbers])) as a constant."""
    folded = set()

    def declare(match):
        indent, type_name, names = match.group(1), match.group(2), match.group(3)
        kept, consts = [], []
        for name in (n.strip() for n in names.split(",")):
            if name in values and values[name][0] == type_name:
                numbers = ", ".join(values[name][1])
                consts.append(f"{indent}const {type_name} {name} = {type_name}({numbers});")
                folded.add(name)
            else:
                kept.append(name)
        lines = consts + ([f"{indent}uniform {type_name} {', '.join(kept)};"] if kept else [])
        return "\n".join(lines)

    pattern = re.compile(r"^([ \t]*)uniform\s+(?:(?:highp|mediump|lowp)\s+)?(\w+)\s+([\w\s,]+?)\s*;", re.M)
    return pattern.sub(declare, text), folded


def prepare(text, values):
    """The program text with its frame-fixed uniforms folded and its loops marked for unrolling."""
    text, folded = fold_uniforms(text, {k: v for k, v in values.items() if k not in CLOCK_UNIFORMS})
    text = re.sub(r"\bfor\s*\(", "[[unroll]] for (", text)
    first_line_end = text.index("\n") + 1 if text.startswith("#version") else 0
    extension = "#extension GL_EXT_control_flow_attributes : require\n"
    return text[:first_line_end] + extension + text[first_line_end:], folded


def compile_to_spirv_text(text, work_dir):
    """SPIR-V disassembly of the optimised program, or raises with the tools' messages."""
    key = hashlib.sha1(text.encode()).hexdigest()[:16]
    source = os.path.join(work_dir, key + ".frag")
    spv, opt = source + ".spv", source + ".opt.spv"
    with open(source, "w") as f:
        f.write(text)
    steps = [
        # OpenGL SPIR-V; in/out and the remaining uniforms get locations,
        # samplers bindings, automatically (the GLSL 4.10 text has none).
        ["glslangValidator", "-G", "--auto-map-locations", "--auto-map-bindings", "-o", spv, source],
        ["spirv-opt", "-O", "--loop-unroll", "-O", spv, "-o", opt],
        ["spirv-dis", "--no-header", "--raw-id", opt],
    ]
    out = ""
    for step in steps:
        run = subprocess.run(step, capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError(f"{step[0]} failed on {source}:\n{run.stdout}{run.stderr}")
        out = run.stdout
    return out


# ------------------------------------------------------------ counting

Cost = collections.namedtuple("Cost", "reads alu scalar")


class Block:
    def __init__(self, label):
        self.label = label
        self.reads = 0
        self.alu = 0
        self.scalar = 0  # arithmetic counted per vector component
        self.calls = []
        self.successors = []
        self.terminal = False
        self.kills = False


def type_widths(spirv_text):
    """Type id -> components: 1 for scalars, n for vectors, columns x rows for matrices."""
    widths = {}
    for line in spirv_text.splitlines():
        m = re.match(r"^\s*(%\w+)\s*=\s*OpType(Float|Int|Bool|Vector|Matrix)\b(.*)", line)
        if not m:
            continue
        args = m.group(3).split()
        widths[m.group(1)] = 1 if m.group(2) in ("Float", "Int", "Bool") else widths.get(args[0], 1) * int(args[1])
    return widths


def parse_functions(spirv_text):
    """Function id -> (entry label, {label: Block}) from raw-id disassembly."""
    functions, current, block = {}, None, None
    widths = type_widths(spirv_text)
    values = {}  # result id -> its type's width, for dot products
    for raw in spirv_text.splitlines():
        line = raw.split(";")[0].strip()
        if not line:
            continue
        result, _, rest = line.partition("=") if re.match(r"^%\w+\s*=", line) else ("", "", line)
        words = rest.split()
        op, args = words[0], words[1:]
        result = result.strip()
        if result and args:
            values[result] = widths.get(args[0], 1)
        if op == "OpFunction":
            current = {"entry": None, "blocks": {}}
            functions[result] = current
        elif op == "OpFunctionEnd":
            current, block = None, None
        elif current is None:
            continue
        elif op == "OpLabel":
            block = Block(result)
            current["blocks"][result] = block
            if current["entry"] is None:
                current["entry"] = result
        elif block is not None:
            if READ_OPS.match(op):
                block.reads += 1
            elif op == "OpFunctionCall":
                block.calls.append(args[1])
            elif op not in FREE_OPS:
                block.alu += 1
                # A dot product does the work of its operands' width.
                block.scalar += values.get(args[1], 1) if op == "OpDot" else widths.get(args[0], 1)
            if op == "OpBranch":
                block.successors = [args[0]]
            elif op == "OpBranchConditional":
                block.successors = [args[1], args[2]]
            elif op == "OpSwitch":
                block.successors = [args[1]] + args[3::2]
            elif op in TERMINATORS:
                block.terminal = True
                block.kills = op in ("OpKill", "OpTerminateInvocation")
    return functions


def back_edges(blocks, entry):
    """Edges to a block still on the depth-first stack: the loops' back edges."""
    edges, state, stack = set(), {}, [(entry, iter(blocks[entry].successors))]
    state[entry] = "open"
    while stack:
        label, successors = stack[-1]
        nxt = next(successors, None)
        if nxt is None:
            state[label] = "done"
            stack.pop()
        elif state.get(nxt) == "open":
            edges.add((label, nxt))
        elif nxt not in state:
            state[nxt] = "open"
            stack.append((nxt, iter(blocks[nxt].successors)))
    return edges


def add(a, b):
    return Cost(*(x + y for x, y in zip(a, b)))


class FunctionCost:
    """Cheapest and dearest path costs of one function, loops taken zero times,
    and per loop the cost of one iteration."""

    def __init__(self, fid, functions, callee_costs):
        f = functions[fid]
        self.blocks, self.entry = f["blocks"], f["entry"]
        self.callee_costs = callee_costs
        self.back = back_edges(self.blocks, self.entry)
        self.kills = any(b.kills for b in self.blocks.values())
        self.min, self.max = self.path(self.entry, None)
        self.loops = []
        for source, header in sorted(self.back):
            lo, hi = self.path(header, source)
            if lo is not None:
                self.loops.append((lo, hi))

    def own(self, block, pick):
        cost = Cost(block.reads, block.alu, block.scalar)
        for callee in block.calls:
            c = self.callee_costs(callee)
            cost = add(cost, c.min if pick is min else c.max)
        return cost

    def path(self, start, target):
        """(min, max) cost over paths from start to target (None: to a return), back edges cut."""
        memo = {}

        def best(label, pick):
            key = (label, pick)
            if key in memo:
                return memo[key]
            memo[key] = None  # cut any cycle the back-edge search missed
            block = self.blocks[label]
            own = self.own(block, pick)
            if label == target or (target is None and block.terminal):
                memo[key] = own
                return own
            options = []
            for s in block.successors:
                if (label, s) in self.back:
                    continue
                rest = best(s, pick)
                if rest is not None:
                    options.append(rest)
            if not options:
                return None
            result = add(own, Cost(*(pick(o[i] for o in options) for i in range(len(own)))))
            memo[key] = result
            return result

        return best(start, min), best(start, max)


def count_spirv(spirv_text):
    functions = parse_functions(spirv_text)
    entry = re.search(r"OpEntryPoint Fragment (%\w+)", spirv_text).group(1)
    costs = {}

    def cost_of(fid):
        if fid not in costs:
            costs[fid] = FunctionCost(fid, functions, cost_of)
        return costs[fid]

    return cost_of(entry)


# ------------------------------------------------------------ the table


def read_uniforms(path):
    values = {}
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) >= 3:
                values[fields[1]] = (fields[0], fields[2:])
    return values


def count_draw(program_text, values, work_dir, cache):
    text, folded = prepare(program_text, values)
    key = hashlib.sha1(text.encode()).hexdigest()
    if key not in cache:
        cache[key] = (count_spirv(compile_to_spirv_text(text, work_dir)), folded)
    return cache[key]


def fmt_range(lo, hi, digits=0):
    a, b = f"{lo:.{digits}f}", f"{hi:.{digits}f}"
    return a if a == b else f"{a}-{b}"


MEASURES = ("reads", "alu", "scalar")


def per_pixel(cost, bits):
    """Per shaded pixel, (min, max) of each measure, and notes."""
    low, high = list(cost.min), list(cost.max)
    note = []
    if cost.loops:
        if bits is not None and len(cost.loops) == 1:
            (lo, hi), = cost.loops
            low = [x + bits * y for x, y in zip(low, lo)]
            high = [x + bits * y for x, y in zip(high, hi)]
            note.append(f"piece loop x{bits:.2f}/px, per piece {fmt_range(lo.reads, hi.reads)} r,"
                        f" {fmt_range(lo.alu, hi.alu)} ALU")
        else:
            note.append(f"{len(cost.loops)} loop(s) not unrolled, counted zero times; per iteration "
                        + ", ".join(f"{fmt_range(lo.reads, hi.reads)} r, {fmt_range(lo.alu, hi.alu)} ALU"
                                    for lo, hi in cost.loops))
    if cost.kills:
        note.append("discards: pixels = fragments kept")
    return list(zip(low, high)), note


def read_draws(directory):
    with open(os.path.join(directory, "draws.tsv")) as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f]


def count_draws(directory, rows):
    cache = {}
    with tempfile.TemporaryDirectory(prefix="qor_gpu_work_") as work_dir:
        for row in rows:
            with open(os.path.join(directory, row["program_file"])) as f:
                program_text = f.read()
            values = read_uniforms(os.path.join(directory, row["uniform_file"]))
            cost, _ = count_draw(program_text, values, work_dir, cache)
            bits = float(row["mask_bits_per_pixel"])
            row["pp"], row["notes"] = per_pixel(cost, bits if bits >= 0 else None)
            tile_pixels = float(row["tile_pixels"])
            if tile_pixels >= 0 and abs(tile_pixels - int(row["samples"])) > 0.5:
                row["notes"].append(f"tile grid predicts {tile_pixels:.0f} px")


def print_case(title, shown, out_pixels):
    """One case's rows and total; returns the total per output pixel, (min, max) per measure, and px/out."""
    print(f"\n{title}")
    print(f"  {'pass':<20} {'variant':<30} {'viewport':>9} {'pixels':>8} {'r/px':>9} {'ALU/px':>11} {'scal/px':>11}"
          f" {'px/out':>6} {'r/out':>11} {'ALU/out':>11} {'scal/out':>11}  notes")
    written, sums = 0.0, [[0.0, 0.0] for _ in MEASURES]
    for r in shown:
        px = int(r["samples"])
        share = px / out_pixels
        written += share
        for m, (lo, hi) in enumerate(r["pp"]):
            sums[m][0] += share * lo
            sums[m][1] += share * hi
        per_px = " ".join(f"{fmt_range(lo, hi, 1):>{w}}" for (lo, hi), w in zip(r["pp"], (9, 11, 11)))
        per_out = " ".join(f"{fmt_range(share * lo, share * hi, 2 if m == 0 else 1):>11}"
                           for m, (lo, hi) in enumerate(r["pp"]))
        variant = r["variant"] if len(r["variant"]) <= 30 else "..." + r["variant"][-27:]
        print(f"  {r['pass']:<20} {variant:<30} {r['viewport']:>9} {px:>8} {per_px} {share:>6.3f} {per_out}"
              f"  {'; '.join(r['notes'])}")
    totals = " ".join(f"{fmt_range(lo, hi, 2 if m == 0 else 1):>11}" for m, (lo, hi) in enumerate(sums))
    print(f"  {'total':<20} {'':<30} {'':>9} {'':>8} {'':>9} {'':>11} {'':>11} {written:>6.3f} {totals}")
    return written, sums


def table(directory):
    rows = read_draws(directory)
    count_draws(directory, rows)
    copy = next(r for r in rows if r["case"] == "copy")
    out_w, out_h = (int(v) for v in copy["viewport"].split("x"))
    out_pixels = out_w * out_h
    unit = [lo for lo, _ in copy["pp"]]
    print(f"Output {out_w}x{out_h} = {out_pixels} pixels. Unit: a pass-through copy = {unit[0]:.0f} texture read,"
          f" {unit[1]:.0f} arithmetic instructions and 1 pixel written per output pixel.")
    print("Per shaded pixel: texture reads (r/px), arithmetic SPIR-V instructions (ALU/px) and the same counted per"
          " vector component (scal/px) of the fragment program as built, frame-fixed uniforms folded;")
    print("a-b where a data-dependent branch remains (cheapest-dearest path). Per output pixel (/out): pixels x"
          " per-pixel count / output pixels; px/out = pixels written, in copies.")

    default_programs = {r["program_file"] for r in rows if r["case"] == "default"}
    totals = {}
    for case in dict.fromkeys(r["case"] for r in rows if r["case"] != "copy"):
        if case == "default":
            shown, title = [r for r in rows if r["case"] == case], "default frame, every draw"
        else:
            shown = [r for r in rows if r["case"] == case and r["program_file"] not in default_programs]
            title = f"{case}: the draws it adds to the default frame"
        totals[case] = print_case(title, shown, out_pixels)

    known_path = os.path.join(directory, "known_passes.txt")
    if os.path.exists(known_path):
        with open(known_path) as f:
            known = [line.strip() for line in f if line.strip()]
        ran = {r["pass"] for r in rows if r["case"] == "default"}
        print("\nPasses the default frame does not run: " + ", ".join(n for n in known if n not in ran) + ".")

    print("\nTotals per output pixel (reads and writes in pass-through copies; arithmetic in instructions):")
    for case, (written, sums) in totals.items():
        label = "default frame" if case == "default" else f"debris, {case}, added"
        (r_lo, r_hi), (a_lo, a_hi), (s_lo, s_hi) = sums
        print(f"  {label:<36} writes {written:.2f}, reads {fmt_range(r_lo / unit[0], r_hi / unit[0], 2)},"
              f" ALU {fmt_range(a_lo, a_hi, 1)}, scalar ALU {fmt_range(s_lo, s_hi, 1)}")


def main(argv):
    if len(argv) >= 2 and argv[0] == "--count":
        with open(argv[1]) as f:
            text = f.read()
        values = {}
        for pair in argv[2:]:
            name, _, value = pair.partition("=")
            type_name, _, numbers = value.partition(":")
            values[name] = (type_name, numbers.split(","))
        with tempfile.TemporaryDirectory(prefix="qor_gpu_work_") as work_dir:
            cost, folded = count_draw(text, values, work_dir, {})
        print(f"reads {cost.min.reads}-{cost.max.reads} alu {cost.min.alu}-{cost.max.alu} "
              f"scalar {cost.min.scalar}-{cost.max.scalar} "
              f"loops {len(cost.loops)} kills {int(cost.kills)} folded {','.join(sorted(folded)) or '-'}")
        for lo, hi in cost.loops:
            print(f"loop reads {lo.reads}-{hi.reads} alu {lo.alu}-{hi.alu}")
        return 0
    if len(argv) != 1 or argv[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 1
    table(argv[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
