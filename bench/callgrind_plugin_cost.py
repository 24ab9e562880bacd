#!/usr/bin/env python3
# Per steady frame call of the plug-in, from two callgrind runs of qor_frame_calls:
# instructions in the module's own code, its heap allocations, and its name
# lookups (GL uniform and other program-resource lookups, parameter lookups by name).
#
# Usage: callgrind_plugin_cost.py [--module Qor_GridSkin.so] [--label TEXT] [--ir-goal N]
#                                 LONG.out N_LONG SHORT.out N_SHORT
# --label names the case in the figures; --ir-goal 0 reports instructions without a goal.
# The per-frame figures come from the difference of the two runs, so any cost
# that does not grow with the number of frames drops out. GL entry points have
# no symbols here, so qor_frame_calls writes OUT.entries with the address its
# glGetUniformLocation pointer has in that run, and a calibration lookup of
# its own shows whether such calls are recognised at all.

import argparse
import re
import sys

ALLOCATORS = {
    "malloc", "calloc", "realloc", "memalign", "posix_memalign", "aligned_alloc", "valloc",
    "_Znwm", "_Znam", "_ZnwmRKSt9nothrow_t", "_ZnamRKSt9nothrow_t",
    "_ZnwmSt11align_val_t", "_ZnamSt11align_val_t",
    "operator new(unsigned long)", "operator new[](unsigned long)",
    "operator new(unsigned long, std::nothrow_t const&)",
    "operator new[](unsigned long, std::nothrow_t const&)",
    "operator new(unsigned long, std::align_val_t)",
    "operator new[](unsigned long, std::align_val_t)",
}
# The C library entries only: every operator new ends in one of these, so
# counting them alone counts each allocation once whoever asked for it.
C_ALLOCATORS = {"malloc", "calloc", "realloc", "memalign", "posix_memalign", "aligned_alloc", "valloc"}
UNIFORM_LOOKUPS = {"glGetUniformLocation", "glGetUniformLocationARB", "_mesa_GetUniformLocation"}
# The plug-in's own lookups by name: parameters by name, uniforms through the
# kit's shader. Matched on the function's own name in callgrind's demangled
# form ("ffglqs::Plugin::FindParamIndex(std::...) const"); inlined calls are
# not seen.
NAME_LOOKUP = re.compile(r"(?:^|::)(FindParamIndex|GetParam|FindUniform)\(")

# Callgrind appends "'2" and the like to names of recursive or caller-split
# function instances; the function is the same.
SUFFIX = re.compile(r"'\d+$")


def plain(name):
    return SUFFIX.sub("", name)


