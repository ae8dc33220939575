#!/usr/bin/env bash
# Measures what a new developer or CI waits for: the README's test command
# on a clean copy of the tree with an empty compiler cache, then a one-file
# change (a library source and a test source) rebuilt, linked and its test
# program run. Prints wall and CPU time for each step. With -r it measures
# the README's run command instead: its build on a clean copy with an empty
# compiler cache (the program is not started).
#
#   tools/buildtime/measure.sh [-j JOBS] [-k FOLDER] [-r] [REVISION]
#
# JOBS defaults to 2 (the small machine the README speaks of); REVISION to
# HEAD. The copy and its compiler cache live in a temporary folder that is
# removed afterwards; -k keeps the test command's output, the build logs
# (.ninja_log: start and end of every step) and ctest's times per test in
# FOLDER, to find where the time went. Packages must already be installed
# (the install step is timed but is then a no-op).
set -euo pipefail
jobs=2
keep=
run=
while [ $# -gt 0 ]; do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    -k) keep=$(realpath -m "$2"); shift 2 ;;
    -r) run=1; shift ;;
    *) break ;;
  esac
done
rev=${1:-HEAD}
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
work=$(mktemp -d /tmp/drosna-measure-XXXXXX)
save_logs() {
  [ -n "$keep" ] || return 0
  mkdir -p "$keep"
  cp "$work/test.log" "$keep/test.log" 2>/dev/null || true
  cp "$work/run.log" "$keep/run.log" 2>/dev/null || true
  cp "$work/src/build/release/.ninja_log" "$keep/ninja_log.release" 2>/dev/null || true
  cp "$work/src/build/test/.ninja_log" "$keep/ninja_log" 2>/dev/null || true
  cp "$work/src/build/test-tsan/.ninja_log" "$keep/ninja_log.tsan" 2>/dev/null || true
  cp "$work/src/build/test/Testing/Temporary/CTestCostData.txt" "$keep/ctest_times" 2>/dev/null || true
}
# timing.sh sets an exit trap of its own: this one replaces it and does its
# work too.
source "$top/scripts/timing.sh"
trap 'save_logs; rm -rf "$work" "$_timing_file"' EXIT
git -C "$top" archive "$rev" | tar -x -C "$work" --one-top-level=src
export CCACHE_DIR="$work/ccache" DROSNA_JOBS=$jobs
cd "$work/src"
echo "Measuring $(git -C "$top" rev-parse --short "$rev") with $jobs jobs and an empty compiler cache"
echo "    load before:$(uptime)"

if [ -n "$run" ]; then
  timed "run command's build, clean" env DROSNA_RUN_BUILD_ONLY=1 bash scripts/run > "$work/run.log" 2>&1 ||
    { tail -40 "$work/run.log"; exit 1; }
  grep -E '^\[time\]' "$work/run.log" | sed 's/^/    /'
  echo "    load after:$(uptime)"
  exit 0
fi

timed "test command, clean" bash scripts/test > "$work/test.log" 2>&1 ||
  { tail -40 "$work/test.log"; grep -E '^\[time\]' "$work/test.log" | sed 's/^/    /'; exit 1; }
grep -E '^\[time\]|tests passed' "$work/test.log" | sed 's/^/    /'

export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
quiet() { "$@" > "$work/step.log" 2>&1 || { echo "    (failed: $*; see below)"; tail -20 "$work/step.log"; }; }
one_file() { # <source> <test program target> <test program path>
  echo "namespace { [[maybe_unused]] int measuredChange$RANDOM = 1; }" >> "$1"
  timed "one-file change $1: rebuild and link $2" quiet cmake --build build/test -j "$jobs" --target "$2"
  timed "  and run $2" quiet "build/test/$3"
}
one_file core/base/Text.cpp core_tests tests/core/core_tests
one_file tests/logging/GPSProcessorTest.cpp logging_tests tests/logging/logging_tests
echo "    load after:$(uptime)"
