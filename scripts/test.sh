#!/usr/bin/env bash
# Builds both modules (Linux .so and Windows .dll) and runs every test:
# the CPU and GL suites through CTest, then the DLL export/import check.
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_dir"
scripts/install_deps.sh --windows
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_BUILD_TESTS=ON
cmake --build build -j2
scripts/build_windows.sh
(cd build && ctest --output-on-failure -j1)
tests/windows_dll_check.sh build-win/Qor_GridSkin.dll
echo "test: all passed"
