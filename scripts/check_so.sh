#!/usr/bin/env bash
# Checks that a Linux build of the plug-in is what a host and INSTALL.txt
# expect: it exports exactly plugMain and SetLogCallback (any other dynamic
# symbol, weak template code or a GNU unique symbol that pins the module in
# memory after dlclose, is refused); and, given INSTALL.txt, it needs no
# newer glibc than the text promises and no library the text does not name.
#
# Usage: scripts/check_so.sh MODULE [INSTALL_TXT]
# Exit status: 0 when every check holds, 1 when one does not, 2 on a usage
# error or a file that cannot be read.
set -euo pipefail

expected_exports=(SetLogCallback plugMain)   # sorted as `sort` orders them
# Libraries every C++ program on Linux has; the rest must be named in INSTALL.txt.
base_libraries='^(libc|libm|libgcc_s|libstdc\+\+|libdl|libpthread|ld-linux-x86-64)\.so'

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 MODULE [INSTALL_TXT]" >&2
    exit 2
fi
module="$1"
install_text="${2:-}"
[[ -f "$module" ]] || { echo "check_so: no such file: $module" >&2; exit 2; }
[[ -z "$install_text" || -f "$install_text" ]] || { echo "check_so: no such file: $install_text" >&2; exit 2; }
for tool in readelf objdump; do
    command -v "$tool" >/dev/null || { echo "check_so: $tool not found" >&2; exit 2; }
done

symbols="$(readelf --dyn-syms --wide "$module")" || { echo "check_so: readelf could not read $module" >&2; exit 2; }
# Rows: Num: Value Size Type Bind Vis Ndx Name. Defined symbols have a section
# index in Ndx (a number or ABS), undefined ones UND; the null row has no name.
mapfile -t exports < <(awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && NF >= 8 { print $5, $8 }' <<<"$symbols" | sort -k2)
names=()
unique=()
for row in "${exports[@]}"; do
    names+=("${row#* }")
    [[ "${row%% *}" == UNIQUE ]] && unique+=("${row#* }")
done
mapfile -t needed < <(readelf --dynamic --wide "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
glibc="$(objdump -T "$module" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)"

echo "exports (${#names[@]}):"
for row in "${exports[@]}"; do echo "  $row"; done
echo "needs: ${needed[*]}"
echo "highest glibc symbol version: ${glibc:-none}"

failures=()
if [[ "${names[*]}" != "${expected_exports[*]}" ]]; then
    failures+=("exports are [${names[*]}], want exactly [${expected_exports[*]}] (src/plugin/Qor_GridSkin.map)")
fi
if (( ${#unique[@]} )); then
    failures+=("GNU unique symbols [${unique[*]}] keep the module loaded after dlclose")
fi
if [[ -n "$install_text" ]]; then
    text="$(tr -s ' \n' '  ' <"$install_text")"
    promised="$(grep -oP 'glibc \K[0-9]+\.[0-9]+(?= or later)' <<<"$text" | head -n 1 || true)"
    if [[ -z "$promised" ]]; then
        failures+=("$install_text names no \"glibc X.Y or later\"")
    elif [[ -n "$glibc" && "$(printf '%s\n%s\n' "$glibc" "$promised" | sort -V | tail -n 1)" != "$promised" ]]; then
        failures+=("the module needs glibc $glibc, $install_text promises $promised or later")
    fi
    for library in "${needed[@]}"; do
        if ! grep -qE "$base_libraries" <<<"$library" && ! grep -qF "$library" <<<"$text"; then
            failures+=("the module needs $library, which $install_text does not name")
        fi
    done
fi

if (( ${#failures[@]} )); then
    for f in "${failures[@]}"; do echo "check_so: FAIL: $f" >&2; done
    exit 1
fi
echo "check_so: OK: $module exports only plugMain and SetLogCallback${install_text:+ and needs what $install_text says}"
