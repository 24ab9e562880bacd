#!/usr/bin/env python3
"""Checks that the texts users get with the plug-in (release/INSTALL.txt and
release/CHANGES.txt) name this module's parameters as the module shows them:
INSTALL.txt's count and list are the module's, and neither text names a
parameter that the framework or another effect can have but this module
does not show (the framework adds "Studio 3D" only for effects that ask).

Usage: release_texts_check.py --render QOR_RENDER --plugin MODULE --repo DIR
Exit status: 0 when the texts agree with the module, 1 otherwise.
"""
import argparse
import glob
import os
import re
import subprocess
import sys


def module_parameters(render, plugin):
    """The display names the module shows, in its order (qor_render --params)."""
    out = subprocess.run([render, '--plugin', plugin, '--params'], capture_output=True,
                         text=True, check=True, timeout=120).stdout
    names = re.findall(r'^\s*\d+\s+\S+\s+"([^"]+)"', out, re.M)
    if not names:
        raise SystemExit(f'release_texts_check: no parameters in the output of --params:\n{out}')
    return names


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ('--render', '--plugin', '--repo'):
        parser.add_argument(option, required=True)
    args = parser.parse_args()

    shown = module_parameters(args.render, args.plugin)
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

    for p in problems:
        print(f'release_texts_check: {p}', file=sys.stderr)
    if problems:
        return 1
    print(f'release_texts_check: the texts name the module\'s {len(shown)} parameters and no other '
          f'({len(foreign)} known elsewhere: {", ".join(sorted(foreign))})')
    return 0


if __name__ == '__main__':
    sys.exit(main())
