#!/usr/bin/env bash
# Builds every test (Debug-free, optimised, no LTO) and runs them through CTest.
#   ./test.sh            normal build in build/test
#   ASAN=1 ./test.sh     AddressSanitizer + UndefinedBehaviorSanitizer build in build/asan
#   TESTS="test_shared test_control" ./test.sh
#                        builds and runs only these test executables (no fuzz smoke run)
# The normal run ends with a short smoke run of every fuzz target (clang build in build/fuzz).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="$PWD"
# With debug info the cache would key on the build folder: a clone in another folder then
# rebuilds everything. Object files keep the first folder in their debug paths; nothing reads them.
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}

if [ "${ASAN:-0}" = "1" ]; then
    dir=build/asan
    extra=(-DTAVORIN_ASAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    # JUCE is not instrumented; vectors it resizes would look overflowed to instrumented code.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_container_overflow=0}
    # UBSan only prints and goes on by default: a report must fail its test.
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
else
    dir=build/test
    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

cmake -S . -B "$dir" -G Ninja "${extra[@]}" \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF -DTAVORIN_TESTS=ON
# Some JUCE translation units need about 2 GB to compile: bound the jobs by free memory too.
mem_jobs=$(( $(awk '/MemAvailable/ {print $2}' /proc/meminfo) / 2000000 ))
jobs=$(nproc)
[ "$mem_jobs" -lt "$jobs" ] && jobs=$mem_jobs
[ "$jobs" -ge 1 ] || jobs=1

targets=()
selection=()
if [ -n "${TESTS:-}" ]; then
    for t in $TESTS; do targets+=(--target "$t"); done
    # Every test is labelled with its executable's name.
    selection=(-L "^($(echo $TESTS | tr ' ' '|'))\$")
fi
cmake --build "$dir" --parallel "$jobs" "${targets[@]}"

# The fuzz smoke runs first, so that CTest's summary closes the output.
if [ "${ASAN:-0}" != "1" ] && [ -z "${TESTS:-}" ]; then
    FUZZ_BUILD_JOBS=$jobs ./scripts/fuzz.sh build
    ./scripts/fuzz.sh smoke
fi

(cd "$dir" && ctest --output-on-failure --parallel "$(nproc)" --timeout 900 "${selection[@]}")