class Profile:
    """Self cost per (object, function) and call counts per (caller, callee)."""

    def __init__(self, path):
        self.events = []
        self.self_cost = {}  # (object, function) -> Ir
        self.calls = {}  # (caller object, caller function, callee object, callee function) -> count
        self.totals = None
        self._read(path)

    def _read(self, path):
        # Compressed names: "(n) name" defines n, "(n)" refers back. Objects
        # (ob/cob), files (fl/fi/fe/cfi/cfl) and functions (fn/cfn) each have
        # their own table.
        tables = {"ob": {}, "fl": {}, "fn": {}}
        kind_table = {"ob": "ob", "cob": "ob", "fl": "fl", "fi": "fl", "fe": "fl", "cfi": "fl", "cfl": "fl",
                      "fn": "fn", "cfn": "fn"}
        name_re = re.compile(r"^\((\d+)\)(?:\s(.*))?$")

        def resolve(kind, value):
            table = tables[kind_table[kind]]
            m = name_re.match(value)
            if not m:
                return value
            key, name = m.group(1), m.group(2)
            if name is not None:
                table[key] = name
                return name
            return table.get(key, "(" + key + ")")

        positions = 1
        ob = fn = ""
        cob = cfn = None
        pending_call = None  # the cost line after calls= is the call's inclusive cost
        ir_index = 0
        with open(path, "r", errors="replace") as f:
            for raw in f:
                line = raw.rstrip("\n")
                if not line or line.startswith("#"):
                    continue
                c = line[0]
                if c.isdigit() or c in "+-*":
                    if pending_call is not None:
                        pending_call = None  # inclusive cost of a call: not self cost
                        continue
                    fields = line.split()
                    costs = fields[positions:]
                    if len(costs) > ir_index:
                        value = int(costs[ir_index])
                        key = (ob, fn)
                        self.self_cost[key] = self.self_cost.get(key, 0) + value
                    continue
                key, sep, value = line.partition("=")
                if sep and key in kind_table:
                    name = resolve(key, value)
                    if key == "ob":
                        ob = name
                    elif key == "fn":
                        fn = name
                        # A new function block: call targets start from its own object.
                        cob = cfn = None
                    elif key == "cob":
                        cob = name
                    elif key == "cfn":
                        cfn = name
                    continue
                if sep and key == "calls":
                    count = int(value.split()[0])
                    callee_ob = cob if cob is not None else ob
                    k = (ob, fn, callee_ob, cfn)
                    self.calls[k] = self.calls.get(k, 0) + count
                    pending_call = k
                    cob = None  # a cob= holds for the call it precedes
                    continue
                if sep and key in ("jump", "jcnd"):
                    continue
                if line.startswith("positions:"):
                    positions = len(line.split(":", 1)[1].split())
                elif line.startswith("events:"):
                    self.events = line.split(":", 1)[1].split()
                    ir_index = self.events.index("Ir") if "Ir" in self.events else 0
                elif line.startswith("totals:") or line.startswith("summary:"):
                    self.totals = int(line.split(":", 1)[1].split()[ir_index])

    @staticmethod
    def _is_module(obj, module):
        return obj.endswith("/" + module) or obj == module

    def module_self_ir(self, module):
        return sum(v for (obj, _), v in self.self_cost.items() if self._is_module(obj, module))

    def top_functions(self, module, count):
        rows = [(v, fn) for (obj, fn), v in self.self_cost.items() if self._is_module(obj, module)]
        merged = {}
        for v, fn in rows:
            merged[plain(fn)] = merged.get(plain(fn), 0) + v
        return sorted(((v, fn) for fn, v in merged.items()), reverse=True)[:count]

    def module_calls_to(self, module, names):
        return sum(n for (obj, _, _, callee), n in self.calls.items()
                   if self._is_module(obj, module) and callee is not None and plain(callee) in names)

    def any_calls_to(self, names):
        return sum(n for (_, _, _, callee), n in self.calls.items()
                   if callee is not None and plain(callee) in names)

    def calls_to_entries(self, entries, from_module=None, not_from_module=None):
        """Calls to code named by address: entries are (object, name) pairs."""
        total = 0
        for (obj, _, cob, callee), n in self.calls.items():
            if callee is None:
                continue
            if from_module is not None and not self._is_module(obj, from_module):
                continue
            if not_from_module is not None and self._is_module(obj, not_from_module):
                continue
            for entry_obj, entry_name in entries:
                if plain(callee) == entry_name and (cob == entry_obj or cob.endswith("/" + entry_obj.split("/")[-1])):
                    total += n
        return total

    def module_calls_matching(self, module, pattern):
        """Calls from plug-in code to functions whose name matches, by name."""
        out = {}
        for (obj, _, _, callee), n in self.calls.items():
            if self._is_module(obj, module) and callee is not None:
                m = pattern.search(plain(callee))
                if m:
                    out[m.group(1)] = out.get(m.group(1), 0) + n
        return out

    def module_callees(self, module):
        """Callees named by plug-in code, for a look at what a lookup is called here."""
        out = {}
        for (obj, _, _, callee), n in self.calls.items():
            if self._is_module(obj, module) and callee is not None:
                out[plain(callee)] = out.get(plain(callee), 0) + n
        return out


def read_entries(callgrind_file, names=None):
    """(object, callgrind name) of the run's GL name-lookup entries, as
    qor_frame_calls wrote them (all of them, or those in `names`)."""
    entries = []
    try:
        with open(callgrind_file + ".entries") as f:
            for line in f:
                parts = line.split()
                if len(parts) != 4 or (names is not None and parts[0] not in names):
                    continue
                absolute, offset, obj = int(parts[1], 16), int(parts[2], 16), parts[3]
                # Callgrind names code it cannot place in a file ("???")
                # by its address, and code in a file without a symbol by
                # its offset there; dladdr and callgrind may disagree on
                # which applies (dispatch stubs), so both are looked for.
                entries.append(("???", "0x%016x" % absolute))
                if obj != "???":
                    entries.append((obj, "0x%016x" % offset))
    except OSError:
        pass
    return entries


