#!/usr/bin/env bash
# Opt-in check of the bundle in Ardour 7.3 (Debian's `ardour`, headless on the Dummy backend),
# against `tavorin-host --demo` at 48 kHz (main and track outputs):
#   1. a fresh Tavorin on a MIDI track, added with strict I/O as Ardour's track dialog does by
#      default, exports "Output" once: within 0.1 dB, no sample at full scale (the same with
#      flexible I/O is shown, not judged: Ardour then connects every output to the master);
#   2. the README's recipe for track outputs (14 outputs in the pin configuration, the output map
#      1:1, the track's panner bypassed, "Output" alone on the master and Track t into a bus of
#      its own): the master exports "Output" within 0.1 dB with no sample at full scale, and each
#      bus exports the host tool's Track t (the difference at least 60 dB down);
#   3. the same from the saved session, closed and opened again.
# Exports are read back with measure.py's own WAV reader. Ardour 7.3's session tool often crashes
# after an export or when it starts a second one: each run exports once, an export counts once it
# is complete, and a run that fails is retried.
# Slow (10 to 20 s a run, 16 runs), so not part of test.sh.
#   tools/ardour/check-export.sh BUNDLE TAVORIN_HOST [WORK_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bundle=$(realpath "$1")
host=$(realpath "$2")
work=${3:-$(mktemp -d)}
mkdir -p "$work"
work=$(realpath "$work")
tries=5
tolerance=0.1

command -v ardour7-lua > /dev/null || { echo "ardour7-lua not found: apt-get install ardour"; exit 2; }

# A home of its own: Ardour's plug-in cache and export preset, and the plug-in's user folders.
home="$work/home"
rm -rf "$home"
mkdir -p "$home/.vst3" "$home/.config/ardour7/export"
# A copy, so that a build that replaces the bundle during the check changes nothing in it: Ardour
# would no longer find the plug-in its scan recorded.
cp -rL "$bundle" "$home/.vst3/Tavorin.vst3"
bundle="$home/.vst3/Tavorin.vst3"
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

# ardour LABEL STEP EXPORT [VAR=VALUE...]: one run of session.lua, exporting EXPORT ("main",
# "track1" ...). A new session starts from scratch on every try. The export lands in $work/LABEL.wav.
ardour() {
    local label=$1 step=$2 name=$3
    shift 3
    for try in $(seq 1 $tries); do
        if [ "$step" != reopen ]; then
            rm -rf "$work/session"
            forget_plugin_folders
        fi
        rm -rf "$work/session/export-out" "$work/$label.wav"
        env ARD_DIR="$work/session" ARD_STEP="$step" ARD_EXPORT="$name" "$@" \
            timeout 600 ardour7-lua "$here/session.lua" > "$work/$label.log" 2>&1 || true
        # A crash after the export leaves a complete file: the export is what counts.
        if grep -q "^exported $name\$" "$work/$label.log" \
            && mv "$work/session/export-out/$name"/*.wav "$work/$label.wav" 2> /dev/null \
            && [ "$(python3 "$here/compare.py" "$work/$label.wav" "$work/demo.wav" | cut -d' ' -f6)" = "$frames" ]; then
            grep "route outputs" "$work/$label.log" | sed "s/^/  $label: /"
            return 0
        fi
        echo "  $label: Ardour run $try of $tries failed (log: $work/$label.log)"
    done
    return 1
}

failed=0
# expect LABEL FILE REFERENCE [info]: "Output" within the tolerance (RMS), nothing at full scale,
# and for a track the same audio as the reference. With "info" the figures are shown, not judged.
expect() {
    local label=$1 file=$2 reference=$3 info=${4:-}
    if [ ! -s "$file" ]; then
        echo "$label: no export"
        [ -n "$info" ] || failed=1
        return
    fi
    read -r level ref_level peak over residual _ < <(python3 "$here/compare.py" "$file" "$reference")
    local verdict
    verdict=$(awk -v l="$level" -v r="$ref_level" -v o="$over" -v t=$tolerance -v d="$residual" -v track="$label" \
        'BEGIN { x = l - r; if (x < 0) x = -x; same = (track !~ /^Track/) || d <= -60;
                 print (x <= t && o == 0 && same) ? "ok" : "FAILED" }')
    [ -z "$info" ] || verdict="shown, not judged ($verdict)"
    printf '%-36s %7.2f dB RMS (reference %7.2f), difference %6.1f dB, peak %6.2f dBFS, %d at full scale: %s\n' \
        "$label" "$level" "$ref_level" "$residual" "$peak" "$over" "$verdict"
    [ "$verdict" = ok ] || [ -n "$info" ] || failed=1
}

echo "Reference: tavorin-host --demo at 48 kHz"
HOME="$work/host-home" XDG_CONFIG_HOME="$work/host-home/.config" \
    "$host" "$bundle" --rate 48000 --demo "$work/demo.wav" --tracks-out "$work/demo-track" > "$work/host.log"
frames=$(python3 "$here/compare.py" "$work/demo.wav" "$work/demo.wav" | cut -d' ' -f6)

echo "Ardour: a fresh Tavorin on a MIDI track"
ardour fresh-strict fresh main ARD_STRICT=1 || true
expect "fresh instance (strict I/O)" "$work/fresh-strict.wav" "$work/demo.wav"
ardour fresh-flexible fresh main ARD_STRICT=0 || true
expect "fresh instance (flexible I/O)" "$work/fresh-flexible.wav" "$work/demo.wav" info

echo "Ardour: the README's recipe for track outputs, then the saved session reopened"
for name in main track1 track2 track3 track4 track5 track6; do
    if [ $name = main ]; then label="Output on the master" reference="$work/demo.wav"
    else label="Track ${name#track} on its bus" reference="$work/demo-track${name#track}.wav"; fi
    ardour "recipe-$name" create $name || true
    expect "$label" "$work/recipe-$name.wav" "$reference"
    ardour "reopened-$name" reopen $name || true
    expect "... after the session reopened" "$work/reopened-$name.wav" "$reference"
done

exit $failed
