#!/usr/bin/env bash
# The libFuzzer targets of fuzz/ (clang, project code with ASan and UBSan, JUCE uninstrumented).
#   scripts/fuzz.sh build                    configure and build them in build/fuzz
#   scripts/fuzz.sh smoke                    each target over its seeds plus a few mutations
#   scripts/fuzz.sh run [options] [target]   long runs; every target when none is named
#       --time SECONDS   per target (default 600)
#       --jobs N         parallel workers per target (default 1)
# Long runs keep their growing corpora in build/fuzz/corpus/<target> (seeded from
# fuzz/corpus/<target>) and write any crashing input to build/fuzz/findings/<target>/.
# Each run's last statistics go to build/fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

# Reader targets, first long runs (60 min each in three runs, all six in parallel on a loaded
# 8-core machine; executions, final cov/ft, corpus units; findings, all fixed, tests in tests/library):
#   sample_library    502k  cov 489  ft 1495  192 units  hang on "<?..?>" in an entry; a path
#                                                          ending in white space read back as another
#   preset_file       199k  cov 1784 ft 4631  384 units  none
#   preset_library    719k  cov 473  ft 1726  237 units  none
#   pack              256k  cov 811  ft 1301  110 units  damaged PNG crashed JUCE's loader (Debian
#                                                          libpng); damaged GIF overflowed JUCE's decoder
#   midi_mapping      14.1M cov 205  ft 597   195 units  none
#   midi_messages     229k  cov 2672 ft 9349  871 units  none
targets=(records state_document sample_file host_state sample_library preset_file preset_library pack midi_mapping
    midi_messages bounded_xml)
dir=build/fuzz
dict="$PWD/fuzz/tavorin.dict"
# JUCE's containers are not instrumented: their vectors would look overflowed. Freed memory
# is recycled sooner than by default so large decoded samples do not pile up.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_container_overflow=0:detect_leaks=0:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

build() {
    export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
    export CCACHE_BASEDIR="$PWD"
    # With debug info the cache would key on the build folder: a clone in another folder then
    # rebuilds everything. Object files keep the first folder in their debug paths; nothing reads them.
    export CCACHE_NOHASHDIR=1
    local launcher=()
    command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" \
        -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF -DTAVORIN_TESTS=OFF -DTAVORIN_FUZZ=ON > /dev/null
    local jobs=${FUZZ_BUILD_JOBS:-$(nproc)}
    cmake --build "$dir" --parallel "$jobs"
}

# Mutations per target in a smoke run: enough to leave the seeds, small enough for seconds.
smoke_runs() {
    case "$1" in
        records) echo 20000 ;;
        sample_file) echo 200 ;;
        midi_mapping) echo 2000 ;;
        sample_library | preset_library) echo 400 ;;
        preset_file | pack | midi_messages | bounded_xml) echo 150 ;;
        *) echo 1000 ;;
    esac
}

smoke() {
    local scratch
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' RETURN
    for t in "${targets[@]}"; do
        mkdir -p "$scratch/$t"
        local start=$SECONDS
        # New finds go to the scratch folder; the seeds in the tree stay as they are.
        if ! "$dir/fuzz/fuzz_$t" -dict="$dict" -seed=1 -runs="$(smoke_runs "$t")" -timeout=30 \
                -rss_limit_mb=4096 -artifact_prefix="$scratch/" "$scratch/$t" "fuzz/corpus/$t" \
                > "$scratch/$t.log" 2>&1; then
            tail -n 60 "$scratch/$t.log"
            echo "fuzz smoke: $t FAILED" >&2
            return 1
        fi
        echo "fuzz smoke: $t ok ($(grep -o 'DONE.*cov: [0-9]*' "$scratch/$t.log" | grep -o 'cov: [0-9]*'), $((SECONDS - start)) s)"
    done
}

run() {
    local time=600 jobs=1 chosen=()
    while [ $# -gt 0 ]; do
        case "$1" in
            --time) time=$2; shift 2 ;;
            --jobs) jobs=$2; shift 2 ;;
            *) chosen+=("$1"); shift ;;
        esac
    done
    [ ${#chosen[@]} -gt 0 ] || chosen=("${targets[@]}")
    mkdir -p "$dir/logs"
    for t in "${chosen[@]}"; do
        local corpus="$dir/corpus/$t" findings="$dir/findings/$t" jobLogs="$PWD/$dir/logs/$t-jobs"
        # Every fuzz process makes its private HOME under TMPDIR, as libFuzzer makes its fork-mode
        # folders; a process that dies leaves its HOME behind, so the folder goes after the run.
        local scratch="$PWD/$dir/tmp/$t"
        rm -rf "$scratch" "$jobLogs"
        mkdir -p "$corpus" "$findings" "$scratch" "$jobLogs"
        cp -n "fuzz/corpus/$t"/* "$corpus"/ 2> /dev/null || true
        echo "fuzz: $t for $time s on $jobs worker(s)"
        # Several workers fork and keep going after a finding, so one run reports every kind it
        # meets; a single worker runs in process (much faster) and stops at its first finding.
        # Fork jobs start through fuzz-job.sh, which keeps the log of a job that fails in $jobLogs.
        local mode=() start=$SECONDS
        [ "$jobs" -gt 1 ] && mode=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
        TMPDIR="$scratch" FUZZ_JOB_BINARY="$PWD/$dir/fuzz/fuzz_$t" FUZZ_JOB_LOGS="$jobLogs" \
            bash -c 'exec -a "$0" "$FUZZ_JOB_BINARY" "$@"' "$PWD/scripts/fuzz-job.sh" \
            -dict="$dict" -max_total_time="$time" "${mode[@]}" -timeout=30 \
            -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
            > "$dir/logs/$t.log" 2>&1 || true
        rm -rf "$scratch"
        echo "wall time: $((SECONDS - start)) s, corpus: $(find "$corpus" -type f | wc -l) inputs"
        grep -E "^#[0-9]+:? .*cov|stat::number_of_executed_units|INFO: fuzzed for" "$dir/logs/$t.log" | tail -n 3
        echo "findings: $(find "$findings" -type f | wc -l), failed fork jobs: $(find "$jobLogs" -type f | wc -l)"
    done
}

case "${1:-}" in
    build) build ;;
    smoke) smoke ;;
    run) shift; run "$@" ;;
    *) sed -n '2,10p' "$0"; exit 1 ;;
esac
