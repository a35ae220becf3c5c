#!/usr/bin/env bash
# Installs the Debian packages Moraine builds and tests with; does nothing for those already present.
set -euo pipefail
packages=(cmake g++ make qt6-base-dev qt6-image-formats-plugins libqt6opengl6-dev qt6-svg-dev libgtest-dev libgmock-dev
          desktop-file-utils appstream libxml2-utils shared-mime-info
          libbenchmark-dev libglu1-mesa-dev libzip-dev pkg-config libgl1-mesa-dri xvfb xauth
          clang libfuzzer-14-dev clang-format)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
