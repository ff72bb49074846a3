-- Drives Ardour's headless Lua session tool (ardour7-lua) for check-export.sh. Settings come from
-- the environment, so that one script serves every step:
--   ARD_STEP    "create": a new 48 kHz, 110 bpm session with Tavorin on a MIDI track;
--               "reopen": the saved session as it was stored.
--   ARD_DIR     the session folder; the export lands in ARD_DIR/export-out.
--   ARD_STRICT  "1" for strict I/O on the new track, as Ardour's track dialog offers it.
--   ARD_OUTS    when set on "create", the plug-in's output count chosen in its pin configuration.
--   ARD_PAIR    when set, only route outputs ARD_PAIR and ARD_PAIR + 1 (1-based) reach the master,
--               with the panner bypassed: one bus of the plug-in, heard alone.
local dir = assert(os.getenv("ARD_DIR"), "ARD_DIR")
local step = os.getenv("ARD_STEP") or "create"

AudioEngine:set_backend("None (Dummy)", "", "")

local s
if step == "create" then
  s = create_session(dir, "tavorin", 48000)
  assert(s, "cannot create the session")
  local tm = Temporal.TempoMap.write_copy()
  tm:set_tempo(Temporal.Tempo(110, 110, 4), Temporal.timepos_t(0))
  Temporal.TempoMap.update(tm)

  local info = ARDOUR.LuaAPI.new_plugin_info("Tavorin", ARDOUR.PluginType.VST3)
  assert(not info:isnil(), "Tavorin is not among Ardour's VST3 plug-ins")
  local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
  local stereo = ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2)
  local tracks = s:new_midi_track(midi, stereo, os.getenv("ARD_STRICT") == "1", info, nil, nil, 1, "Tavorin",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local route = tracks:front()
  local outs = tonumber(os.getenv("ARD_OUTS") or "")
  if outs then
    local insert = route:nth_plugin(0)
    assert(route:customize_plugin_insert(insert, 1, ARDOUR.ChanCount(ARDOUR.DataType("audio"), outs), midi),
      "the pin configuration was refused")
  end
else
  s = load_session(dir, "tavorin")
  assert(s, "cannot open the session")
end

local route = s:route_by_name("Tavorin")
assert(not route:isnil(), "no Tavorin track")
local insert = route:nth_plugin(0):to_insert()
print(string.format("route outputs %d, plug-in outputs %d of %d", route:n_outputs():n_audio(),
  insert:output_streams():n_audio(), insert:natural_output_streams():n_audio()))

local pair = tonumber(os.getenv("ARD_PAIR") or "")
if pair then
  route:panner_shell():set_bypassed(true)
  local master = s:master_out():input()
  local out = route:output()
  out:disconnect_all(nil)
  assert(out:connect(out:audio(pair - 1), master:audio(0):name(), nil) == 0, "cannot connect")
  assert(out:connect(out:audio(pair), master:audio(1):name(), nil) == 0, "cannot connect")
end

-- The plug-in loads the first preset's samples in the background.
ARDOUR.LuaAPI.usleep(3000000)

local export = s:simple_export()
export:set_range(0, math.floor(8 * 4 * 60 / 110 * 48000 + 0.5)) -- eight bars
assert(export:set_preset("6d1f3c52-7a0e-4c1b-9a3e-5b2f1e0c7a11"), "no float WAV export preset")
export:set_folder(dir .. "/export-out")
assert(export:run_export(), "the export failed")
print("exported")

s:save_state("", false, false, false, false, false)
close_session()
