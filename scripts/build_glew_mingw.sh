#!/usr/bin/env bash
# Builds a static GLEW 2.2.0 (libglew32s.a + headers) for x86_64-w64-mingw32
# from Debian's glew source package, for the Windows cross-build of the plug-in.
#
# Usage: scripts/build_glew_mingw.sh
#   BUILD_DEPS_DIR  where results go (default: <repo>/build-deps)
#   MINGW_CC        C cross-compiler (default: x86_64-w64-mingw32-gcc-posix)
#   MINGW_AR        archiver         (default: x86_64-w64-mingw32-ar)
# Result: $BUILD_DEPS_DIR/glew-mingw/{lib/libglew32s.a,include/GL/*.h}.
# Running it again is cheap: nothing is done once the library exists.
set -euo pipefail

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps_dir="${BUILD_DEPS_DIR:-$repo_dir/build-deps}"
src_dir="$deps_dir/glew-src"
out_dir="$deps_dir/glew-mingw"
out_lib="$out_dir/lib/libglew32s.a"
cc="${MINGW_CC:-x86_64-w64-mingw32-gcc-posix}"
ar="${MINGW_AR:-x86_64-w64-mingw32-ar}"
wanted_version="2.2.0"
deb_src_file="/etc/apt/sources.list.d/qor-deb-src.sources"

log() { printf 'build_glew_mingw: %s\n' "$*" >&2; }
die() { log "error: $*"; exit 1; }

if [[ -f "$out_lib" && -f "$out_dir/include/GL/glew.h" ]]; then
    log "already built, nothing to do"
    echo "GLEW for mingw: $out_dir (lib/libglew32s.a, include/GL)"
    exit 0
fi

as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

# Another apt or dpkg run (e.g. the machine's own set-up) may hold the locks;
# apt-get update does not honour DPkg::Lock::Timeout for the lists lock.
wait_for_apt() {
    local locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock
                 /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
    local waited=0
    command -v fuser >/dev/null 2>&1 || return 0
    while as_root fuser "${locks[@]}" >/dev/null 2>&1; do
        (( waited % 30 == 0 )) && log "waiting for another apt/dpkg run to finish..."
        sleep 5
        waited=$((waited + 5))
        (( waited < 1800 )) || die "apt/dpkg lock still held after 30 minutes"
    done
}

apt_get() {
    wait_for_apt
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout=600 "$@"
}

