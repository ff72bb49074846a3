#!/bin/sh
# with-display.sh COMMAND [ARGS...]: runs COMMAND on a private virtual X display with a window
# manager (JUCE opens a window only once a window manager has set up the root window).
set -u
dir=$(mktemp -d)
# A display number well above the usual ones: JUCE falls back to ":0" when DISPLAY is unset, so a
# server there would be picked up by tests running headless beside this one. Parallel runs take the
# next number when one is taken (the server refuses a number whose lock file exists).
n=$((100 + $$ % 800))
tries=0
while :; do
    if [ -e "/tmp/.X$n-lock" ]; then
        n=$((n + 1))
        continue
    fi
    # -noreset: by default the server resets when its last client leaves, and refuses connections
    # meanwhile; the readiness check below is such a client, and the window manager came next.
    Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
    xvfb=$!
    i=0
    # Ready once it holds the number's lock and answers; a server that lost the race for this
    # number exits instead. Its lock names the winner: an answer alone may come from a run beside
    # this one that took the number first, and whose display ends with that run. A busy machine may
    # take many seconds to start one: only a server that never answers is given up.
    ours() { [ "$( { tr -d ' \n' <"/tmp/.X$n-lock"; } 2>/dev/null)" = "$xvfb" ] && xdpyinfo -display ":$n" >/dev/null 2>&1; }
    while ! ours && kill -0 $xvfb 2>/dev/null && [ $i -lt 1200 ]; do
        sleep 0.05
        i=$((i + 1))
    done
    if kill -0 $xvfb 2>/dev/null && ours; then
        break
    fi
    kill $xvfb 2>/dev/null
    tries=$((tries + 1))
    if [ $tries -ge 20 ]; then
        echo "the virtual display did not start:" >&2
        cat "$dir/xvfb.log" >&2
        rm -rf "$dir"
        exit 1
    fi
    n=$((n + 1))
done
DISPLAY=":$n"
export DISPLAY
# The server has only its built-in fonts: the window manager is told to use "fixed" everywhere.
cat >"$dir/twmrc" <<'RC'
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
RandomPlacement
NoGrabServer
RC
LC_ALL=C twm -f "$dir/twmrc" >"$dir/twm.log" 2>&1 &
wm=$!
# JUCE reads WM_STATE and WM_PROTOCOLS when it connects: wait until the window manager made them
# (a minute at least before giving up, as above).
i=0
until xlsatoms 2>/dev/null | grep -q 'WM_STATE'; do
    if [ $i -ge 1200 ] || ! kill -0 $wm 2>/dev/null; then
        echo "the window manager did not start:" >&2
        cat "$dir/twm.log" >&2
        kill $wm $xvfb 2>/dev/null
        rm -rf "$dir"
        exit 1
    fi
    sleep 0.05
    i=$((i + 1))
done
"$@"
rc=$?
kill $wm $xvfb 2>/dev/null
wait 2>/dev/null
rm -rf "$dir"
exit $rc
