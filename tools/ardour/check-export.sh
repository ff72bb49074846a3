#!/usr/bin/env bash
# Opt-in check of the bundle in Ardour 7.3 (Debian's `ardour`, headless on the Dummy backend):
#   1. a fresh Tavorin on a MIDI track, added with strict I/O as Ardour's track dialog does by
#      default, exports its main output once: within 0.5 dB of `tavorin-host --demo` at 48 kHz, no
#      sample at full scale (the same with flexible I/O is shown, not judged: see below);
#   2. with flexible I/O, where the route has every output of the plug-in, the outputs of the
#      loudest track bus alone on the master export that track within 0.5 dB of the same track from
#      tavorin-host; the saved session reopens with those outputs and exports it again.
# Ardour's Lua session tool sometimes crashes at or after an export: a crashed run is retried.
# Slow (a minute or so a session), so not part of test.sh.
#   tools/ardour/check-export.sh BUNDLE TAVORIN_HOST [WORK_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bundle=$(realpath "$1")
host=$(realpath "$2")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
work=$(realpath "$work")
tries=3
tolerance=0.5

command -v ardour7-lua > /dev/null || { echo "ardour7-lua not found: apt-get install ardour"; exit 2; }

# A home of its own: Ardour's plug-in cache and export preset, and the plug-in's user folders.
home="$work/home"
rm -rf "$home"
mkdir -p "$home/.vst3" "$home/.config/ardour7/export"
ln -s "$bundle" "$home/.vst3/Tavorin.vst3"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
unset XDG_MUSIC_DIR

cat > "$home/.config/ardour7/export/tavorin-float.preset" << 'PRESET'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="6d1f3c52-7a0e-4c1b-9a3e-5b2f1e0c7a11" name="Tavorin check, float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
PRESET

LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$home/.vst3/Tavorin.vst3"

# The plug-in's first start in Ardour: no user folders yet (the scan made some).
forget_plugin_folders() { rm -rf "$home/Music" "$home/.config/Zentrova"; }

# ardour NAME STEP [VAR=VALUE...]: one run of session.lua; a new session starts from scratch on
# every try. Prints the route's outputs; the export lands in $work/NAME.wav.
ardour() {
    local name=$1 step=$2
    shift 2
    for try in $(seq 1 $tries); do
        if [ "$step" = create ]; then
            rm -rf "$work/session"
            forget_plugin_folders
        fi
        rm -rf "$work/session/export-out" "$work/$name.wav"
        if env ARD_DIR="$work/session" ARD_STEP="$step" "$@" \
            timeout 600 ardour7-lua "$here/session.lua" > "$work/$name.log" 2>&1 \
            && mv "$work"/session/export-out/*.wav "$work/$name.wav" && [ -s "$work/$name.wav" ]; then
            grep "route outputs" "$work/$name.log" | sed "s/^/  $name: /"
            return 0
        fi
        echo "  $name: Ardour run $try of $tries failed (log: $work/$name.log)"
    done
    return 1
}

# figures FILE: "RMS_DB PEAK_DB OVER"
figures() { python3 "$here/measure.py" "$1" | awk '{ print $2, $4, $5 }'; }

failed=0
# expect LABEL FILE REFERENCE_RMS_DB [info]: with "info" the figures are shown but not judged.
expect() {
    local label=$1 file=$2 reference=$3 info=${4:-}
    read -r level peak over < <(figures "$file")
    local verdict
    verdict=$(awk -v l="$level" -v r="$reference" -v o="$over" -v t=$tolerance \
        'BEGIN { d = l - r; if (d < 0) d = -d; print (d <= t && o == 0) ? "ok" : "FAILED" }')
    [ -z "$info" ] || verdict="shown, not judged ($verdict)"
    printf '%-34s %7.2f dB RMS (reference %7.2f), peak %6.2f dBFS, %d samples at full scale: %s\n' \
        "$label" "$level" "$reference" "$peak" "$over" "$verdict"
    [ "$verdict" = ok ] || [ -n "$info" ] || failed=1
}

echo "Reference: tavorin-host --demo at 48 kHz"
HOME="$work/host-home" XDG_CONFIG_HOME="$work/host-home/.config" \
    "$host" "$bundle" --rate 48000 --demo "$work/demo.wav" --tracks-out "$work/demo-track" > "$work/host.log"
read -r demo_level _ _ < <(figures "$work/demo.wav")
loudest=1 loudest_level=-999
for t in 1 2 3 4 5 6; do
    read -r l _ _ < <(figures "$work/demo-track$t.wav")
    if awk -v a="$l" -v b="$loudest_level" 'BEGIN { exit !(a > b) }'; then loudest=$t loudest_level=$l; fi
done

echo "Ardour: a fresh Tavorin on a MIDI track"
ardour fresh-strict create ARD_STRICT=1
expect "fresh instance (strict I/O)" "$work/fresh-strict.wav" "$demo_level"
# Flexible I/O: Ardour 7.3 gives the route every output channel of every bus and connects them all
# to the master, whether the plug-in declares the bus active or not. Shown, not judged.
ardour fresh create ARD_STRICT=0
expect "fresh instance (flexible I/O)" "$work/fresh.wav" "$demo_level" info

echo "Ardour: flexible I/O, Track $loudest alone on the master"
pair=$((2 * loudest + 1))
ardour multi create ARD_STRICT=0 ARD_PAIR=$pair
expect "Track $loudest on its own outputs" "$work/multi.wav" "$loudest_level"
ardour multi-reopened reopen ARD_PAIR=$pair
expect "... after the session reopened" "$work/multi-reopened.wav" "$loudest_level"

exit $failed
