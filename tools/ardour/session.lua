-- Drives Ardour's headless Lua session tool (ardour7-lua) for check-export.sh. Settings come from
-- the environment, so that one script serves every step:
--   ARD_STEP    "create": a new 48 kHz, 110 bpm session with Tavorin on a MIDI track, routed as
--               the README's recipe for track outputs says, then saved;
--               "fresh": a new session with a fresh Tavorin alone, added with ARD_STRICT;
--               "reopen": the session "create" saved, as it was stored.
--   ARD_DIR     the session folder; the export lands in ARD_DIR/export-out/NAME.
--   ARD_STRICT  "1" for strict I/O on the new track, as Ardour's track dialog offers it ("fresh").
--   ARD_EXPORT  what "create" and "reopen" export: "main", the master as the recipe leaves it, or
--               "track1" ... "track6", that track's bus heard alone on the master.
-- One export a run: Ardour 7.3's session tool often crashes when a second export starts or when
-- an export object is freed, so check-export.sh starts a run for each.
local dir = assert(os.getenv("ARD_DIR"), "ARD_DIR")
local step = os.getenv("ARD_STEP") or "create"
local audio = ARDOUR.DataType("audio")
local tracks = 6

io.stdout:setvbuf("line") -- the tool may crash after an export (see check-export.sh): keep what it said
AudioEngine:set_backend("None (Dummy)", "", "")

-- connect(IO, I, PORT): output I (0-based) of IO to PORT.
local function connect(io, i, to)
  assert(io:connect(io:audio(i), to:name(), nil) == 0, "cannot connect " .. io:audio(i):name() .. " to " .. to:name())
end

local function bus(s, t)
  local r = s:route_by_name("Tavorin Track " .. t)
  assert(not r:isnil(), "no bus for Track " .. t)
  return r
end

-- The recipe's routing: "Output" (route outputs 1-2) alone on the master, the outputs of Track t
-- (route outputs 2t+1, 2t+2) into the bus "Tavorin Track t", whose own outputs stay unconnected.
local function route_as_recipe(s, route)
  local out, master = route:output(), s:master_out():input()
  out:disconnect_all(nil)
  master:disconnect_all(nil)
  connect(out, 0, master:audio(0))
  connect(out, 1, master:audio(1))
  for t = 1, tracks do
    local b = bus(s, t)
    b:input():disconnect_all(nil)
    b:output():disconnect_all(nil)
    connect(out, 2 * t, b:input():audio(0))
    connect(out, 2 * t + 1, b:input():audio(1))
  end
end

-- Fails unless the route, its plug-in's output map and its connections are the recipe's.
local function check_recipe(s, route)
  local insert = route:nth_plugin(0):to_insert()
  local map = insert:output_map(0)
  local mapped = 0
  for pin = 0, 2 * tracks + 1 do
    if map:get(audio, pin) == pin then mapped = mapped + 1 end
  end
  local out, master = route:output(), s:master_out():input()
  local wired = route:panner_shell():bypassed() and out:audio(0):connected_to(master:audio(0):name()) and out:audio(1):connected_to(master:audio(1):name())
  for t = 1, tracks do
    local b = bus(s, t)
    wired = wired and out:audio(2 * t):connected_to(b:input():audio(0):name())
      and out:audio(2 * t + 1):connected_to(b:input():audio(1):name())
      and not out:audio(2 * t):connected_to(master:audio(0):name())
      and not b:output():audio(0):connected_to(master:audio(0):name())
  end
  print(string.format("route outputs %d, plug-in outputs %d of %d, %d pins mapped 1:1, routing %s",
    route:n_outputs():n_audio(), insert:output_streams():n_audio(), insert:natural_output_streams():n_audio(),
    mapped, wired and "as the recipe, panner bypassed" or "NOT as the recipe"))
  assert(mapped == 2 * tracks + 2 and wired, "the session is not routed as the recipe says")
end

