#!/usr/bin/env bash
# Builds the plugMain fuzzer (clang, libFuzzer, address and undefined-
# behaviour sanitizers) in build-fuzz/ and runs it against a live headless GL
# context. Exits non-zero on any finding: a crash, a sanitizer report, a
# broken GL state contract, a non-finite pixel, a GL object left behind.
#
# Usage: scripts/fuzz.sh [SECONDS]         run for SECONDS (default 120)
#        scripts/fuzz.sh --minimise         merge what runs found into the
#                                           kept corpus (stress/corpus), smallest set
#                                           that keeps its coverage
#        scripts/fuzz.sh --reproduce FILE   run one input, e.g. a finding
#                                           (QOR_FUZZ_TRACE=1 prints every call)
#
# The kept corpus seeds every run; inputs a run finds go to
# build-fuzz/corpus, findings to build-fuzz/findings/.
set -euo pipefail
repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo_dir"

mode=run
seconds=120
input=""
case "${1:-}" in
  --minimise|--minimize) mode=minimise ;;
  --reproduce) mode=reproduce; input="${2:?--reproduce needs a file}" ;;
  --help|-h) sed -n 2,14p "$0"; exit 0 ;;
  "") ;;
  *)
    [[ "$1" =~ ^[0-9]+$ ]] || { echo "fuzz: SECONDS must be a whole number, not $1" >&2; exit 2; }
    seconds="$1" ;;
esac

scripts/install_deps.sh --fuzz
build=build-fuzz
configure_log="$(mktemp)"
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_FUZZ=ON \
  -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF > "$configure_log" \
  || { cat "$configure_log"; exit 1; }
cmake --build "$build" -j2 --target qor_fuzz_plugmain
fuzzer="$build/stress/qor_fuzz_plugmain"

kept=stress/corpus
found="$build/corpus"
findings="$build/findings"
mkdir -p "$kept" "$found" "$findings"

# Mesa's own allocations (the driver and its shader compiler) are not ours
# to judge; everything in the plug-in and the host is.
export LSAN_OPTIONS="suppressions=$repo_dir/stress/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The performance log runs too, writing into a home of the run's own.
fuzz_home="$(mktemp -d)"
trap 'rm -rf "$fuzz_home"' EXIT
export HOME="$fuzz_home" FX_PERF=1

# An input slower than 30 s is kept as a slow-unit file, not a finding: a
# narrow declared viewport makes a tall analysis field, which is slow on
# llvmpipe by design.
common=(-timeout=120 -rss_limit_mb=8192 -max_len=1024 -report_slow_units=30 -print_final_stats=1)
case "$mode" in
  reproduce)
    exec "$fuzzer" "${common[@]}" "$input" ;;
  minimise)
    # Edges only (no hit counts, no comparison values); then the few dozen
    # inputs that add the most edges, so every run can replay them all first.
    work="$(mktemp -d)"
    mkdir -p "$work/merged" "$work/picked" "$work/check"
    "$fuzzer" "${common[@]}" -merge=1 -use_counters=0 -use_value_profile=0 \
      -merge_control_file="$work/control" "$work/merged" "$kept" "$found" > "$work/merge.log" 2>&1 \
      || { tail -n 30 "$work/merge.log"; exit 1; }
    grep "MERGE-OUTER: .* new files" "$work/merge.log"
    python3 stress/pick_corpus.py "$work/control" "${FUZZ_KEEP:-40}" "$work/picked"
    "$fuzzer" "${common[@]}" -merge=1 -use_counters=0 -use_value_profile=0 "$work/check" "$work/picked" \
      > "$work/check.log" 2>&1 || { tail -n 30 "$work/check.log"; exit 1; }
    rm -f "$kept"/*
    cp "$work/picked"/* "$kept"/
    echo "fuzz: kept corpus now $(ls "$kept" | wc -l) inputs, $(cat "$kept"/* | wc -c) bytes;" \
      "replayed: $(grep -o '[0-9]* new coverage edges' "$work/check.log")"
    rm -rf "$work"
    exit 0 ;;
esac

rm -f "$findings"/*
echo "fuzz: running for $seconds s (log: $build/fuzz.log)"
set +e
"$fuzzer" "${common[@]}" -max_total_time="$seconds" -artifact_prefix="$findings/" \
  "$found" "$kept" > "$build/fuzz.log" 2>&1
status=$?
set -e
if compgen -G "$findings/slow-unit-*" > /dev/null; then
  echo "fuzz: slow inputs (not findings): $(ls "$findings"/slow-unit-* | tr '\n' ' ')"
fi
if [[ $status -ne 0 ]] || compgen -G "$findings/[!s]*" > /dev/null; then
  grep -v "^#[0-9]" "$build/fuzz.log" | tail -n 60 >&2
  echo "fuzz: FINDING (exit $status); input in $findings/, log in $build/fuzz.log" >&2
  echo "fuzz: replay it with scripts/fuzz.sh --reproduce $findings/<file>" >&2
  exit 1
fi
last="$(grep "^#[0-9]" "$build/fuzz.log" | tail -n 1)"
runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz.log" | grep -o '[0-9]*$')"
echo "fuzz: no findings in $seconds s, $runs executions; last status: $last"
echo "fuzz: (cov: edges of the plug-in's code reached, ft: features, corp: inputs in the working corpus)"
