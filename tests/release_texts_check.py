#!/usr/bin/env python3
"""Checks that the texts users get with the plug-in (release/INSTALL.txt and
release/CHANGES.txt) name this module's parameters as the module shows them:
INSTALL.txt's count and list are the module's; its guide has one entry per
parameter, in the module's order, whose range or choices and default are the
module's; neither text names a parameter that the framework or another
effect can have but this module does not show (the framework adds
"Studio 3D" only for effects that ask); and every release in CHANGES.txt
carries its date.

Usage: release_texts_check.py --render QOR_RENDER --plugin MODULE --repo DIR
Exit status: 0 when the texts agree with the module, 1 otherwise.
"""
import argparse
import datetime
import glob
import os
import re
import subprocess
import sys


def module_parameters(render, plugin):
    """What the module shows, in its order (qor_render --params): a dict per
    parameter with its display name, default, range and option labels."""
    out = subprocess.run([render, '--plugin', plugin, '--params'], capture_output=True,
                         text=True, check=True, timeout=120).stdout
    rows = re.findall(r'^\s*\d+\s+\S+\s+"([^"]+)"\s+(\w+)\s+default (\S+)\s+range (\S+)\.\.(\S+)'
                      r'(?:\s+options (.*))?$', out, re.M)
    if not rows:
        raise SystemExit(f'release_texts_check: no parameters in the output of --params:\n{out}')
    return [{'name': name, 'kind': kind, 'default': float(default), 'low': float(low),
             'high': float(high), 'labels': options.split(', ') if options else []}
            for name, kind, default, low, high, options in rows]


def source_parameters(repo):
    """Every parameter name any effect or the framework registers, in display form."""
    names = set()
    for path in glob.glob(os.path.join(repo, 'src', '**', '*.cpp'), recursive=True):
        with open(path, encoding='utf-8') as f:
            text = f.read()
        names.update(n.replace('_', ' ') for n in re.findall(r'Param(?:Range|Option)>\(\s*"(\w+)"', text))
    return names


def install_list(install):
    """The count and the names INSTALL.txt gives under "It shows N parameters"."""
    found = re.search(r'It shows (\d+) parameters(.*?)\n- ', install, re.S)
    if not found:
        return None, []
    names = []
    for line in found.group(2).splitlines():
        line = line.strip()
        if line and not line.endswith(':'):
            names += [n.strip() for n in line.split(',') if n.strip()]
    return int(found.group(1)), names


def guide_entries(install):
    """The entries of INSTALL.txt's "What each parameter does" section, in
    order: each starts at the line's start as "Name (values; default D): what
    it does" and goes on over indented lines."""
    found = re.search(r'^\d+\. What each parameter does\n-+\n(.*?)(?=^[^\n]+\n-{3,}\n|\Z)',
                      install, re.S | re.M)
    if not found:
        return None
    blocks = []
    for line in found.group(1).splitlines():
        if re.match(r'[A-Z][A-Za-z0-9 ]* \(', line):
            blocks.append(line.strip())
        elif line.startswith(' ') and line.strip() and blocks:
            blocks[-1] += ' ' + line.strip()
    entries = []
    for block in blocks:
        parts = re.fullmatch(r'([A-Za-z0-9 ]+?) \((.+?); default (.+?)\): (.+)', block)
        entries.append(parts.groups() if parts else (block.split(' (')[0], None, None, None))
    return entries


def number_is(text, value):
    try:
        return abs(float(text) - value) <= 1e-6 * max(1.0, abs(value))
    except ValueError:
        return False


def guide_problems(entries, shown):
    """What the guide says wrongly of the module's parameters."""
    if entries is None:
        return ['release/INSTALL.txt has no "What each parameter does" section']
    names = [entry[0] for entry in entries]
    wanted = [p['name'] for p in shown]
    if names != wanted:
        return [f'release/INSTALL.txt\'s guide has entries {names}, the module shows {wanted}']
    problems = []
    for (name, values, default, text), p in zip(entries, shown):
        where = f'release/INSTALL.txt, entry "{name}"'
        if values is None:
            problems.append(f'{where}: not "{name} (values; default D): what it does"')
            continue
        if p['labels']:
            labels = values.split(' / ')
            index = int(round(p['default']))
            if labels != p['labels']:
                problems.append(f'{where}: choices {labels}, the module has {p["labels"]}')
            elif not 0 <= index < len(labels) or default != labels[index]:
                problems.append(f'{where}: default "{default}", the module\'s is choice {index}')
        else:
            span = re.fullmatch(r'(\S+) to (\S+)', values)
            if not span or not number_is(span.group(1), p['low']) or not number_is(span.group(2), p['high']):
                problems.append(f'{where}: range "{values}", the module has {p["low"]:g} to {p["high"]:g}')
            if not number_is(default, p['default']):
                problems.append(f'{where}: default {default}, the module\'s is {p["default"]:g}')
        if len(text.split()) < 4:
            problems.append(f'{where}: says too little of what it does')
    return problems


def changes_problems(changes):
    """Every release heading in CHANGES.txt reads "X.Y.Z - YYYY-MM-DD"."""
    problems = []
    headings = re.findall(r'^(\d+\.\d+\.\d+\b.*)$', changes, re.M)
    if not headings:
        problems.append('release/CHANGES.txt names no release')
    for heading in headings:
        dated = re.fullmatch(r'\d+\.\d+\.\d+ - (\d{4}-\d{2}-\d{2})', heading)
        try:
            if not dated:
                raise ValueError
            datetime.date.fromisoformat(dated.group(1))
        except ValueError:
            problems.append(f'release/CHANGES.txt: "{heading}" is not "X.Y.Z - YYYY-MM-DD"')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ('--render', '--plugin', '--repo'):
        parser.add_argument(option, required=True)
    args = parser.parse_args()

    parameters = module_parameters(args.render, args.plugin)
    shown = [p['name'] for p in parameters]
    foreign = source_parameters(args.repo) - set(shown)
    problems = []
    texts = {}
    for name in ('INSTALL.txt', 'CHANGES.txt'):
        with open(os.path.join(args.repo, 'release', name), encoding='utf-8') as f:
            texts[name] = f.read()
        for parameter in sorted(foreign):
            spellings = {parameter, parameter.replace(' ', '_')}
            if any(re.search(r'\b' + re.escape(s) + r'\b', texts[name]) for s in spellings):
                problems.append(f'release/{name} names "{parameter}", a parameter this module does not have')

    count, listed = install_list(texts['INSTALL.txt'])
    if count is None:
        problems.append('release/INSTALL.txt has no "It shows N parameters" list')
    else:
        if count != len(shown):
            problems.append(f'release/INSTALL.txt says {count} parameters, the module shows {len(shown)}')
        if listed != shown:
            problems.append(f'release/INSTALL.txt lists {listed}, the module shows {shown}')

    problems += guide_problems(guide_entries(texts['INSTALL.txt']), parameters)
    problems += changes_problems(texts['CHANGES.txt'])

    for p in problems:
        print(f'release_texts_check: {p}', file=sys.stderr)
    if problems:
        return 1
    print(f'release_texts_check: the texts name the module\'s {len(shown)} parameters and no other '
          f'({len(foreign)} known elsewhere: {", ".join(sorted(foreign))}); the guide gives each one\'s '
          f'range or choices and default; every release in CHANGES.txt is dated')
    return 0


if __name__ == '__main__':
    sys.exit(main())