local function export(s, name)
  local e = s:simple_export()
  e:set_range(0, math.floor(8 * 4 * 60 / 110 * 48000 + 0.5)) -- eight bars
  assert(e:set_preset("6d1f3c52-7a0e-4c1b-9a3e-5b2f1e0c7a11"), "no float WAV export preset")
  e:set_folder(dir .. "/export-out/" .. name)
  assert(e:run_export(), "the export of " .. name .. " failed")
  print("exported " .. name)
end

local function new_session()
  local s = create_session(dir, "tavorin", 48000)
  assert(s, "cannot create the session")
  local tm = Temporal.TempoMap.write_copy()
  tm:set_tempo(Temporal.Tempo(110, 110, 4), Temporal.timepos_t(0))
  Temporal.TempoMap.update(tm)
  return s
end

local function add_tavorin(s, strict)
  local info = ARDOUR.LuaAPI.new_plugin_info("Tavorin", ARDOUR.PluginType.VST3)
  assert(not info:isnil(), "Tavorin is not among Ardour's VST3 plug-ins")
  local midi = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
  local stereo = ARDOUR.ChanCount(audio, 2)
  return s:new_midi_track(midi, stereo, strict, info, nil, nil, 1, "Tavorin", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
end

local s
if step == "fresh" then
  s = new_session()
  local route = add_tavorin(s, os.getenv("ARD_STRICT") == "1")
  local insert = route:nth_plugin(0):to_insert()
  print(string.format("route outputs %d, plug-in outputs %d of %d", route:n_outputs():n_audio(),
    insert:output_streams():n_audio(), insert:natural_output_streams():n_audio()))
  ARDOUR.LuaAPI.usleep(3000000) -- the plug-in loads the first preset's samples in the background
  export(s, "main")
  close_session()
  return
end

if step == "create" then
  -- This step makes every connection itself. Ardour's auto-connect runs on a thread of its own
  -- and would connect new outputs to the master behind it, at some later moment.
  ARDOUR.config():set_output_auto_connect(ARDOUR.AutoConnectOption.ManualConnect)
  s = new_session()
  local route = add_tavorin(s, true)
  local insert = route:nth_plugin(0):to_insert()
  -- Pin configuration: 14 outputs; strict I/O gives the route as many.
  assert(route:customize_plugin_insert(insert, 1, ARDOUR.ChanCount(audio, 2 * tracks + 2),
    ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)), "the pin configuration was refused")
  -- The output map: each plug-in pin to the route output of the same number, as the pin
  -- configuration's wiring shows it. Ardour maps the first two only.
  local map = ARDOUR.ChanMapping()
  for pin = 0, 2 * tracks + 1 do map:set(audio, pin, pin) end
  insert:set_output_map(0, map)
  for t = 1, tracks do
    s:new_audio_route(2, 2, nil, 1, "Tavorin Track " .. t, ARDOUR.PresentationInfo.Flag.AudioBus,
      ARDOUR.PresentationInfo.max_order)
  end
  -- With more than two outputs Ardour pans the route with VBAP, which spreads every plug-in
  -- output over all route outputs: the panner is bypassed, so that each output passes alone.
  route:panner_shell():set_bypassed(true)
  route_as_recipe(s, route)
  s:save_state("", false, false, false, false, false)
else
  s = load_session(dir, "tavorin")
  assert(s, "cannot open the session")
end

local route = s:route_by_name("Tavorin")
assert(not route:isnil(), "no Tavorin track")
check_recipe(s, route)

local name = os.getenv("ARD_EXPORT") or "main"
local t = tonumber(name:match("^track(%d)$") or "")
if t then
  -- The bus alone on the master, for this run only (the session is not saved again): the master
  -- then exports what the bus plays.
  local master = s:master_out():input()
  master:disconnect_all(nil)
  connect(bus(s, t):output(), 0, master:audio(0))
  connect(bus(s, t):output(), 1, master:audio(1))
end
ARDOUR.LuaAPI.usleep(3000000) -- the plug-in loads the first preset's samples in the background
export(s, name)
close_session()
