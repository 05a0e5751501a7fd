#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test (headless):
#   1. the normal build in build/ and its test suite;
#   2. the same build and suite with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/,
#      where any sanitizer report fails the test that produced it;
#   3. every fuzz target for FUZZ_SECONDS seconds (30 by default; 0 skips them).
# Every stage runs even when an earlier one failed; the last line sums them up.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
# Every package is installed now: a test that finds its compositor, daemon or font
# missing fails instead of skipping.
export PALNOTE_REQUIRE_COMPONENTS=1
jobs="$(nproc)"
fuzz_seconds="${FUZZ_SECONDS:-30}"

declare -a summary=()
failed=0
passed_tests=0
failed_tests=0
stage() { # name status seconds
    summary+=("$1: $2 ($3 s)")
    if [ "$2" != ok ]; then
        failed=1
    fi
}

# Builds dir (configure options follow) and runs its suite. A target that does
# not build does not stop the others: the rest is built and run all the same.
suite() { # name dir [cmake options...]
    local name="$1" dir="$2" t=$SECONDS built=yes
    shift 2
    if ! bash scripts/build.sh "$dir" "$@"; then
        built=no
        cmake --build "$dir" -j"$jobs" -- -k 0 >/dev/null 2>&1 || true
    fi
    local log
    log="$(mktemp)"
    if ctest --test-dir "$dir" --output-on-failure -j"$jobs" 2>&1 | tee "$log"; then
        if [ "$built" = yes ]; then
            stage "$name" ok $((SECONDS - t))
        else
            stage "$name" "BUILD FAILED" $((SECONDS - t))
        fi
    else
        stage "$name" "$([ "$built" = yes ] && echo FAILED || echo 'BUILD FAILED, tests FAILED')" $((SECONDS - t))
    fi
    # "NN% tests passed, F tests failed out of T" -> the totals of the closing line.
    local counts
    counts="$(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)"
    if [ -n "$counts" ]; then
        set -- $counts
        failed_tests=$((failed_tests + $1))
        passed_tests=$((passed_tests + $2 - $1))
    fi
    rm -f "$log"
}

suite tests build

# Sanitizer run. Leaks are checked too; the suppressions name third-party libraries only.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1:suppressions=$root/scripts/asan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
suite sanitizers build-asan -DPALNOTE_SANITIZE=ON -DPALNOTE_BUILD_BENCH=OFF
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

if [ "$fuzz_seconds" != 0 ]; then
    t=$SECONDS
    if bash fuzz/run "$fuzz_seconds"; then
        stage fuzz ok $((SECONDS - t))
    else
        stage fuzz FAILED $((SECONDS - t))
    fi
fi

echo
(IFS=';'; echo "test.sh summary: ${summary[*]}; total $SECONDS s" | sed 's/;/; /g')
echo "tests: $passed_tests passed, $failed_tests failed"
exit "$failed"
