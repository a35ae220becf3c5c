#!/usr/bin/env bash
# Optimise (merged flat ground) on a 256 x 256 terrain of hills, plateaus and flat valleys, shaped with
# the shipped modifiers: terrain brushes, export time and the largest height error with the option off
# and at tolerances 0, 4 and 16, then the same map read back by import-map. With a q3map2 binary, also
# its BSP -meta time and the draw surfaces it reports.
#   bench/optimise.sh BUILD_DIR [Q3MAP2 [BASEGAME_DIR]]
# Measure a Release build (a sanitizer build is several times slower).
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [Q3MAP2 [BASEGAME_DIR]]}
q3map2=${2:-}
basegame=${3:-}
cells=${CELLS:-256}
cli=$(find "$build" -name moraine-cli -type f -perm -u+x | head -n 1)
[ -n "$cli" ] || { echo "no moraine-cli under $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mod=$work/mod
t=$work/t.mrn

seconds() { # seconds COMMAND...: runs it quietly, prints the wall time
    local start end
    start=$(date +%s.%N)
    "$@" > "$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

"$cli" demo-mod "$mod" --texture-size 8 > /dev/null
width=$((cells * 64))
"$cli" new -o "$t" --cells "$cells" "$cells" --width "$width" "$width" > /dev/null
"$cli" palette "$t" -o "$t" --add 90 140 60 > /dev/null
"$cli" palette "$t" -o "$t" --texture 0 moraine_demo/grass.jpg --mod "$mod" > /dev/null
# Relative to the terrain's half width, so CELLS scales the scene.
h=$((width / 2))
at() { echo $(($1 * h / 100)) $(($2 * h / 100)); }
apply() { "$cli" apply "$t" -o "$t" "$@" > /dev/null; }
apply --tool hill --at $(at -55 -50) --radius $((h * 45 / 100)) --height 600 --mode add
apply --tool hill --at $(at 60 55) --radius $((h * 35 / 100)) --height 420 --mode add
apply --tool hill --at $(at -20 65) --radius $((h * 25 / 100)) --height 300 --mode add
apply --tool dome --at $(at 70 -40) --radius $((h * 20 / 100)) --height 250 --mode add
apply --tool plateau --at $(at 10 -15) --radius $((h * 30 / 100)) --height 320 --mode compare
apply --tool plateau --at $(at -60 30) --radius $((h * 18 / 100)) --height 180 --mode compare
# The valleys between them stay at 0: flat ground, as the shipped flatten leaves it.
apply --tool flatten --at $(at 30 20) --radius $((h * 20 / 100)) --height 0 --mode replace
echo "terrain: ${cells} x ${cells} cells, $("$cli" info "$t" | grep -i 'height' | tr '\n' ' ')"

printf "%-10s %8s %10s %12s %12s\n" option brushes "export s" "max error" "import s"
for tol in off 0 4 16; do
    opt=()
    [ "$tol" = off ] || opt=(--optimise "$tol")
    map=$mod/maps/t_$tol.map
    s=$(seconds "$cli" export-map "$t" --mod "$mod" --map "$map" --skybox --player-start 0 0 --no-models \
        "${opt[@]}")
    brushes=$(grep -o '^[0-9]* brushes' "$work/out.txt" | cut -d' ' -f1)
    err=0
    [ "$tol" = off ] || err=$("$cli" map-budget "$t" --json "${opt[@]}" | sed -n 's/.*"heightError": \([^,]*\),/\1/p')
    i=$(seconds "$cli" import-map "$map" --mod "$mod" -o "$work/back_$tol.mrn")
    printf "%-10s %8s %10s %12s %12s\n" "$tol" "$brushes" "$s" "$err" "$i"
done

if [ -n "$q3map2" ]; then
    printf "\n%-10s %10s %s\n" option "-meta s" "q3map2 surfaces"
    for tol in off 0 4 16; do
        args=(-game quake3 -fs_basepath "$work" -fs_game mod)
        [ -z "$basegame" ] || args+=(-fs_basegame "$basegame")
        s=$(seconds "$q3map2" "${args[@]}" -meta "$mod/maps/t_$tol.map")
        surfaces=$(grep -iE 'drawsurf|surfaces' "$work/out.txt" | tr -s ' ' | tr '\n' ';' | cut -c1-160)
        printf "%-10s %10s %s\n" "$tol" "$s" "$surfaces"
    done
fi