def goal(passed, figure, measured, target):
    print("GOAL %s | %s | %s | %s" % ("PASS" if passed else "MISS", figure, measured, target))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--module", default="Qor_GridSkin.so")
    parser.add_argument("--top", type=int, default=8, help="list the plug-in functions with the most self cost")
    parser.add_argument("--label", default="", help="the case, added to each figure's name")
    parser.add_argument("--ir-goal", type=float, default=30000, help="instructions per frame call goal; 0: none")
    parser.add_argument("long_file")
    parser.add_argument("long_frames", type=int)
    parser.add_argument("short_file")
    parser.add_argument("short_frames", type=int)
    args = parser.parse_args()
    if args.long_frames <= args.short_frames:
        sys.exit("the first run must have more frames than the second")

    long_run = Profile(args.long_file)
    short_run = Profile(args.short_file)
    if long_run.module_self_ir(args.module) == 0:
        sys.exit("no cost of %s in %s: was the module's code collected?" % (args.module, args.long_file))
    frames = args.long_frames - args.short_frames

    def per_frame(measure):
        return (measure(long_run) - measure(short_run)) / frames

    ir = per_frame(lambda p: p.module_self_ir(args.module))
    allocs = per_frame(lambda p: p.module_calls_to(args.module, ALLOCATORS))
    all_allocs = per_frame(lambda p: p.any_calls_to(C_ALLOCATORS))
    entries = {id(long_run): read_entries(args.long_file), id(short_run): read_entries(args.short_file)}
    calibration_entries = {id(long_run): read_entries(args.long_file, {"glGetUniformLocation"}),
                           id(short_run): read_entries(args.short_file, {"glGetUniformLocation"})}

    def lookups_of(p):
        return (p.module_calls_to(args.module, UNIFORM_LOOKUPS)
                + p.calls_to_entries(entries[id(p)], from_module=args.module))

    def name_lookups_of(p):
        return sum(p.module_calls_matching(args.module, NAME_LOOKUP).values())

    def calibration_of(p):
        # The driver's own lookup, which every run makes once.
        return (p.calls_to_entries(calibration_entries[id(p)], not_from_module=args.module)
                + sum(n for (obj, _, _, callee), n in p.calls.items()
                      if not p._is_module(obj, args.module) and callee is not None
                      and plain(callee) in UNIFORM_LOOKUPS))

    lookups = per_frame(lookups_of)
    name_lookups = per_frame(name_lookups_of)
    by_name = {}
    for run, sign in ((long_run, 1), (short_run, -1)):
        for name, n in run.module_calls_matching(args.module, NAME_LOOKUP).items():
            by_name[name] = by_name.get(name, 0) + sign * n
    recognised = calibration_of(long_run) >= 1 and calibration_of(short_run) >= 1

    def driver_allocations(p):
        return sum(n for (obj, _, _, callee), n in p.calls.items()
                   if not p._is_module(obj, args.module) and obj.endswith("qor_frame_calls")
                   and callee is not None and plain(callee) in ALLOCATORS)

    # The driver's malloc and operator new calls must both be seen.
    allocs_recognised = driver_allocations(long_run) >= 2 and driver_allocations(short_run) >= 2

    label = (" " + args.label) if args.label else ""
    print("CPU cost of plug-in code per steady frame call%s (callgrind, runs of %d and %d collected frame calls)"
          % (label, args.long_frames, args.short_frames))
    print("  instructions (self Ir in %s):   %12.0f per frame call" % (args.module, ir))
    for run, n in ((long_run, args.long_frames), (short_run, args.short_frames)):
        print("    single run of %3d frames:              %12.0f per frame call"
              % (n, run.module_self_ir(args.module) / n))
    print("  heap allocations called by plug-in code: %12.2f per frame call%s"
          % (allocs, "" if allocs_recognised else "  (NOT VERIFIED: the driver's calibration allocations were not found)"))
    print("  GL name lookups (glGetUniformLocation and the like): %.2f per frame call%s"
          % (lookups, "" if recognised else "  (NOT VERIFIED: the driver's calibration lookup was not found)"))
    print("  parameter and uniform lookups by name in plug-in code: %.2f per frame call%s"
          % (name_lookups, "".join("; %s %.2f" % (k, v / frames) for k, v in sorted(by_name.items()) if v)))
    print("  (for information) malloc-family calls by anyone inside the frame calls, GL driver included: "
          "%.1f per frame call" % all_allocs)
    top = long_run.top_functions(args.module, args.top)
    if top:
        print("  plug-in functions with the most self cost (run of %d frames, per frame call):" % args.long_frames)
        for v, fn in top:
            print("    %10.0f  %s" % (v / args.long_frames, fn[:110]))
    print()
    if args.ir_goal > 0:
        goal(ir <= args.ir_goal, "plug-in instructions per steady frame call" + label, "%.0f" % ir,
             "<= {:,.0f}".format(args.ir_goal))
    goal(allocs == 0 and allocs_recognised, "heap allocations per steady frame call" + label,
         "%.2f" % allocs if allocs_recognised else "not recognised", "0")
    goal(lookups == 0 and recognised, "GL name lookups per steady frame call" + label,
         "%.2f" % lookups if recognised else "not recognised", "0")
    goal(name_lookups == 0, "parameter/uniform lookups by name per steady frame call" + label,
         "%.2f" % name_lookups, "0")


if __name__ == "__main__":
    main()
