#!/usr/bin/env bash
# A short tour of moraine-cli over the build in $1 (default: build): a demo work folder with our own
# ground textures, a terrain shaped with modifiers, reshaped and mirrored, exported as a q3map2-ready
# map with its metashader and alphamap, and read back.
set -euo pipefail
cd "$(dirname "$0")/.."
cli="$(pwd)/${1:-build}/src/moraine-cli"
out=out/demo
rm -rf "$out"
mkdir -p "$out"
cd "$out"
set -x
"$cli" demo-mod work
"$cli" new -o plain.mrn --cells 32 32 --width 4096 4096
"$cli" resize plain.mrn -o plain.mrn --cells 48 32 --no-lock
"$cli" origin plain.mrn -o plain.mrn 0 0 64
"$cli" mirror plain.mrn -o plain.mrn --index 1 --double
"$cli" info plain.mrn
"$cli" modifiers
"$cli" apply work/maps/demo.mrn -o valley.mrn --tool crater --at 0 0 --radius 900 --height 240
"$cli" apply valley.mrn -o valley.mrn --tool volcano --at 1200 1200 --radius 700 --height 500
"$cli" apply valley.mrn -o valley.mrn --tool smooth --radius 5000 --height 40
"$cli" posterize valley.mrn -o valley.mrn 5
i=0
for texture in sand.tga grass.jpg dirt.jpg rock.jpg snow.tga; do
    "$cli" palette valley.mrn -o valley.mrn --texture $i "moraine_demo/$texture" --mod work
    i=$((i + 1))
done
"$cli" info valley.mrn
"$cli" export-heightmap valley.mrn valley-heights.bmp
"$cli" export-map valley.mrn --mod work --map work/maps/valley.map --skybox --player-start 0 0
"$cli" map-info work/maps/valley.map
"$cli" import-map work/maps/valley.map --mod work -o valley-back.mrn
"$cli" info valley-back.mrn
