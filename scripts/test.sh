#!/usr/bin/env bash
# Builds both modules (Linux .so and Windows .dll) and runs every test:
# the CPU and GL suites through CTest, the GL suite again on a second GL
# driver (zink) and the demo takes compared between the two drivers, the
# suites under the sanitizers, the DLL export/import check, the DLL under
# Wine, and the release packages.
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_dir"
scripts/install_deps.sh --windows
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_BUILD_TESTS=ON
cmake --build build -j2
scripts/build_windows.sh
(cd build && ctest --output-on-failure -j1)
# The GL suite again on Mesa's zink (GL on Vulkan over lavapipe: another
# shader compiler, through SPIR-V, and another rasteriser).
scripts/test_zink.sh
# The demo takes rendered on llvmpipe and on zink, compared pixel for pixel:
# no channel of any frame may differ by more than 0.1 (the look's hashes
# compute bit for bit alike on both, so no threshold cell flips).
tests/driver_compare.sh
# The same suite built with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (build-asan/); any report fails.
scripts/sanitize.sh
# Reliability, short: the soak (two instances, parameters wandering, resizes)
# and instantiation cycles on the build above, then the plugMain fuzzer from
# the kept corpus in its own clang build. The long runs: docs/reliability.md.
# After a warm-up of sixty frames memory is still settling (measured: about
# 4 MiB more over the next three passes of a 240-frame run, where those of the
# 10,000-frame run stay within 0.2 MiB), so the short soak allows 12 MiB; GL
# objects are judged exactly, as in the full run.
SOAK_NO_BUILD=1 scripts/soak.sh 240 --rss-slack-mib 12
SOAK_NO_BUILD=1 scripts/soak.sh --cycles 40
scripts/fuzz.sh 120
tests/windows_dll_check.sh build-win/Qor_GridSkin.dll
# Checks that run the DLL under Wine exit with 3 when Wine cannot be
# installed on this machine: that part is skipped, any other failure stops.
under_wine() {
  local what="$1" status=0
  shift
  "$@" || status=$?
  if [[ $status -eq 3 ]]; then
    echo "test: Wine could not be installed here; $what was skipped"
  elif [[ $status -ne 0 ]]; then
    exit "$status"
  fi
}
# The DLL driven under Wine by the Windows build of our host, frame for frame
# against the Linux build.
under_wine "the DLL run under Wine" env LINUX_BUILD_DIR="$repo_dir/build" scripts/wine_check.sh
# The release packages as a VJ gets them, made from the builds above: zip
# and tarball listed and unpacked, the DLL's version resource read back, the
# unpacked DLL run under Wine against the unpacked Linux module.
LINUX_BUILD_DIR="$repo_dir/build" BUILD_WIN_DIR="$repo_dir/build-win" scripts/package.sh
under_wine "the packaged DLL's run under Wine" env LINUX_BUILD_DIR="$repo_dir/build" tests/package_check.sh
echo "test: all passed"
