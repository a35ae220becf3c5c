#!/usr/bin/env bash
# Optimise (merged flat ground) against the plain export, for a terrain of hills, plateaus and flat valleys
# shaped with the shipped modifiers and painted by slope and height (CELLS x CELLS cells, a list: each size
# is measured) and for the demo terrain: terrain brushes, export time, the largest height error at a grid
# vertex, with the option off and at tolerances 0, 4 and 16. With a q3map2 binary, each map is compiled
# (BSP -meta, one at a time, under nice) for its time and draw surfaces, and blend_check reads the BSP:
# the share of painted-edge vertices whose compiled blend shows the alphamap's index. A failed compile is
# recorded in the table and the rest go on.
#   bench/optimise.sh BUILD_DIR [Q3MAP2 [BASEGAME_DIR]]
# BASEGAME_DIR defaults to /usr/lib/openarena/baseoa: q3map2 needs its common/terrain and common/caulk
# shaders to blend the terrain and leave the brushes' hidden faces out.
# Measure a Release build (a sanitizer build is several times slower).
set -uo pipefail
build=${1:?usage: $0 BUILD_DIR [Q3MAP2 [BASEGAME_DIR]]}
q3map2=${2:-}
basegame=${3:-/usr/lib/openarena/baseoa}
sizes=${CELLS:-256}
paint=${PAINT:-1} # 0 leaves the scripted terrain one texture: nothing pins the merge but the border
tolerances=${TOLERANCES:-off 0 4 16}
cli=$(find "$build" -name moraine-cli -type f -perm -u+x | head -n 1)
check=$(find "$build" -name blend_check -type f -perm -u+x | head -n 1)
[ -n "$cli" ] || { echo "no moraine-cli under $build" >&2; exit 1; }
[ -z "$q3map2" ] || [ -n "$check" ] || { echo "no blend_check under $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mod=$work/mod

# seconds COMMAND...: runs it quietly into $work/out.txt, prints the wall time; returns its status.
seconds() {
    local start end status
    start=$(date +%s.%N)
    "$@" > "$work/out.txt" 2>&1
    status=$?
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
    return $status
}
# cpu_seconds COMMAND...: the same, printing "CPU WALL" (user + system, and wall seconds): on a busy
# machine the CPU time is what compares.
cpu_seconds() {
    local status
    /usr/bin/time -f '%U %S %e' -o "$work/time.txt" "$@" > "$work/out.txt" 2>&1
    status=$?
    tail -n 1 "$work/time.txt" | awk '{ printf "%.1f %.1f", $1 + $2, $3 }'
    return $status
}
die() { echo "$*" >&2; cat "$work/out.txt" >&2; exit 1; }

"$cli" demo-mod "$mod" --texture-size 8 > /dev/null || die "demo-mod failed"
if [ -n "$q3map2" ]; then
    [ -d "$basegame" ] || { echo "no base game folder $basegame" >&2; exit 1; }
    ln -s "$(cd "$basegame" && pwd)" "$work/$(basename "$basegame")"
    compile_args=(-game quake3 -fs_basepath "$work" -fs_game mod -fs_game "$(basename "$basegame")")

    # The reader refuses a cut or foreign file with a message rather than reading past it.
    printf 'IBSP\x2e\x00\x00\x00' > "$work/short.bsp"
    head -c 4096 /dev/urandom > "$work/noise.bsp"
    for bad in short noise; do
        if "$check" "$mod/maps/demo.mrn" "$work/$bad.bsp" x > "$work/out.txt" 2>&1 ||
            ! grep -q '^blend_check: ' "$work/out.txt"; then
            die "blend_check read the $bad file"
        fi
    done
fi

# The scripted terrain of the given size.
make_terrain() {
    local cells=$1 t=$2 width h
    width=$((cells * 64))
    run() { "$cli" "$@" > "$work/out.txt" 2>&1 || die "moraine-cli $1 failed"; }
    run new -o "$t" --cells "$cells" "$cells" --width "$width" "$width"
    run palette "$t" -o "$t" --add 90 140 60 --add 120 90 60 --add 128 128 128 --add 240 240 250
    local i=0 texture
    for texture in grass.jpg dirt.jpg rock.jpg snow.tga; do
        run palette "$t" -o "$t" --texture $i moraine_demo/$texture --mod "$mod"
        i=$((i + 1))
    done
    # Relative to the terrain's half width, so the size scales the scene.
    h=$((width / 2))
    at() { echo $(($1 * h / 100)) $(($2 * h / 100)); }
    apply() { run apply "$t" -o "$t" "$@"; }
    apply --tool hill --at $(at -55 -50) --radius $((h * 45 / 100)) --height 600 --mode add
    apply --tool hill --at $(at 60 55) --radius $((h * 35 / 100)) --height 420 --mode add
    apply --tool hill --at $(at -20 65) --radius $((h * 25 / 100)) --height 300 --mode add
    apply --tool dome --at $(at 70 -40) --radius $((h * 20 / 100)) --height 250 --mode add
    apply --tool plateau --at $(at 10 -15) --radius $((h * 30 / 100)) --height 320 --mode compare
    apply --tool plateau --at $(at -60 30) --radius $((h * 18 / 100)) --height 180 --mode compare
    # The valleys between them stay at 0: flat ground, as the shipped flatten leaves it.
    apply --tool flatten --at $(at 30 20) --radius $((h * 20 / 100)) --height 0 --mode replace
    # Grass, dirt on the slopes, rock on the steep ones, snow on the high tops.
    [ "$paint" = 0 ] || run autopaint "$t" -o "$t" --rule 1 4 15 -100000 100000 --rule 2 15 90 -100000 100000 \
        --rule 3 0 90 480 100000
}

results=$work/results.txt
: > "$results"
measure() { # measure NAME PROJECT
    local name=$1 t=$2 tol opt map s brushes err q surfaces blend
    echo "$name: $("$cli" info "$t" | grep -iE 'cells|height' | tr -s ' ' | tr '\n' ' ')"
    for tol in $tolerances; do
        opt=()
        [ "$tol" = off ] || opt=(--optimise "$tol")
        map=$mod/maps/${name}_$tol.map
        s=$(seconds "$cli" export-map "$t" --mod "$mod" --map "$map" --skybox --player-start 0 0 --no-models \
            "${opt[@]}") || die "export-map $name $tol failed"
        brushes=$(grep -o '^[0-9]* brushes' "$work/out.txt" | cut -d' ' -f1)
        err=$("$cli" map-budget "$t" --json "${opt[@]}" | sed -n 's/.*"heightError": \([^,}]*\).*/\1/p')
        err=${err:-0}
        q=-
        surfaces=-
        blend=-
        if [ -n "$q3map2" ]; then
            if q=$(cpu_seconds nice -n 10 "$q3map2" "${compile_args[@]}" -meta "$map"); then
                shader=$(sed -n 's/^"shader" "\(.*\)"\r*$/\1/p' "$map" | head -n 1)
                "$check" "$t" "${map%.map}.bsp" "$shader" > "$work/check.txt" 2>&1 ||
                    { cat "$work/check.txt" >&2; exit 1; }
                # A compiled map cut short: its lumps now reach past the end and it is refused.
                head -c 2000 "${map%.map}.bsp" > "$work/cut.bsp"
                if "$check" "$t" "$work/cut.bsp" "$shader" > "$work/out.txt" 2>&1 ||
                    ! grep -q '^blend_check: .*outside the file' "$work/out.txt"; then
                    die "blend_check read a cut BSP"
                fi
                surfaces=$(sed -n 's/^\([0-9]*\) draw surfaces.*/\1/p' "$work/check.txt")
                blend=$(sed -n 's/^painted-edge vertices: \([0-9]*\) vertices, \([0-9]*\) match (\([0-9.]*%\)), [0-9]* wrong (\([0-9]*\) not.*/\2\/\1 (\3), \4 not 3-index/p' \
                    "$work/check.txt")
                sed -n '/^painted-edge/,$p' "$work/check.txt" | sed "s/^/  $name $tol: /" >&2
            else
                why=$(grep -m1 -iE 'exceeded|error' "$work/out.txt" | tr -s ' ' | cut -c1-60)
                q="failed $q"
                surfaces="${why:-q3map2 failed}"
            fi
        fi
        printf "%-12s %-6s %8s %9s %9s  %-18s %-10s %s\n" "$name" "$tol" "$brushes" "$s" "$err" "$q" \
            "$surfaces" "$blend" | tee -a "$results"
    done
}

for cells in $sizes; do
    make_terrain "$cells" "$work/script$cells.mrn"
    measure "script$cells" "$work/script$cells.mrn"
done
measure demo "$mod/maps/demo.mrn"

echo
printf "%-12s %-6s %8s %9s %9s  %-18s %-10s %s\n" terrain option brushes "export s" "max err" "-meta cpu/wall s" \
    drawsurfs "painted-edge blend matches"
cat "$results"
