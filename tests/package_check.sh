#!/usr/bin/env bash
# Checks the release packages that scripts/package.sh wrote, as a VJ gets
# them: SHA256SUMS holds; the zip and the tarball hold exactly the expected
# files and nothing else, the third-party notices the DLL's licences ask
# for among them; each is unpacked into a fresh folder; the DLL
# exports and imports what a host needs (and INSTALL.txt names every DLL it
# imports) and its version resource says CMake's version, product name and
# the LICENSE's copyright line; the Linux module, built and packed, exports
# only plugMain and SetLogCallback and needs what INSTALL.txt says; then the
# unpacked DLL renders a few frames under Wine with the Windows headless
# host and is compared, value for value, with the unpacked Linux module.
#
# Usage: tests/package_check.sh
#   DIST_DIR         the packages (default: <repo>/dist)
#   LINUX_BUILD_DIR  Linux build with host/qor_render and qor_version.txt
#                    (default: <repo>/build)
#   WIN_HOST_DIR     build directory of qor_render.exe (default: <repo>/build-win-host)
#   BUILD_DEPS_DIR   where the static GLEW is found (default: <repo>/build-deps)
#   WINEPREFIX       Wine prefix (default: $WIN_HOST_DIR/wine-prefix)
#   TOLERANCE        largest difference allowed between the two renders (default 0.004)
#   JOBS             parallel build jobs (default: 2)
# Exit status: 0 when every check holds; 1 when one does not; 3 when every
# check before the Wine run held and Wine cannot be installed here.
set -euo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dist_dir="${DIST_DIR:-$repo_dir/dist}"
linux_dir="${LINUX_BUILD_DIR:-$repo_dir/build}"
win_host_dir="${WIN_HOST_DIR:-$repo_dir/build-win-host}"
deps_dir="${BUILD_DEPS_DIR:-$repo_dir/build-deps}"
[[ "$deps_dir" == /* ]] || deps_dir="$PWD/$deps_dir"
export WINEPREFIX="${WINEPREFIX:-$win_host_dir/wine-prefix}"
tolerance="${TOLERANCE:-0.004}"
jobs="${JOBS:-2}"

log() { printf 'package_check: %s\n' "$*" >&2; }
die() { log "FAIL: $*"; exit 1; }
# shellcheck source=scripts/wine_common.sh
source "$repo_dir/scripts/wine_common.sh"

[[ -f "$linux_dir/qor_version.txt" ]] || die "no $linux_dir/qor_version.txt (configure the Linux build first)"
version="$(cat "$linux_dir/qor_version.txt")"
stem="Qor_GridSkin-$version"
zip="$dist_dir/$stem-win64.zip"
tarball="$dist_dir/$stem-linux-x86_64.tar.gz"
log "version $version (CMake), packages in $dist_dir"

# --- checksums ------------------------------------------------------------
[[ -f "$dist_dir/SHA256SUMS" ]] || die "no $dist_dir/SHA256SUMS"
listed="$(awk '{ print $2 }' "$dist_dir/SHA256SUMS" | sort | tr '\n' ' ')"
wanted="$(printf '%s\n' "$(basename "$zip")" "$(basename "$tarball")" | sort | tr '\n' ' ')"
[[ "$listed" == "$wanted" ]] || die "SHA256SUMS lists [$listed], want [$wanted]"
(cd "$dist_dir" && sha256sum --check --strict --quiet SHA256SUMS) >&2 || die "SHA256SUMS does not match the packages"

# --- contents -------------------------------------------------------------
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$zip" "$tarball" "$stem-linux-x86_64" "$version" "$repo_dir" "$work" <<'PY' || die "the packages' contents are wrong"
import os, re, sys, tarfile, zipfile

zip_path, tar_path, folder, version, repo, work = sys.argv[1:7]
# The DLL has GLEW and the mingw-w64 runtime linked in, whose licences ask
# binary copies to carry their notices: a package without them is refused.
texts = {'INSTALL.txt', 'LICENSE.txt', 'CHANGES.txt', 'THIRD_PARTY_NOTICES.txt'}
license_text = open(os.path.join(repo, 'LICENSE'), 'rb').read()
notices_text = open(os.path.join(repo, 'release', 'THIRD_PARTY_NOTICES.txt'), 'rb').read()
problems = []

def check_texts(where, read):
    if read('LICENSE.txt') != license_text:
        problems.append(f'{where}: LICENSE.txt is not the repository\'s LICENSE')
    if read('THIRD_PARTY_NOTICES.txt') != notices_text:
        problems.append(f'{where}: THIRD_PARTY_NOTICES.txt is not release/THIRD_PARTY_NOTICES.txt')
    install = read('INSTALL.txt').decode('utf-8')
    if version not in install or '@VERSION@' in install:
        problems.append(f'{where}: INSTALL.txt does not name version {version}')
    for needed in ('Extra Effects', 'perf_on', 'Qor GridSkin'):
        if needed not in install:
            problems.append(f'{where}: INSTALL.txt says nothing of "{needed}"')
    if not re.search(r'^' + re.escape(version) + r'\b', read('CHANGES.txt').decode('utf-8'), re.M):
        problems.append(f'{where}: CHANGES.txt has no entry for {version}')

with zipfile.ZipFile(zip_path) as archive:
    names = archive.namelist()
    expected = {'Qor_GridSkin.dll'} | texts
    if sorted(names) != sorted(expected):
        problems.append(f'zip holds {sorted(names)}, want exactly {sorted(expected)}')
    else:
        check_texts('zip', archive.read)
        archive.extractall(os.path.join(work, 'win'))

with tarfile.open(tar_path) as archive:
    members = archive.getmembers()
    names = sorted(m.name for m in members)
    expected = sorted([folder] + [f'{folder}/{n}' for n in {'Qor_GridSkin.so'} | texts])
    odd = [m.name for m in members if not (m.isfile() or (m.isdir() and m.name == folder))]
    if names != expected or odd:
        problems.append(f'tarball holds {names}, want exactly {expected}'
                        + (f'; not plain files: {odd}' if odd else ''))
    else:
        check_texts('tarball', lambda n: archive.extractfile(f'{folder}/{n}').read())
        archive.extractall(os.path.join(work, 'linux'))

for p in problems:
    print(f'package_check: {p}', file=sys.stderr)
if problems:
    sys.exit(1)
print(f'package_check: zip and tarball hold exactly the DLL or module, {", ".join(sorted(texts))}',
      file=sys.stderr)
PY
dll="$work/win/Qor_GridSkin.dll"
module="$work/linux/$stem-linux-x86_64/Qor_GridSkin.so"

# --- the Linux module, as built and as packed -----------------------------
# Only the two entry points leave it; anything else (template code, a GNU
# unique symbol that pins the module after dlclose) is refused.
for so in "$linux_dir/Qor_GridSkin.so" "$module"; do
    "$repo_dir/scripts/check_so.sh" "$so" "$work/linux/$stem-linux-x86_64/INSTALL.txt" >&2 \
        || die "scripts/check_so.sh rejected $so"
done

# --- the DLL: exports, imports, version resource --------------------------
dll_report="$("$repo_dir/scripts/check_dll.sh" "$dll")" || { echo "$dll_report" >&2; die "scripts/check_dll.sh rejected the packaged DLL"; }
echo "$dll_report" >&2
# INSTALL.txt promises that no runtime beyond Windows' own is needed by
# naming what the DLL imports: it must name each one.
mapfile -t imported < <(sed -n '/^imports/,/^check_dll/{s/^  //p}' <<<"$dll_report")
(( ${#imported[@]} )) || die "no imports read from the DLL"
for name in "${imported[@]}"; do
    grep -qiF "$name" "$work/win/INSTALL.txt" || die "the DLL imports $name, which INSTALL.txt does not name"
done
resource="$(python3 "$repo_dir/scripts/version_resource.py" "$dll")" || die "the packaged DLL has no readable version resource"
copyright="$(grep -m1 '^Copyright ' "$repo_dir/LICENSE")"
mismatches=()
expect() {
    local name="$1" want="$2" got
    got="$(sed -n "s/^$name=//p" <<<"$resource")"
    [[ "$got" == "$want" ]] || mismatches+=("$name is '$got', want '$want'")
}
expect FixedFileVersion "$version.0"
expect FixedProductVersion "$version.0"
expect FileVersion "$version"
expect ProductVersion "$version"
expect ProductName "Qor GridSkin"
expect OriginalFilename "Qor_GridSkin.dll"
expect LegalCopyright "$copyright"
grep -q '^FileDescription=.' <<<"$resource" || mismatches+=("FileDescription is empty")
if (( ${#mismatches[@]} )); then
    for m in "${mismatches[@]}"; do log "version resource: $m"; done
    die "the DLL's version resource does not match CMake's version $version and LICENSE"
fi
log "version resource: $(tr '\n' ' ' <<<"$resource")"
# INSTALL.txt tells users what Explorer's Details show: "File version" is the
# fixed (four-number) version, "Product version" the string.
for field in "File version:FixedFileVersion" "Product version:ProductVersion"; do
    shown="${field%%:*}" value="$(sed -n "s/^${field#*:}=//p" <<<"$resource")"
    tr '\n' ' ' <"$work/win/INSTALL.txt" | tr -s ' ' | grep -qP "\"$shown\" reads \\Q$value\\E(?![0-9.])" \
        || die "INSTALL.txt does not say that \"$shown\" reads $value, as the DLL's version resource has it"
done

# --- the unpacked DLL under Wine against the unpacked Linux module --------
status=0
wine_install || status=$?
if [[ $status -eq 3 ]]; then
    log "Wine cannot be installed here; every check but the Wine run passed"
    exit 3
fi
[[ $status -eq 0 ]] || exit "$status"
linux_render="$linux_dir/host/qor_render"
[[ -x "$linux_render" ]] || die "no $linux_render (build the Linux tree first)"
wine_build_host "$win_host_dir" "$deps_dir" "$jobs"
wine_make_prefix

# Debris and motion on, so the debris and motion passes run in both.
options=(--raw --strict --frames 4 --size 160x90 --format rgba32f --set Material=Sparks
         --set Debris=1 --set Motion_Mode=Motion)
"$linux_render" --plugin "$module" "${options[@]}" --out "$work/frames-linux" >"$work/linux.log" 2>&1 \
    || { cat "$work/linux.log" >&2; die "the unpacked Linux module did not render"; }
run_wine "$win_host_dir/host/qor_render.exe" --plugin "$dll" "${options[@]}" \
    --out "$work/frames-wine" >"$work/wine.log" 2>&1 \
    || { cat "$work/wine.log" >&2; die "the unpacked DLL did not render under Wine"; }
# The plug-in's own FFGL identity and version are not the release version.
grep -q '^plug-in    Qor GridSkin (ZQ27) v1\.0, API 2\.1, 23 parameters' "$work/wine.log" \
    || { cat "$work/wine.log" >&2; die "the unpacked DLL does not report itself as Qor GridSkin v1.0"; }
python3 "$repo_dir/scripts/compare_raw_frames.py" package "$work/frames-linux" "$work/frames-wine" \
    frame "$tolerance" >&2 || die "the unpacked DLL's frames differ from the unpacked Linux module's"
log "OK: $(basename "$zip") and $(basename "$tarball") as expected; ${SECONDS}s"
