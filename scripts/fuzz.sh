#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang into build-fuzz/ (or $KC_FUZZ_BUILD_DIR) and
# runs them side by side, KC_FUZZ_SECONDS (default 30) each. Arguments name harnesses (default:
# all of them):
#
#   scripts/fuzz.sh                                every harness for 30 s
#   KC_FUZZ_SECONDS=900 scripts/fuzz.sh json       one harness for a quarter of an hour
#   KC_FUZZ_FLAGS='-max_len=256' scripts/fuzz.sh   more libFuzzer flags
#
# Inputs that find new paths are kept in build-fuzz/corpus/<name>, next to the seeds of
# fuzz/corpus/<name>. A crash, a sanitizer report, a broken property or a hang leaves its input
# in build-fuzz/artifacts/<name>/ and makes the script fail; running the harness with that file
# as its only argument reproduces it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${KC_FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${KC_FUZZ_SECONDS:-30}"
all=(links json catalog plist state portal phrases mimeapps tray desktop_entry)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=("${all[@]}")

targets=()
for name in "${names[@]}"; do
    if [ ! -f "$top/fuzz/${name}_fuzzer.cpp" ]; then
        echo "fuzz: no harness named $name (there are: ${all[*]})" >&2
        exit 2
    fi
    targets+=("kc_fuzz_$name")
done

echo "==> fuzz: building ${targets[*]} in $build"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKC_BUILD_FUZZERS=ON -DKC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
echo "==> fuzz: running ${names[*]} for ${seconds} s each, side by side"
declare -A pids
for name in "${names[@]}"; do
    mkdir -p "$build/corpus/$name" "$build/artifacts/$name" "$build/logs"
    seeds=("$top/fuzz/corpus/$name")
    # The catalogs the translators wrote are good starting points for the catalog report.
    if [ "$name" = catalog ] && [ -d "$top/resources/Localizations" ]; then
        seeds+=("$top/resources/Localizations/linux")
    fi
    # So are the shipped phrase models for their reader.
    if [ "$name" = phrases ] && [ -d "$top/resources/Phrases" ]; then
        seeds+=("$top/resources/Phrases")
    fi
    read -r -a flags <<<"${KC_FUZZ_FLAGS:-}"
    # -timeout: one input taking this long is a hang, even on a busy two-core machine.
    "$build/fuzz/kc_fuzz_$name" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=3072 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$name/" "${flags[@]}" \
        "$build/corpus/$name" "${seeds[@]}" >"$build/logs/$name.log" 2>&1 &
    pids[$name]=$!
done

failed=()
for name in "${names[@]}"; do
    if wait "${pids[$name]}"; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log")"
        echo "fuzz $name: passed (${runs:-?} inputs; log $build/logs/$name.log)"
    else
        failed+=("$name")
        echo "fuzz $name: FAILED; the end of $build/logs/$name.log:"
        tail -n 60 "$build/logs/$name.log" | sed 's/^/    /'
        grep -m 5 -E 'property does not hold|runtime error|ERROR: [A-Za-z]+Sanitizer|ERROR: libFuzzer' \
            "$build/logs/$name.log" | sed "s/^/fuzz $name: /" || true
        sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$build/logs/$name.log" |
            while read -r input; do
                echo "fuzz $name: reproduce with: $build/fuzz/kc_fuzz_$name $input"
            done
    fi
done
[ ${#failed[@]} -eq 0 ] || {
    echo "fuzz: failed: ${failed[*]}"
    exit 1
}