have_deb_src() {
    local f
    grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list \
        /etc/apt/sources.list.d/*.list && return 0
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$f" ]] || continue
        grep -qsiE '^Types:.*\bdeb-src\b' "$f" && return 0
    done
    return 1
}

# Mirrors every enabled Debian "deb" entry (one-line or deb822) as "deb-src".
# Third-party repositories are left out: most publish no sources and a missing
# index would make apt-get update fail.
add_deb_src() {
    local tmp
    tmp="$(mktemp)"
    {
        echo "# Source entries so that 'apt-get source glew' works; written by"
        echo "# scripts/build_glew_mingw.sh from the machine's Debian entries."
        local f
        for f in /etc/apt/sources.list.d/*.sources; do
            [[ -f "$f" && "$f" != "$deb_src_file" ]] || continue
            awk '
                function flush() {
                    if (n > 0 && is_deb && enabled && uris ~ /\/debian/) {
                        print "Types: deb-src"
                        for (i = 1; i <= n; i++)
                            if (lines[i] !~ /^Types:/ && lines[i] !~ /^#/) print lines[i]
                        print ""
                    }
                    n = 0; is_deb = 0; enabled = 1; uris = ""
                }
                BEGIN { n = 0; is_deb = 0; enabled = 1; uris = "" }
                /^[[:space:]]*$/ { flush(); next }
                {
                    lines[++n] = $0
                    if ($0 ~ /^Types:/ && $0 ~ /[[:space:]]deb([[:space:]]|$)/) is_deb = 1
                    if ($0 ~ /^Enabled:[[:space:]]*(no|false)/) enabled = 0
                    if ($0 ~ /^URIs:/) uris = $0
                }
                END { flush() }
            ' "$f"
        done
        # One-line format: "deb [opts] uri suite comps..." becomes a stanza.
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [[ -f "$f" ]] || continue
            awk '
                /^[[:space:]]*deb[[:space:]]/ {
                    line = $0; sub(/^[[:space:]]*deb[[:space:]]+/, "", line)
                    opts = ""
                    if (line ~ /^\[/) {
                        opts = substr(line, 2, index(line, "]") - 2)
                        line = substr(line, index(line, "]") + 1)
                    }
                    split(line, w, /[[:space:]]+/)
                    k = 1; while (w[k] == "") k++
                    uri = w[k]; suite = w[k + 1]; comps = ""
                    for (j = k + 2; j in w; j++) if (w[j] != "") comps = comps " " w[j]
                    if (uri !~ /\/debian/) next
                    print "Types: deb-src"
                    print "URIs: " uri
                    print "Suites: " suite
                    print "Components:" comps
                    if (match(opts, /signed-by=[^ ]+/))
                        print "Signed-By: " substr(opts, RSTART + 10, RLENGTH - 10)
                    print ""
                }
            ' "$f"
        done
    } >"$tmp"
    grep -q '^Types: deb-src' "$tmp" || { rm -f "$tmp"; die "no Debian apt entry found to mirror as deb-src"; }
    as_root install -m 0644 "$tmp" "$deb_src_file"
    rm -f "$tmp"
    log "added $deb_src_file"
}

ensure_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$p")
    done
    (( ${#missing[@]} == 0 )) && return 0
    log "installing ${missing[*]}"
    apt_get update
    apt_get install -y --no-install-recommends "${missing[@]}"
}

find_glew_tree() {
    local d
    for d in "$src_dir"/glew-*/; do
        [[ -f "$d/src/glew.c" && -f "$d/include/GL/glew.h" ]] && { echo "${d%/}"; return 0; }
    done
    return 1
}

ensure_packages dpkg-dev g++-mingw-w64-x86-64-posix
command -v "$cc" >/dev/null || die "$cc not found"
command -v "$ar" >/dev/null || die "$ar not found"

mkdir -p "$src_dir"
if ! glew_tree="$(find_glew_tree)"; then
    if ! have_deb_src; then
        add_deb_src
    fi
    apt_get update
    log "fetching the glew source package into $src_dir"
    # apt-get source runs as the caller; as root it warns about the unsandboxed
    # download, which is harmless here.
    (cd "$src_dir" && apt-get source glew)
    glew_tree="$(find_glew_tree)" || die "apt-get source glew gave no src/glew.c under $src_dir"
fi
log "glew source: $glew_tree"

version="$(awk -F' *= *' '$1 == "GLEW_MAJOR" { a = $2 } $1 == "GLEW_MINOR" { b = $2 }
    $1 == "GLEW_MICRO" { c = $2 } END { if (a != "") print a "." b "." c }' \
    "$glew_tree/config/version" 2>/dev/null || true)"
[[ -n "$version" ]] || version="$(basename "$glew_tree" | sed 's/^glew-//')"
[[ "$version" == "$wanted_version" ]] \
    || log "warning: source is GLEW $version, the project is tested with $wanted_version"

# Build in a scratch directory and move into place last, so an interrupted run
# never leaves a library that the skip check above would trust.
stage="$(mktemp -d "$deps_dir/glew-mingw.tmp.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/lib" "$stage/include"
"$cc" -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I "$glew_tree/include" \
    -c "$glew_tree/src/glew.c" -o "$stage/glew.o"
"$ar" rcs "$stage/lib/libglew32s.a" "$stage/glew.o"
rm -f "$stage/glew.o"
cp -R "$glew_tree/include/GL" "$stage/include/GL"
printf '%s\n' "$version" >"$stage/VERSION"

rm -rf "$out_dir"
mv "$stage" "$out_dir"
trap - EXIT

log "built GLEW $version with $cc"
echo "GLEW for mingw: $out_dir (lib/libglew32s.a, include/GL)"
