#!/usr/bin/env python3
"""Checks that the parameter guide (docs/parameters.md) documents this
module's parameters as the module shows them: its table lists every parameter
in the module's order with the module's range or options and default, every
parameter has its own section, the guide has no section for a parameter the
module does not show, and every picture it links to exists.

Usage: parameter_guide_check.py --render QOR_RENDER --plugin MODULE --guide FILE
Exit status: 0 when the guide agrees with the module, 1 otherwise.
"""
import argparse
import os
import re
import subprocess
import sys

PARAM_LINE = re.compile(r'^\s*\d+\s+\S+\s+"([^"]+)"\s+(standard|option)\s+default\s+(\S+)\s+'
                        r'range\s+(\S+)\.\.(\S+)(?:\s+options\s+(.*))?$')


def module_parameters(render, plugin):
    """Each parameter the module shows: (display name, kind, default, low, high, labels)."""
    out = subprocess.run([render, '--plugin', plugin, '--params'], capture_output=True,
                         text=True, check=True, timeout=120).stdout
    found = []
    for line in out.splitlines():
        m = PARAM_LINE.match(line)
        if m:
            name, kind, default, low, high, labels = m.groups()
            found.append((name, kind, float(default), float(low), float(high),
                          [l.strip() for l in labels.split(',')] if labels else []))
    if not found:
        raise SystemExit(f'parameter_guide_check: no parameters in the output of --params:\n{out}')
    return found


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def table_rows(guide):
    """The summary table's rows: (name, range or options, default)."""
    rows = []
    for m in re.finditer(r'^\|\s*\d+\s*\|\s*\[([^\]]+)\]\(#[^)]*\)\s*\|([^|]*)\|([^|]*)\|\s*$', guide, re.M):
        rows.append((m.group(1).strip(), m.group(2).strip(), m.group(3).strip()))
    return rows


def check_row(parameter, row):
    """What is wrong with one table row against the module's parameter, if anything."""
    name, kind, default, low, high, labels = parameter
    _, shown_range, shown_default = row
    problems = []
    if kind == 'standard':
        bounds = re.fullmatch(r'(\S+) to (\S+)', shown_range)
        if not bounds or number(bounds.group(1)) != low or number(bounds.group(2)) != high:
            problems.append(f'"{name}": the guide says "{shown_range}", the module {low:g} to {high:g}')
        if number(shown_default) != default:
            problems.append(f'"{name}": the guide gives default "{shown_default}", the module {default:g}')
    else:
        listed = [l.strip() for l in shown_range.split(',')]
        if listed != labels:
            problems.append(f'"{name}": the guide lists options {listed}, the module {labels}')
        index = int(default)
        if not 0 <= index < len(labels) or shown_default != labels[index]:
            problems.append(f'"{name}": the guide gives default "{shown_default}", the module '
                            f'option {index}')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ('--render', '--plugin', '--guide'):
        parser.add_argument(option, required=True)
    args = parser.parse_args()

    shown = module_parameters(args.render, args.plugin)
    names = [p[0] for p in shown]
    with open(args.guide, encoding='utf-8') as f:
        guide = f.read()
    problems = []

    rows = table_rows(guide)
    listed = [r[0] for r in rows]
    if listed != names:
        problems.append(f'the table lists {listed}, the module shows {names}')
    for parameter, row in zip(shown, rows):
        if parameter[0] == row[0]:
            problems += check_row(parameter, row)

    sections = re.findall(r'^### (.+?)\s*$', guide, re.M)
    for name in names:
        if name not in sections:
            problems.append(f'"{name}" has no "### {name}" section')
    for section in sections:
        if section not in names:
            problems.append(f'the section "### {section}" is not a parameter the module shows')

    folder = os.path.dirname(os.path.abspath(args.guide))
    for picture in re.findall(r'!\[[^\]]*\]\(([^)\s]+)\)', guide):
        if not os.path.isfile(os.path.join(folder, picture)):
            problems.append(f'the picture {picture} does not exist')

    for p in problems:
        print(f'parameter_guide_check: {p}', file=sys.stderr)
    if problems:
        return 1
    print(f'parameter_guide_check: the guide documents the module\'s {len(names)} parameters, '
          f'their ranges, options and defaults, and no other')
    return 0


if __name__ == '__main__':
    sys.exit(main())
