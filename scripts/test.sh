#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: Qt on its offscreen platform, inside a
# session bus of its own. Then the same suite once more, built with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer (build-asan/), and every libFuzzer harness of fuzz/ for a while
# (build-fuzz/, through scripts/fuzz.sh), and the Debian package: built, checked, installed, used
# and purged in a throwaway Debian root (build-package/, through tests/package/package_test.sh).
# Arguments go to both ctest runs.
#
#   KC_BUILD_DIR=DIR      directory of the normal build (default build/)
#   KC_SKIP_NORMAL=1      leave out the normal build and its tests
#   KC_SKIP_SANITIZED=1   leave out the sanitized build and its tests
#   KC_SKIP_FUZZ=1        leave out the fuzzers
#   KC_FUZZ_SECONDS=N     how long each fuzzer runs (default 30; they run side by side)
#   KC_SKIP_PACKAGE=1     leave out the package test (it needs root, or sudo, and the mirror)
#
# Every stage runs even when an earlier one failed; the script fails when any stage did.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${KC_BUILD_DIR:-$top/build}"
asan_build="$top/build-asan"
jobs="$(nproc)"

passed=0
failed=()
stage_start=0
stage() {
    stage_start=$SECONDS
    echo
    echo "==== $(date +%H:%M:%S) $*"
}
# finish NAME STATUS
finish() {
    local took=$((SECONDS - stage_start))
    if [ "$2" -eq 0 ]; then
        passed=$((passed + 1))
        echo "==== $1: passed (${took} s)"
    else
        failed+=("$1")
        echo "==== $1: FAILED (${took} s)"
    fi
}

"$top/scripts/bootstrap.sh"
export QT_QPA_PLATFORM=offscreen

if [ "${KC_SKIP_NORMAL:-0}" != 1 ]; then
    stage "normal build in $build"
    status=0
    "$top/scripts/build.sh" || status=$?
    finish "normal build" $status
    if [ $status -eq 0 ]; then
        stage "tests of the normal build"
        status=0
        (cd "$build" && dbus-run-session -- ctest --output-on-failure --parallel "$jobs" "$@") ||
            status=$?
        finish "tests of the normal build" $status
    fi
fi

if [ "${KC_SKIP_SANITIZED:-0}" != 1 ]; then
    stage "sanitized build (clang, AddressSanitizer and UndefinedBehaviorSanitizer) in $asan_build"
    status=0
    { CC=clang CXX=clang++ cmake -S "$top" -B "$asan_build" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKC_SANITIZE=ON >/dev/null &&
        cmake --build "$asan_build" --parallel; } || status=$?
    finish "sanitized build" $status
    if [ $status -eq 0 ]; then
        stage "tests of the sanitized build"
        status=0
        # Leaks are reported, except those inside a few system libraries that keep their caches
        # for the life of the process. A sanitizer report ends the process that made it, and so
        # fails its test.
        (cd "$asan_build" &&
            ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
                LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$top/scripts/lsan_suppressions.txt}" \
                UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
                dbus-run-session -- ctest --output-on-failure --parallel "$jobs" "$@") ||
            status=$?
        finish "tests of the sanitized build" $status
    fi
fi

if [ "${KC_SKIP_FUZZ:-0}" != 1 ]; then
    stage "fuzzers: build in build-fuzz/, then ${KC_FUZZ_SECONDS:-30} s each, side by side"
    status=0
    "$top/scripts/fuzz.sh" || status=$?
    finish "fuzzers" $status
fi

if [ "${KC_SKIP_PACKAGE:-0}" != 1 ]; then
    stage "Debian package: build, lintian, validation, then install, use and purge in a throwaway root"
    status=0
    "$top/tests/package/package_test.sh" || status=$?
    finish "Debian package" $status
fi

echo
[ ${#failed[@]} -eq 0 ] || echo "failed: ${failed[*]}"
echo "stages: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
