#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs each for a few seconds from its seed corpus in tests/fixtures/corpus/<target>.
# Fails when a target crashes, leaks, hangs or runs out of memory; the input that did it is kept in
# build-fuzz/crashes (add it to the target's corpus once the fault is mended).
# FUZZ_SECONDS sets the time per target (default 8).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-8}
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORAINE_FUZZ=ON \
    -DMORAINE_TESTS=OFF -DMORAINE_BENCH=OFF "${launcher[@]}" > /dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_all
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
mkdir -p build-fuzz/crashes build-fuzz/logs
failed=()
for seeds in tests/fixtures/corpus/*/; do
    name=$(basename "$seeds")
    target=build-fuzz/tests/fuzz/fuzz_$name
    # New inputs go to a scratch corpus; the seeds in the repository are only read.
    work=build-fuzz/corpus/$name
    log=build-fuzz/logs/$name.log
    mkdir -p "$work"
    if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$name-" "$work" "$seeds" > "$log" 2>&1; then
        echo "fuzz_$name: $(awk '/stat::number_of_executed_units/ { print $2 }' "$log") runs in ${seconds} s"
    else
        echo "fuzz_$name FAILED:"
        tail -n 60 "$log"
        failed+=("$name")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz targets that failed: ${failed[*]}" >&2
    exit 1
fi
