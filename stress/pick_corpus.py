#!/usr/bin/env python3
"""Picks the kept fuzz corpus from a libFuzzer merge control file.

libFuzzer's merge keeps every input that adds an edge, smallest first, which
leaves a hundred files or more. Every fuzz run replays the kept corpus before
it starts, so it should be small: this takes the inputs greedily by the number
of edges they add (fewer bytes first on a tie) until MAX files are taken or no
input adds an edge. The control file credits each edge to the first input
that reached it, so the count printed is a lower bound; scripts/fuzz.sh
replays the pick to print the true one.

Usage: stress/pick_corpus.py CONTROL_FILE MAX OUTPUT_DIR
"""
import os
import shutil
import sys


def read_control(path):
    with open(path) as f:
        lines = f.read().splitlines()
    count = int(lines[0])
    files = lines[2:2 + count]
    edges = {}
    for line in lines[2 + count:]:
        parts = line.split()
        if parts and parts[0] == "COV":
            edges[int(parts[1])] = set(int(e) for e in parts[2:])
    return files, edges


def main():
    control, limit, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    files, edges = read_control(control)
    every = set().union(*edges.values()) if edges else set()
    covered, picked = set(), []
    while len(picked) < limit:
        best, best_key = None, None
        for index, cov in edges.items():
            if index in picked:
                continue
            gain = len(cov - covered)
            key = (gain, -os.path.getsize(files[index]))
            if gain > 0 and (best_key is None or key > best_key):
                best, best_key = index, key
        if best is None:
            break
        picked.append(best)
        covered |= edges[best]
    os.makedirs(out, exist_ok=True)
    for index in picked:
        shutil.copy(files[index], out)
    print(f"pick_corpus: {len(picked)} inputs, at least {len(covered)} of {len(every)} edges")


if __name__ == "__main__":
    main()
