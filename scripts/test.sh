#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# MORAINE_WERROR=ON (as the CI sets it) turns every compiler warning into an error.
# A compiler cache, where one is installed, makes the rebuilds of a warm machine short.
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DMORAINE_SANITIZE=ON -DMORAINE_BENCH=OFF \
    -DMORAINE_WERROR="${MORAINE_WERROR:-OFF}" "${launcher[@]}"
cmake --build build-test -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-test --output-on-failure -j "$(nproc)"
