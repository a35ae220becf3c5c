#!/usr/bin/env bash
# Installs what is missing, builds Release and runs the demo: a terrain made, reshaped, mirrored, saved.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMORAINE_TESTS=OFF
cmake --build build -j "$(nproc)"
bash scripts/demo.sh build
