#!/usr/bin/env bash
# Builds the whole Linux tree with AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer in build-asan/ and runs every CTest test there,
# the qor_render processes those tests start included (they inherit the
# options below). Fails on a failed test and on any sanitizer report:
# - AddressSanitizer and LeakSanitizer write each report to a file under
#   build-asan/sanitizer-reports/ (pid appended), printed at the end, so a
#   report from a child whose exit status a test does not look at still fails
#   the run;
# - UndefinedBehaviorSanitizer stops the process with exit status 86, which
#   no test expects, and its report goes to that process's standard error
#   (GCC's separate UBSan run time ignores log_path next to ASan), so it shows
#   in the failing test's output; the test log is searched for it as well.
# Usage: scripts/sanitize.sh [extra ctest arguments, e.g. -R RenderFootage]
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_dir"
build_dir="${QOR_ASAN_BUILD_DIR:-$repo_dir/build-asan}"
reports="$build_dir/sanitizer-reports"
suppressions="$repo_dir/tests/sanitizers/lsan.supp"

# Exported before the build too: test discovery runs the test programs.
common="log_path=$reports/report:print_summary=1:handle_abort=1:exitcode=85"
# intercept_tls_get_addr=0: the runtime of GCC 12 (and of LLVM up to 16)
# takes a dynamic TLS block that malloc happens to place 16 bytes past a page
# start for a glibc 2.19 block and reads a begin and size from the two words
# before it; LeakSanitizer then scans that garbage range at exit and its
# tracer dies with signal 11 ("LeakSanitizer has encountered a fatal error"),
# after tests that passed, depending only on the heap layout. Without the
# interception the blocks are still found through each thread's TLS
# pointers, as ordinary heap blocks.
export ASAN_OPTIONS="$common:halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_summary=1:halt_on_error=1:print_stacktrace=1:exitcode=86"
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
test_log="$build_dir/Testing/Temporary/LastTest.log"
if [[ -f "$test_log" ]] && grep -q "runtime error:" "$test_log"; then
  found=$((found + 1))
  echo "==== UndefinedBehaviorSanitizer findings in $test_log:"
  grep -B2 -A12 "runtime error:" "$test_log"
fi
if [[ $found -ne 0 ]]; then
  echo "sanitize: $found sanitizer report(s) above" >&2
  exit 1
fi
if [[ $test_status -ne 0 ]]; then
  echo "sanitize: tests failed" >&2
  exit "$test_status"
fi
echo "sanitize: no sanitizer reports, all tests passed"
