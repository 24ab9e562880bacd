#!/usr/bin/env bash
# Builds the whole Linux tree with AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer in build-asan/ and runs every CTest test there.
# Fails on a failed test and on any sanitizer report, including one from a
# child process (qor_render started by its tests) whose exit status a test
# might not look at: every report is written to a file under
# build-asan/sanitizer-reports/ and printed at the end.
# Usage: scripts/sanitize.sh [extra ctest arguments, e.g. -R RenderFootage]
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_dir"
build_dir="${QOR_ASAN_BUILD_DIR:-$repo_dir/build-asan}"
reports="$build_dir/sanitizer-reports"
suppressions="$repo_dir/tests/sanitizers/lsan.supp"

# Exported before the build too: test discovery runs the test programs.
# log_path: one file per process that reports (pid appended), so reports of
# children are never lost in a captured standard error.
common="log_path=$reports/report:print_summary=1:handle_abort=1"
# intercept_tls_get_addr=0: the runtime of GCC 12 (and of LLVM up to 16)
# takes a dynamic TLS block that malloc happens to place 16 bytes past a page
# start for a glibc 2.19 block and reads a begin and size from the two words
# before it; LeakSanitizer then scans that garbage range at exit and its
# tracer dies with signal 11 ("LeakSanitizer has encountered a fatal error"),
# after tests that passed, depending only on the heap layout. Without the
# interception the blocks are still found through each thread's TLS
# pointers, as ordinary heap blocks.
export ASAN_OPTIONS="$common:halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="$common:halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"

rm -rf "$reports"
mkdir -p "$reports"

start=$(date +%s)
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_BUILD_TESTS=ON \
  -DQOR_BUILD_BENCH=OFF "-DQOR_SANITIZE=address;undefined"
cmake --build "$build_dir" -j2
built=$(date +%s)
echo "sanitize: build took $((built - start)) s"

test_status=0
(cd "$build_dir" && ctest --output-on-failure -j1 "$@") || test_status=$?
echo "sanitize: tests took $(($(date +%s) - built)) s"

found=0
for report in "$reports"/report.*; do
  [[ -e "$report" ]] || continue
  found=$((found + 1))
  echo "==== sanitizer report: $report"
  cat "$report"
done
if [[ $found -ne 0 ]]; then
  echo "sanitize: $found sanitizer report(s) above" >&2
  exit 1
fi
if [[ $test_status -ne 0 ]]; then
  echo "sanitize: tests failed" >&2
  exit "$test_status"
fi
echo "sanitize: no sanitizer reports, all tests passed"
