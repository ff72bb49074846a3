#!/bin/sh
# with-display.sh COMMAND [ARGS...]: runs COMMAND on a private virtual X display with a window
# manager (JUCE opens a window only once a window manager has set up the root window). The server
# picks a free display number itself, so parallel runs never collide.
set -u
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
i=0
while [ ! -s "$dir/display" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
if [ ! -s "$dir/display" ]; then
    echo "the virtual display did not start:" >&2
    cat "$dir/xvfb.log" >&2
    kill $xvfb 2>/dev/null
    rm -rf "$dir"
    exit 1
fi
DISPLAY=":$(head -n 1 "$dir/display")"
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
# JUCE reads WM_STATE and WM_PROTOCOLS when it connects: wait until the window manager made them.
i=0
until xlsatoms 2>/dev/null | grep -q 'WM_STATE'; do
    if [ $i -ge 200 ] || ! kill -0 $wm 2>/dev/null; then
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
