#!/usr/bin/env bash
# Installs every Debian 12 package that building and testing Tavorin needs. Idempotent.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git patch
    clang-14 libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    juce-modules-source libasound2-dev
    libfftw3-dev librubberband-dev libminizip-dev zlib1g-dev libpng-dev libjpeg-dev libgif-dev
    fonts-inter fonts-noto-cjk fontconfig libfontconfig-dev libfreetype-dev librsvg2-bin
    unzip python3 sox flac vorbis-tools lame
    xvfb xauth x11-utils twm libx11-dev libxtst-dev
    python3-gi gir1.2-gtk-3.0
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
