#!/usr/bin/env python3
"""Reads the version resource (VS_VERSIONINFO) of a Windows PE file, as
Explorer's Properties > Details does, without any Windows or binutils tool:
the fixed file and product versions and the strings of every string table.

Usage: scripts/version_resource.py FILE.dll      prints one "name=value" a line
Exit status: 0 when a version resource was found, 1 when there is none or
the file is not a PE image it can read.
"""
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


class NotReadable(Exception):
    pass


def _u16(data, offset):
    if offset + 2 > len(data):
        raise NotReadable(f'truncated at {offset}')
    return struct.unpack_from('<H', data, offset)[0]


def _u32(data, offset):
    if offset + 4 > len(data):
        raise NotReadable(f'truncated at {offset}')
    return struct.unpack_from('<I', data, offset)[0]


def _resource_section(image):
    """The bytes of the resource data directory and the RVA they start at."""
    if image[:2] != b'MZ':
        raise NotReadable('no MZ header')
    pe = _u32(image, 0x3C)
    if image[pe:pe + 4] != b'PE\0\0':
        raise NotReadable('no PE signature')
    sections = _u16(image, pe + 6)
    optional_size = _u16(image, pe + 20)
    optional = pe + 24
    magic = _u16(image, optional)
    directories = {0x10B: 96, 0x20B: 112}.get(magic)
    if directories is None:
        raise NotReadable(f'unknown optional header magic {magic:#x}')
    if _u32(image, optional + directories - 4) <= 2:
        raise NotReadable('no resource directory entry')
    rva, size = struct.unpack_from('<II', image, optional + directories + 2 * 8)
    if rva == 0 or size == 0:
        raise NotReadable('no resources')
    table = optional + optional_size
    for i in range(sections):
        entry = table + 40 * i
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from('<IIII', image, entry + 8)
        if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
            start = raw_offset + (rva - virtual_address)
            return image[start:raw_offset + raw_size], rva
    raise NotReadable('the resource directory lies in no section')


def _entries(rsrc, offset):
    named, ids = struct.unpack_from('<HH', rsrc, offset + 12)
    for i in range(named + ids):
        name, target = struct.unpack_from('<II', rsrc, offset + 16 + 8 * i)
        yield name, target


def _version_block(image):
    rsrc, base_rva = _resource_section(image)
    for type_id, target in _entries(rsrc, 0):
        if type_id != RT_VERSION or not target & 0x80000000:
            continue
        # Type, then name, then language: take the first of each.
        for _, name_target in _entries(rsrc, target & 0x7FFFFFFF):
            level = name_target
            while level & 0x80000000:
                level = next(_entries(rsrc, level & 0x7FFFFFFF))[1]
            data_rva, data_size = struct.unpack_from('<II', rsrc, level)
            start = data_rva - base_rva
            if start < 0 or start + data_size > len(rsrc):
                raise NotReadable('version data outside the resource section')
            return rsrc[start:start + data_size]
    raise NotReadable('no version resource')


def _node(block, offset):
    """One VS_VERSIONINFO-style node: (key, value bytes, is_text, children, end)."""
    length, value_length, kind = struct.unpack_from('<HHH', block, offset)
    end = offset + length
    if length < 6 or end > len(block):
        raise NotReadable(f'bad node length {length} at {offset}')
    key_end = offset + 6
    while block[key_end:key_end + 2] != b'\0\0':
        key_end += 2
        if key_end >= end:
            raise NotReadable(f'unterminated key at {offset}')
    key = block[offset + 6:key_end].decode('utf-16-le')
    at = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = block[at:at + value_bytes]
    at = (at + value_bytes + 3) & ~3
    children = []
    while at < end:
        child = _node(block, at)
        children.append(child)
        at = (child[4] + 3) & ~3
    return key, value, kind == 1, children, end


def read_version(path):
    """A dict of what the version resource says: FixedFileVersion,
    FixedProductVersion (as a.b.c.d), and every string by its name."""
    with open(path, 'rb') as f:
        image = f.read()
    block = _version_block(image)
    key, value, _, children, _ = _node(block, 0)
    if key != 'VS_VERSION_INFO' or len(value) < 52:
        raise NotReadable(f'root key {key!r} with {len(value)} value bytes')
    fixed = struct.unpack_from('<13I', value)
    if fixed[0] != FIXED_SIGNATURE:
        raise NotReadable(f'fixed file info signature {fixed[0]:#x}')

    def dotted(ms, ls):
        return f'{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}'

    result = {
        'FixedFileVersion': dotted(fixed[2], fixed[3]),
        'FixedProductVersion': dotted(fixed[4], fixed[5]),
    }
    for child in children:
        if child[0] != 'StringFileInfo':
            continue
        for table in child[3]:
            for name, text, is_text, _, _ in table[3]:
                if is_text:
                    result[name] = text.decode('utf-16-le').rstrip('\0')
    return result


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        info = read_version(sys.argv[1])
    except (OSError, NotReadable, struct.error) as error:
        print(f'version_resource: {sys.argv[1]}: {error}', file=sys.stderr)
        return 1
    for name, value in info.items():
        print(f'{name}={value}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
