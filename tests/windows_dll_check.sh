#!/usr/bin/env bash
# Checks a cross-built Windows plug-in DLL without CTest: it must pass
# scripts/check_dll.sh (exports and imports) and be a 64-bit x86-64 PE32+
# image, since hosts are 64-bit and cannot load a 32-bit or other-CPU DLL.
#
# Usage: tests/windows_dll_check.sh [DLL]   (default: <repo>/build-win/Qor_GridSkin.dll)
#   OBJDUMP  objdump to use (default: x86_64-w64-mingw32-objdump)
# Exit status: 0 when every check holds, 1 otherwise (including a missing
# DLL or tool, so a caller never mistakes "could not check" for success).
set -uo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dll="${1:-$repo_dir/build-win/Qor_GridSkin.dll}"
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
export OBJDUMP="$objdump"

fail() { echo "windows_dll_check: FAIL: $*" >&2; exit 1; }

[[ $# -le 1 ]] || fail "usage: $0 [DLL]"
[[ -f "$dll" ]] || fail "no such file: $dll (run scripts/build_windows.sh)"
command -v "$objdump" >/dev/null || fail "$objdump not found"

# Exports and imports; check_dll.sh prints what it saw, then its verdict.
"$repo_dir/scripts/check_dll.sh" "$dll" || fail "scripts/check_dll.sh rejected $dll"

# The file header names the BFD target: pei-x86-64 for an x86-64 PE image,
# pei-i386 for a 32-bit one, pei-aarch64-little for ARM64.
header="$("$objdump" -f "$dll")" || fail "$objdump -f could not read $dll"
format="$(sed -n '/file format /{s/.*file format \([^[:space:]]*\).*/\1/p;q;}' <<<"$header")"
[[ "$format" == "pei-x86-64" ]] || fail "file format is '${format:-unknown}', want pei-x86-64"

# The optional header's magic separates PE32+ (020b) from PE32 (010b)
# independently of how this objdump names targets.
# (The dump is read whole first: awk stopping early would kill objdump with
# SIGPIPE, which pipefail reports as a failure.)
dump="$("$objdump" -p "$dll")" || fail "$objdump -p could not read $dll"
magic="$(awk '$1 == "Magic" { print $2; exit }' <<<"$dump")"
[[ "$magic" == "020b" ]] || fail "optional header magic is '${magic:-missing}', want 020b (PE32+)"

echo "windows_dll_check: OK: $dll is an x86-64 PE32+ DLL ($format, magic $magic)"
exit 0
