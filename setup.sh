#!/usr/bin/env bash
# Installs the dependencies, builds Tavorin (Release), installs Tavorin.vst3 into ~/.vst3
# and runs the demo: the installed bundle, loaded by the headless host tool.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="$PWD"
# With debug info the cache would key on the build folder: a clone in another folder then
# rebuilds everything. Object files keep the first folder in their debug paths; nothing reads them.
export CCACHE_NOHASHDIR=1

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVORIN_TESTS=OFF \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
cmake --build build/release --parallel "$(nproc)" --target Tavorin_VST3 tavorin-host

bundle=$(find build/release -type d -name Tavorin.vst3 -path "*VST3*" | head -n 1)
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tavorin.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Tavorin.vst3"

# The demo: the factory preset "Future Beat 02 - 110bpm" played for eight bars at 110 bpm with the
# transport running, rendered by the installed bundle (which installs its factory content first).
./build/release/tools/tavorin-host "$HOME/.vst3/Tavorin.vst3" --demo demo.wav
echo "Demo: $PWD/demo.wav"
