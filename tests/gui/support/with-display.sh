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
twm >/dev/null 2>&1 &
wm=$!
sleep 0.3
"$@"
rc=$?
kill $wm $xvfb 2>/dev/null
wait 2>/dev/null
rm -rf "$dir"
exit $rc
