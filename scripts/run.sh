#!/usr/bin/env bash
# Installs what is missing, builds Release and runs the demo. With a display the editor opens on the
# demo project (its work folder written by the demo); without one the command-line tour runs alone.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMORAINE_TESTS=OFF
cmake --build build -j "$(nproc)"
bash scripts/demo.sh build
if [ -n "${DISPLAY:-}" ]; then
    work="$(pwd)/out/demo/work"
    # The editor keeps its settings beside the executable in a build tree: point it at the demo folder.
    ini=build/src/Moraine.ini
    if [ -f "$ini" ] && grep -q '^GameBasePath=' "$ini"; then
        sed -i "s|^GameBasePath=.*|GameBasePath=$work\r|" "$ini"
    else
        printf '[general]\r\nGameBasePath=%s\r\n' "$work" > "$ini"
    fi
    exec build/src/moraine out/demo/valley.mrn
fi
