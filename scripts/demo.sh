#!/usr/bin/env bash
# A short tour of moraine-cli over the build in $1 (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
cli="${1:-build}/moraine-cli"
out=out/demo
mkdir -p "$out"
set -x
"$cli" new -o "$out/demo.mrn" --cells 32 32 --width 4096 4096
"$cli" resize "$out/demo.mrn" -o "$out/demo.mrn" --cells 48 32 --no-lock
"$cli" origin "$out/demo.mrn" -o "$out/demo.mrn" 0 0 64
"$cli" mirror "$out/demo.mrn" -o "$out/demo.mrn" --index 1 --double
"$cli" info "$out/demo.mrn"
