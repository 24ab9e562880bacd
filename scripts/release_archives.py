#!/usr/bin/env python3
"""Writes the release archives of Qor GridSkin from built modules and the
release texts: the Windows zip a VJ installs from, the Linux tarball, and
SHA256SUMS over both. Called by scripts/package.sh, which builds and strips
the modules first.

Usage: release_archives.py --version V --dll DLL --module SO --repo DIR --out DIST
Archives carry the file times of SOURCE_DATE_EPOCH (seconds; default the
last commit's time), no owners and fixed modes, so the same inputs give the
same bytes. Exit status: 0 done, 1 on any failure (a message says why).
"""
import argparse
import gzip
import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import time
import zipfile


def fail(message):
    print(f'release_archives: error: {message}', file=sys.stderr)
    sys.exit(1)


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError as error:
        fail(f'cannot read {path}: {error.strerror}')


def epoch(repo):
    if os.environ.get('SOURCE_DATE_EPOCH'):
        return int(os.environ['SOURCE_DATE_EPOCH'])
    try:
        out = subprocess.run(['git', '-C', repo, 'log', '-1', '--format=%ct'],
                             capture_output=True, text=True, check=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return 1767225600  # 2026-01-01, for a tree without git


def texts(repo, version):
    """The texts both archives carry, by their names in the archive."""
    install = read(os.path.join(repo, 'release', 'INSTALL.txt')).replace(b'@VERSION@', version.encode())
    changes = read(os.path.join(repo, 'release', 'CHANGES.txt'))
    # A release whose changes do not name it is a release nobody described.
    if not re.search(rb'^' + re.escape(version.encode()) + rb'\b', changes, re.M):
        fail(f'release/CHANGES.txt has no entry for {version}; add one')
    return {
        'INSTALL.txt': install,
        # With its extension, so Windows opens it without asking how.
        'LICENSE.txt': read(os.path.join(repo, 'LICENSE')),
        'CHANGES.txt': changes,
        # GLEW and the mingw-w64 runtime are linked into the DLL; their
        # licences ask binary copies to carry their notices.
        'THIRD_PARTY_NOTICES.txt': read(os.path.join(repo, 'release', 'THIRD_PARTY_NOTICES.txt')),
    }


def write_zip(path, files, stamp):
    # DOS times cannot go before 1980.
    when = time.gmtime(max(stamp, 315532800))[:6]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=when)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so the mode below is kept
            info.external_attr = (0o644 << 16)
            archive.writestr(info, data)
    return buffer.getvalue()


def write_tar_gz(folder, files, stamp):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode='w', format=tarfile.PAX_FORMAT) as archive:
        directory = tarfile.TarInfo(folder)
        directory.type = tarfile.DIRTYPE
        directory.mode = 0o755
        directory.mtime = stamp
        archive.addfile(directory)
        for name, data, mode in files:
            info = tarfile.TarInfo(f'{folder}/{name}')
            info.size = len(data)
            info.mode = mode
            info.mtime = stamp
            archive.addfile(info, io.BytesIO(data))
    packed = io.BytesIO()
    with gzip.GzipFile(fileobj=packed, mode='wb', compresslevel=9, mtime=0, filename='') as out:
        out.write(raw.getvalue())
    return packed.getvalue()


def write_file(path, data):
    # Written beside and moved into place, so a failed run leaves no half archive.
    partial = path + '.partial'
    with open(partial, 'wb') as f:
        f.write(data)
    os.replace(partial, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ('--version', '--dll', '--module', '--repo', '--out'):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    if not re.fullmatch(r'\d+\.\d+\.\d+', args.version):
        fail(f'version "{args.version}" is not MAJOR.MINOR.PATCH')

    stamp = epoch(args.repo)
    common = texts(args.repo, args.version)
    stem = f'Qor_GridSkin-{args.version}'
    zip_name = f'{stem}-win64.zip'
    tar_name = f'{stem}-linux-x86_64.tar.gz'

    zip_data = write_zip(zip_name, [('Qor_GridSkin.dll', read(args.dll))] + sorted(common.items()), stamp)
    tar_data = write_tar_gz(f'{stem}-linux-x86_64',
                            [('Qor_GridSkin.so', read(args.module), 0o755)] +
                            [(name, data, 0o644) for name, data in sorted(common.items())], stamp)

    os.makedirs(args.out, exist_ok=True)
    sums = []
    for name, data in ((zip_name, zip_data), (tar_name, tar_data)):
        write_file(os.path.join(args.out, name), data)
        sums.append(f'{hashlib.sha256(data).hexdigest()}  {name}\n')
    write_file(os.path.join(args.out, 'SHA256SUMS'), ''.join(sums).encode())
    for name, data in ((zip_name, zip_data), (tar_name, tar_data)):
        print(f'{os.path.join(args.out, name)}  ({len(data)} bytes)')
    return 0


if __name__ == '__main__':
    sys.exit(main())
