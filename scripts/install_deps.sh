#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need.
# Usage: scripts/install_deps.sh [--windows] [--demo] [--fuzz]
#   --windows  also the mingw-w64 cross compiler, dpkg-dev (static GLEW) and
#              python3 (release packages)
#   --fuzz     also clang, its libFuzzer and sanitizer run-times and
#              llvm-symbolizer, for the plugMain fuzzer (scripts/fuzz.sh)
#   --demo     accepted for older callers; ffmpeg is always installed now
# Runs apt-get only when something is missing; needs root for that.
set -euo pipefail

# libcli11-dev: qor_render's command line (header-only, also used by the
# Windows cross build). ffmpeg: qor_render reads and writes video through the ffmpeg and ffprobe
# programs, and its tests make their clips with them. spirv-tools (with
# glslang-tools): the benchmark's GPU work table and its tests.
# mesa-vulkan-drivers: lavapipe, the Vulkan device under Mesa's zink GL
# driver, the second driver the GL tests run on; and radv, whose compiler
# the benchmark's GPU cost estimate runs without a GPU (libvulkan-dev: the
# headers and loader of its small Vulkan program).
packages=(build-essential cmake pkg-config ccache
  libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri mesa-vulkan-drivers
  libpng-dev libcli11-dev libgtest-dev googletest libbenchmark-dev glslang-tools spirv-tools valgrind ffmpeg libvulkan-dev)
for arg in "$@"; do
  case "$arg" in
    # python3: the release archives and their checks (scripts/package.sh).
    --windows) packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev python3) ;;
    --demo) ;;
    # Debian 12's clang is clang 14; -fsanitize=fuzzer,address,undefined needs
    # its compiler-rt libraries, which are a package of their own.
    --fuzz) packages+=(clang libclang-rt-14-dev llvm-14) ;;
    *) echo "install_deps: unknown option $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install_deps: everything present"
  exit 0
fi
echo "install_deps: installing ${missing[*]}"
SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q -o DPkg::Lock::Timeout=600 "${missing[@]}"
