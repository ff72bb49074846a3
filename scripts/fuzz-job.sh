#!/usr/bin/env bash
# One job of a fork-mode run of scripts/fuzz.sh: libFuzzer starts every job as its own argv[0],
# with the job's log as standard output, and deletes that log when the job ends. A job that
# fails keeps its log (the stack, the finding's message) in $FUZZ_JOB_LOGS.
log=$(readlink /proc/$$/fd/1)
"$FUZZ_JOB_BINARY" "$@"
status=$?
if [ "$status" -ne 0 ] && [ -n "${FUZZ_JOB_LOGS:-}" ] && [ -f "$log" ]; then
    cp "$log" "$FUZZ_JOB_LOGS/job-$(date +%H%M%S)-$$-exit$status.log" 2> /dev/null
fi
exit "$status"
