# Shared by the checks that drive the Windows build under Wine
# (scripts/wine_check.sh, tests/package_check.sh); source it, do not run it.
# The caller sets repo_dir and defines log and die; WINEPREFIX must be
# exported before wine_make_prefix and run_wine.

# Wine's own chatter (fixme lines, the Debian wrapper's wine32 hint) hides
# the lines that matter; set WINEDEBUG to see it again.
export WINEDEBUG="${WINEDEBUG:--all}"

# Installs Wine, Xvfb and Mesa's GL if missing. Returns 3 when they cannot
# be installed: this machine cannot run the check at all, which is not a
# fault of the DLL.
wine_install() {
    local wine_packages=(wine wine64 xvfb xauth libgl1 libglx-mesa0 libgl1-mesa-dri python3)
    local missing=() p
    for p in "${wine_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    log "installing ${missing[*]}"
    local sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    # Wine's recommendations (wine32, GStreamer, fonts, ...) are not needed to
    # run a 64-bit console program with OpenGL.
    if ! { "${sudo_cmd[@]}" apt-get update -q >&2 &&
           DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q \
               --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}" >&2; }; then
        log "cannot install ${missing[*]}"
        return 3
    fi
}

# Builds the Windows qor_render.exe in a folder of its own:
#   wine_build_host WIN_HOST_DIR DEPS_DIR JOBS
# The toolchain file only counts on the first configure; an existing cache is
# reused with the host switched on.
wine_build_host() {
    local win_host_dir="$1" deps_dir="$2" jobs="$3"
    log "Windows qor_render.exe in $win_host_dir"
    if [[ -f "$win_host_dir/CMakeCache.txt" ]] \
        && ! grep -q '^CMAKE_TOOLCHAIN_FILE:.*toolchain-mingw64\.cmake$' "$win_host_dir/CMakeCache.txt"; then
        die "$win_host_dir was configured without cmake/toolchain-mingw64.cmake; remove it"
    fi
    cmake -S "$repo_dir" -B "$win_host_dir" \
        -DCMAKE_TOOLCHAIN_FILE="$repo_dir/cmake/toolchain-mingw64.cmake" \
        -DQOR_GLEW_MINGW_ROOT:PATH="$deps_dir/glew-mingw" \
        -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_WINDOWS_HOST=ON >&2
    cmake --build "$win_host_dir" --target qor_render -j "$jobs" >&2
    [[ -f "$win_host_dir/host/qor_render.exe" ]] || die "the build gave no $win_host_dir/host/qor_render.exe"
}

# The first Wine start makes the prefix; do it once, before the takes.
wine_make_prefix() {
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
        log "making the Wine prefix $WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        xvfb-run -a bash -c 'wineboot --init; wineserver -w' >/dev/null 2>&1 || true
    fi
    [[ -f "$WINEPREFIX/system.reg" ]] || die "wineboot made no prefix in $WINEPREFIX"
}

# Runs a Windows program under Wine inside a fresh Xvfb; stops this prefix's
# wineserver afterwards so nothing lingers on the dead X display.
run_wine() {
    xvfb-run -a -s "-screen 0 640x480x24" bash -c '
        wine "$@"; rc=$?
        wineserver -k >/dev/null 2>&1 || true
        exit $rc' wine_take "$@"
}
