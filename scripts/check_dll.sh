#!/usr/bin/env bash
# Checks that a Windows build of the plug-in is loadable by any host: it must
# export exactly plugMain and SetLogCallback (undecorated) and import only
# system DLLs, never a MinGW run time (libgcc_s, libstdc++, libwinpthread).
#
# Usage: scripts/check_dll.sh path/to/Qor_GridSkin.dll
#   OBJDUMP  objdump to use (default: x86_64-w64-mingw32-objdump)
# Exit status: 0 when both hold, 1 when one does not, 2 on a usage error.
set -euo pipefail

objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
expected_exports=(SetLogCallback plugMain)   # sorted as `sort` orders them
# Case-insensitive extended regex over the imported DLL names.
allowed_imports='^(kernel32|user32|gdi32|opengl32|msvcrt)\.dll$|^api-ms-win-crt-[a-z0-9-]+\.dll$'

if [[ $# -ne 1 ]]; then
    echo "usage: $0 DLL" >&2
    exit 2
fi
dll="$1"
[[ -f "$dll" ]] || { echo "check_dll: no such file: $dll" >&2; exit 2; }
command -v "$objdump" >/dev/null || { echo "check_dll: $objdump not found" >&2; exit 2; }

dump="$("$objdump" -p "$dll")" || { echo "check_dll: $objdump could not read $dll" >&2; exit 2; }

if ! grep -q 'Characteristics.*DLL' <<<"$dump" && ! grep -q '^[[:space:]]*DLL$' <<<"$dump"; then
    echo "check_dll: FAIL: $dll is not a DLL" >&2
    exit 1
fi

# Export names: the rows of "[Ordinal/Name Pointer] Table" look like
#   [   0] plugMain        or, in newer binutils,  [   0] +base[   1] 0000 plugMain
# Ordinal-only exports have a row in "Export Address Table" but no name, so
# that table's row count is compared too.
mapfile -t exports < <(awk '
    /^\[Ordinal\/Name Pointer\] Table/ { in_table = 1; next }
    in_table && /^[[:space:]]*\[/ { print $NF; next }
    in_table && NF == 0 { in_table = 0 }
' <<<"$dump" | sort)
# "Export Address Table -- Ordinal Base N" is followed by one row per entry.
address_rows="$(awk '
    /^Export Address Table/ { in_table = 1; next }
    in_table && /^[[:space:]]*\[/ { n++; next }
    in_table && NF == 0 { in_table = 0 }
    END { print n + 0 }
' <<<"$dump")"

mapfile -t imports < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr -d '\r')

echo "exports (${#exports[@]}):"
for name in "${exports[@]}"; do echo "  $name"; done
echo "export address table entries: $address_rows"
echo "imports (${#imports[@]}):"
for name in "${imports[@]}"; do echo "  $name"; done

failures=()
if [[ "${exports[*]}" != "${expected_exports[*]}" ]]; then
    failures+=("exports are [${exports[*]}], want exactly [${expected_exports[*]}]")
fi
if [[ "$address_rows" != "${#expected_exports[@]}" ]]; then
    failures+=("export address table has $address_rows entries, want ${#expected_exports[@]} (ordinal-only or forwarded exports?)")
fi
for name in "${imports[@]}"; do
    if ! grep -qiE "$allowed_imports" <<<"$name"; then
        failures+=("imports non-system DLL $name (link with -static)")
    fi
done

if (( ${#failures[@]} )); then
    for f in "${failures[@]}"; do echo "check_dll: FAIL: $f" >&2; done
    exit 1
fi
echo "check_dll: OK: $dll exports only plugMain and SetLogCallback and imports only system DLLs"
