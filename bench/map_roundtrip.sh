#!/usr/bin/env bash
# Exports a terrain of CELLS x CELLS cells (1024 by default: a map of about a gigabyte) through
# moraine-cli and imports it back, printing each step's wall time and peak resident size.
#   bench/map_roundtrip.sh BUILD_DIR [CELLS]
# Measure a Release build (a sanitizer build is several times slower and larger), e.g.
#   cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DMORAINE_TESTS=OFF -DMORAINE_BENCH=OFF
#   cmake --build build-release --target moraine-cli
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [CELLS]}
cells=${2:-1024}
cli=$(find "$build" -name moraine-cli -type f -perm -u+x | head -n 1)
[ -n "$cli" ] || { echo "no moraine-cli under $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mod=$work/mod

# Prints "<step>: <seconds> s, peak <MiB> MiB" from /usr/bin/time's report.
measure() {
    local step=$1
    shift
    /usr/bin/time -v -o "$work/time.txt" "$@" > "$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; exit 1; }
    awk -v step="$step" '
        /Elapsed \(wall clock\)/ { n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i] }
        /Maximum resident set size/ { kb = $NF }
        END { printf "%s: %.1f s, peak %.0f MiB\n", step, s, kb / 1024 }' "$work/time.txt"
}

"$cli" demo-mod "$mod" --texture-size 8 > /dev/null
"$cli" new -o "$work/big.mrn" --cells "$cells" "$cells" --width $((cells * 64)) $((cells * 64)) > /dev/null
"$cli" palette "$work/big.mrn" -o "$work/big.mrn" --add 90 140 60 > /dev/null
"$cli" palette "$work/big.mrn" -o "$work/big.mrn" --texture 0 moraine_demo/grass.jpg --mod "$mod" > /dev/null
# Relief, so that every brush has a sloped top as in real terrain.
"$cli" apply "$work/big.mrn" -o "$work/big.mrn" --tool base --height 300 > /dev/null 2>&1 || true

# The export reads its shader templates from the source tree's data folder.
data=$(cd "$(dirname "$0")/.." && pwd)/data
measure "export-map ${cells}x${cells}" "$cli" export-map "$work/big.mrn" --mod "$mod" --map "$mod/maps/big.map" \
    --skybox --no-models --data "$data"
echo "map size: $(( $(stat -c %s "$mod/maps/big.map") / 1048576 )) MiB"
measure "import-map ${cells}x${cells}" "$cli" import-map "$mod/maps/big.map" --mod "$mod" -o "$work/back.mrn"
"$cli" info "$work/back.mrn" | grep -i cells
