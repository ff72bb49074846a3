#!/usr/bin/env bash
# Builds every test (Debug-free, optimised, no LTO) and runs them through CTest.
#   ./test.sh            normal build in build/test
#   ASAN=1 ./test.sh     AddressSanitizer + UndefinedBehaviorSanitizer build in build/asan
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="$PWD"
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

if [ "${ASAN:-0}" = "1" ]; then
    dir=build/asan
    extra=(-DTAVORIN_ASAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
else
    dir=build/test
    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

cmake -S . -B "$dir" -G Ninja "${extra[@]}" \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF -DTAVORIN_TESTS=ON
cmake --build "$dir" --parallel "$(nproc)"

cd "$dir"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
