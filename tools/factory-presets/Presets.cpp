// The factory preset collection. Every loop is in A minor at 110 bpm (one drum loop at 90), so a
// preset transposes its melodic tracks together and the engine stretches them to the host tempo.
#include "tools/factory-presets/Recipe.h"

namespace FactoryPresets
{
namespace
{
    // Patterns: 16 steps, 'x' plays.
    constexpr const char* full = "xxxxxxxxxxxxxxxx";
    // A pattern needs all 16 characters, as buildDocument reads indexes 0 to 15 without looking at
    // the length; any character but a small x is a rest. This one rests on the first four steps
    // only and plays the other twelve.
    constexpr const char* firstHalfOut = "....xxxxxxxxxxxx";
    constexpr const char* dropOut = "xxxxxxxxxxxxxx..";
    // Rests on steps 4, 8 and 12 counted from 1; step 16 plays, so the last four run through.
    constexpr const char* breathing = "xxx.xxx.xxx.xxxx";
    // Each group of four plays its last two steps, the final group its last three: nine steps in
    // all.
    constexpr const char* answer = "..xx..xx..xx.xxx";
    constexpr const char* secondHalf = "........xxxxxxxx";
    constexpr const char* edges = "xxxx........xxxx";
    // Plays the odd indexes counted from 0, so step 0 is silent and eight steps sound.
    constexpr const char* offbeats = ".x.x.x.x.x.x.x.x";
    constexpr const char* pairs = "xx..xx..xx..xxxx";
    // Runs of six, four and two steps with two rests between them: 6 + 2 + 4 + 2 + 2 = 16.
    constexpr const char* longShort = "xxxxxx..xxxx..xx";
    // Plays indexes 0, 4, 8 and 12, then 14 and 15 as a pickup at the end.
    constexpr const char* sparse = "x...x...x...x.xx";
    constexpr const char* build = "..xxxxxxxxxxxxxx";
    constexpr const char* halves = "xxxxxxxx....xxxx";

    // The order of the six tracks is their role: buildDocument hands the array index to
    // editSlices, so the first two are edited as rhythm and the last as texture, and swapping rows
    // changes which edits they get. Each row gives loop, steps, volume and, where wanted, pan and
    // pitch. The loop names a file in the factory samples without its .wav; if it does not load,
    // the tool stops.
    PresetRecipe preset (const char* name, int tempo, std::array<const char*, 3> tags,
                         std::array<TrackRecipe, 6> tracks, juce::uint32 seed)
    {
        // The four values fill the leading members and the others take the defaults of
        // PresetRecipe. The seed is set by name afterwards, so its place in the struct does not
        // matter.
        PresetRecipe p{ name, tempo, tags, tracks };
        p.seed = seed;
        return p;
    }
} // namespace

// Builds the list afresh on each call; the tool writes one file per entry. File names must differ
// from each other, no preset may be called KVGlobal::initPresetName, and each tag must be found in
// KVLook::presetTags past its first entry, or the tool stops with an error. After a full run it
// deletes output files it did not write, so renaming or dropping an entry here also removes its
// old file.
std::vector<PresetRecipe> allPresets()
{
    std::vector<PresetRecipe> all;
    // Takes the recipe by value, so adjust works on a private copy; auto&& accepts both a lambda
    // written in place and the named keep.
    const auto add = [&all] (PresetRecipe p, auto&& adjust)
    {
        // Must come before push_back, which copies p: a change made afterwards would not reach the
        // list.
        adjust (p);
        all.push_back (p);
    };
    // For presets that stay with the defaults; add always calls its second argument, so something
    // callable has to be passed.
    const auto keep = [] (PresetRecipe&) {};

    // The seed is given by hand, not taken from the position, so seed 2 can stand before seed 1
    // and moving an entry does not change its slice edits. With rearrange at 0.3, three of every
    // four rhythm slices each have a 30% chance of a new target; the first of each four keeps its
    // own.
    add (preset ("Future Beat 02", 110, { "Future", "Electronica", "Breakbeat" },
                 { { { "Drums/Breakbeat 01", full, 88 },
                     { "Percussion/Shaker Groove 01", firstHalfOut, 84, -25 },
                     { "Bass/Sub Pulse 01", breathing, 86 },
                     { "Chords/Warm Pad Chords 01", full, 84, 10 },
                     { "Leads/Square Arp 01", answer, 82, -15 },
                     { "Textures/Glass Shimmer 01", edges, 80, 30 } } },
                 2),
         [] (PresetRecipe& p) { p.rearrange = 0.3f; });

    // Track t draws from a generator seeded with seed * 101 + t, here 101 to 106. Seed 2 starts at
    // 202, so different seeds never give two tracks the same starting value.
    add (preset ("Future Beat 01", 110, { "Future", "Breaks", "Electronica" },
                 { { { "Drums/Breakbeat 02", full, 88 },
                     { "Percussion/Metal Ticks 01", offbeats, 82, 30 },
                     { "Bass/Slide Bass 01", longShort, 84 },
                     { "Chords/Pluck Chords 01", pairs, 84, -10 },
                     { "Leads/Bell Melody 01", secondHalf, 80, 15 },
                     { "Textures/Night Air 01", full, 78 } } },
                 1),
         keep);

    // smooth goes straight into the Sequencer element and takes no random draw, so changing it
    // leaves the slice edits as they are.
    add (preset ("Night Drive", 110, { "Electro", "Downtempo", "Electronica" },
                 { { { "Drums/Half Time 01", full, 86 },
                     { "Percussion/Rim And Clap 01", breathing, 80, 20 },
                     { "Bass/Wide Drone Bass 01", full, 80 },
                     { "Chords/Offbeat Stabs 01", offbeats, 82, -20 },
                     { "Leads/Saw Lead 01", halves, 78, 10 },
                     { "Textures/Tape Swells 01", edges, 76 } } },
                 3),
         [] (PresetRecipe& p) { p.smooth = 35; });

    // density is drawn for every rhythm slice, including the first of each four that rearrange
    // skips. A hit sets it to 1 or 2, so 0.15 touches about one slice in seven.
    add (preset ("Acid Steps", 124, { "Techno", "Dance", "Minimal" },
                 { { { "Drums/Four On The Floor 01", full, 90 },
                     { "Percussion/Metal Ticks 01", full, 78, -30 },
                     { "Bass/Acid Line 01", full, 82 },
                     { "Chords/Offbeat Stabs 01", offbeats, 80, 20 },
                     { "Leads/Square Arp 01", secondHalf, 74, -20 },
                     { "Textures/Dust And Hiss 01", full, 72 } } },
                 4),
         [] (PresetRecipe& p) { p.rearrange = 0.15f, p.density = 0.15f; });

    // The one drum loop at 90 bpm carries its tempo in its file name, so the suffix has to be
    // spelled out for the file to be found.
    add (preset ("Dusty Tape Swing", 90, { "Hip Hop", "Lo-Fi", "Jazz" },
                 { { { "Drums/Dusty Swing 01 - 90bpm", full, 88 },
                     { "Percussion/Hand Drums 01", answer, 80, 25 },
                     { "Bass/Plucked Bass 01", full, 84 },
                     { "Chords/Organ Chords 01", full, 80, -15 },
                     { "Leads/Bell Melody 01", secondHalf, 76, 20 },
                     { "Textures/Dust And Hiss 01", full, 78 } } },
                 5),
         [] (PresetRecipe& p) { p.rearrange = 0.1f, p.density = 0.05f, p.masterVolume = 84; });

    // The fifth value in the lead row moves that track down 12 semitones; a whole octave keeps it
    // in key with the tracks that are not transposed.
    add (preset ("Half Step Pressure", 140, { "Dubstep", "Bass", "Trap" },
                 { { { "Drums/Half Time 01", full, 90 },
                     { "Percussion/Rim And Clap 01", pairs, 78 },
                     { "Bass/Wide Drone Bass 01", longShort, 84 },
                     { "Chords/Warm Pad Chords 01", edges, 74 },
                     { "Leads/Saw Lead 01", answer, 76, 15, -12 },
                     { "Textures/Drone Pad 01", full, 72, -20 } } },
                 6),
         [] (PresetRecipe& p) { p.density = 0.25f, p.smooth = 10; });

    // reverse counts double for the texture track: 0.15 turns each of its slices round with a
    // chance of 0.3, while on the other tracks only the last slice of each four is tried, at 0.15.
    add (preset ("Glass Garden", 100, { "Ambient", "Chill Out", "New Age" },
                 { { { "Drums/Half Time 01", firstHalfOut, 78 },
                     { "Percussion/Shaker Groove 01", full, 78, 30 },
                     { "Bass/Sub Pulse 01", full, 80 },
                     { "Chords/Warm Pad Chords 01", full, 86 },
                     { "Leads/Bell Melody 01", full, 82, -20, 12 },
                     { "Textures/Glass Shimmer 01", full, 84, 20 } } },
                 7),
         [] (PresetRecipe& p) { p.rearrange = 0.05f, p.reverse = 0.15f, p.smooth = 60; });

    add (preset ("Warehouse Organ", 124, { "House", "Dance", "Garage" },
                 { { { "Drums/Four On The Floor 01", full, 90 },
                     { "Percussion/Shaker Groove 01", full, 80, -20 },
                     { "Bass/Plucked Bass 01", breathing, 84 },
                     { "Chords/Organ Chords 01", offbeats, 86 },
                     { "Leads/Breathy Lead 01", secondHalf, 74, 20 },
                     { "Textures/Tape Swells 01", edges, 72 } } },
                 8),
         keep);

    // melodic works on pairs: at an even slice, say 4, a hit draws an even source, say 10, and
    // slices 4 and 5 then play 10 and 11 at one shared pitch, so a short phrase stays whole. The
    // bass is moved the same way but keeps pitch 0.
    add (preset ("Broken Mirrors", 110, { "Broken Beat", "IDM", "Glitch" },
                 { { { "Drums/Breakbeat 01", full, 88 },
                     { "Percussion/Tom Roll 01", sparse, 80, -25 },
                     { "Bass/Acid Line 01", pairs, 80 },
                     { "Chords/Pluck Chords 01", answer, 82, 20 },
                     { "Leads/Square Arp 01", full, 74, -10 },
                     { "Textures/Glass Shimmer 01", secondHalf, 76 } } },
                 9),
         [] (PresetRecipe& p) { p.rearrange = 0.6f, p.reverse = 0.15f, p.density = 0.25f, p.melodic = 0.3f; });

    // A rearranged slice keeps its parity. With 16 slices, slice 5 drawing 3 gets the target 3 * 2
    // + 5 % 2 = 7, so odd slices play odd ones and even slices even ones.
    add (preset ("Tribal Lights", 116, { "Tribal", "Afro", "World" },
                 { { { "Drums/Breakbeat 02", full, 84 },
                     { "Percussion/Hand Drums 01", full, 90, 20 },
                     { "Bass/Sub Pulse 01", longShort, 82 },
                     { "Chords/Pluck Chords 01", secondHalf, 78, -20 },
                     { "Leads/Breathy Lead 01", answer, 74, 15 },
                     { "Textures/Night Air 01", full, 74 } } },
                 10),
         [] (PresetRecipe& p) { p.rearrange = 0.25f; });

    // Doubled for the texture, 0.3 becomes 0.6 per slice; from 0.5 up, all of the texture's slices
    // would be reversed.
    add (preset ("Deep Drone", 80, { "Drone", "Experimental", "Ambient" },
                 { { { "Drums/Half Time 01", secondHalf, 76 },
                     { "Percussion/Metal Ticks 01", sparse, 76 },
                     { "Bass/Wide Drone Bass 01", full, 80 },
                     { "Chords/Warm Pad Chords 01", full, 82, -10, -12 },
                     { "Leads/Breathy Lead 01", edges, 74, 25 },
                     { "Textures/Drone Pad 01", full, 88 } } },
                 11),
         [] (PresetRecipe& p) { p.reverse = 0.3f, p.smooth = 80; });

    add (preset ("Rim Shot Soul", 95, { "Soul", "R&B", "Hip Hop" },
                 { { { "Drums/Dusty Swing 01 - 90bpm", full, 86 },
                     { "Percussion/Rim And Clap 01", full, 80, -15 },
                     { "Bass/Slide Bass 01", full, 82 },
                     { "Chords/Organ Chords 01", halves, 80, 15 },
                     { "Leads/Breathy Lead 01", secondHalf, 74, -15 },
                     { "Textures/Tape Swells 01", full, 70 } } },
                 12),
         [] (PresetRecipe& p) { p.masterVolume = 84; });

    // rearrange and density are read only for the two rhythm tracks, so even these high chances
    // leave the bass, chords, lead and texture alone.
    add (preset ("Jungle Bells", 164, { "Jungle", "Drum & Bass", "Breaks" },
                 { { { "Drums/Breakbeat 01", full, 86 },
                     { "Percussion/Shaker Groove 01", full, 76, 25 },
                     { "Bass/Sub Pulse 01", halves, 84 },
                     { "Chords/Warm Pad Chords 01", full, 76 },
                     { "Leads/Bell Melody 01", answer, 74, -20 },
                     { "Textures/Night Air 01", edges, 72 } } },
                 13),
         [] (PresetRecipe& p) { p.rearrange = 0.45f, p.density = 0.2f; });

    add (preset ("Offbeat Skank", 104, { "Reggae", "Dub", "Ska" },
                 { { { "Drums/Half Time 01", full, 86 },
                     { "Percussion/Rim And Clap 01", full, 86 },
                     { "Bass/Plucked Bass 01", longShort, 86 },
                     { "Chords/Offbeat Stabs 01", full, 84, 20 },
                     { "Leads/Saw Lead 01", sparse, 70, -25 },
                     { "Textures/Tape Swells 01", secondHalf, 74 } } },
                 14),
         [] (PresetRecipe& p) { p.reverse = 0.1f, p.smooth = 30; });

    // quantization is written to the Playhead element and is not read by editSlices, so it changes
    // no slice and no random draw.
    add (preset ("Minimal Ticks", 122, { "Minimal", "Techno", "Electronica" },
                 { { { "Drums/Four On The Floor 01", full, 88 },
                     { "Percussion/Metal Ticks 01", full, 84, 20 },
                     { "Bass/Sub Pulse 01", offbeats, 82 },
                     { "Chords/Pluck Chords 01", sparse, 76, -20 },
                     { "Leads/Square Arp 01", secondHalf, 70 },
                     { "Textures/Dust And Hiss 01", full, 74 } } },
                 15),
         [] (PresetRecipe& p) { p.quantization = 4, p.density = 0.2f; });

    add (preset ("Trip Swells", 90, { "Trip Hop", "Downtempo", "Soundtrack" },
                 { { { "Drums/Dusty Swing 01 - 90bpm", full, 86 },
                     { "Percussion/Tom Roll 01", edges, 78 },
                     { "Bass/Wide Drone Bass 01", breathing, 80 },
                     { "Chords/Warm Pad Chords 01", full, 78 },
                     { "Leads/Saw Lead 01", secondHalf, 72, 20, -12 },
                     { "Textures/Tape Swells 01", full, 82 } } },
                 16),
         [] (PresetRecipe& p) { p.reverse = 0.15f, p.smooth = 50; });

    // melodic reaches the bass, chords and lead only; the chords and lead also get a pitch from
    // inKey, one of six intervals.
    add (preset ("Arp Machine", 118, { "Electro", "Progressive", "Trance" },
                 { { { "Drums/Four On The Floor 01", full, 86 },
                     { "Percussion/Shaker Groove 01", build, 78 },
                     { "Bass/Acid Line 01", full, 80 },
                     { "Chords/Warm Pad Chords 01", secondHalf, 76 },
                     { "Leads/Square Arp 01", full, 82, -15 },
                     { "Textures/Glass Shimmer 01", edges, 74, 20 } } },
                 17),
         [] (PresetRecipe& p) { p.melodic = 0.25f; });

    add (preset ("Lo-Fi Study", 85, { "Lo-Fi", "Chill Out", "Hip Hop" },
                 { { { "Drums/Dusty Swing 01 - 90bpm", full, 84 },
                     { "Percussion/Shaker Groove 01", breathing, 74, 20 },
                     { "Bass/Plucked Bass 01", full, 82 },
                     { "Chords/Pluck Chords 01", full, 82, -10 },
                     { "Leads/Bell Melody 01", halves, 72, 15 },
                     { "Textures/Dust And Hiss 01", full, 82 } } },
                 18),
         [] (PresetRecipe& p) { p.rearrange = 0.15f, p.smooth = 40; });

    add (preset ("Breathing Space", 100, { "Ambient", "New Age", "Downtempo" },
                 { { { "Drums/Half Time 01", halves, 76 },
                     { "Percussion/Hand Drums 01", secondHalf, 76 },
                     { "Bass/Sub Pulse 01", full, 78 },
                     { "Chords/Organ Chords 01", full, 76, 10, -12 },
                     { "Leads/Breathy Lead 01", full, 78, -10 },
                     { "Textures/Night Air 01", full, 86 } } },
                 19),
         [] (PresetRecipe& p) { p.reverse = 0.2f, p.smooth = 70; });

    add (preset ("Saw Anthem", 128, { "EDM", "Dance", "Trance" },
                 { { { "Drums/Four On The Floor 01", full, 88 },
                     { "Percussion/Rim And Clap 01", firstHalfOut, 78 },
                     { "Bass/Slide Bass 01", full, 80 },
                     { "Chords/Offbeat Stabs 01", offbeats, 80 },
                     { "Leads/Saw Lead 01", full, 76 },
                     { "Textures/Tape Swells 01", edges, 72 } } },
                 20),
         [] (PresetRecipe& p) { p.masterVolume = 86; });

    // The 92 is the volume of the whole percussion track. editSlices sets the volume of each
    // rhythm slice separately: 100 on the first of every four, 80 to 95 on the others.
    add (preset ("Hand Drum Circle", 110, { "World", "Tribal", "Latin" },
                 { { { "Drums/Breakbeat 02", breathing, 80 },
                     { "Percussion/Hand Drums 01", full, 92 },
                     { "Bass/Plucked Bass 01", pairs, 80 },
                     { "Chords/Pluck Chords 01", full, 76, 20 },
                     { "Leads/Bell Melody 01", secondHalf, 72, -20 },
                     { "Textures/Night Air 01", full, 74 } } },
                 21),
         [] (PresetRecipe& p) { p.rearrange = 0.35f, p.density = 0.15f; });

    // A rearrange hit takes one more draw from the track's generator, so changing this chance also
    // re-deals the density and volume of the slices after it, though not those of other tracks.
    add (preset ("Garage Shuffle", 130, { "Garage", "Grime", "Urban" },
                 { { { "Drums/Breakbeat 02", full, 86 },
                     { "Percussion/Shaker Groove 01", full, 80 },
                     { "Bass/Wide Drone Bass 01", longShort, 82 },
                     { "Chords/Organ Chords 01", sparse, 76, 20 },
                     { "Leads/Square Arp 01", answer, 72, -20 },
                     { "Textures/Dust And Hiss 01", full, 70 } } },
                 22),
         [] (PresetRecipe& p) { p.rearrange = 0.4f, p.density = 0.2f, p.masterVolume = 84; });

    // The two chances never meet on one track: rearrange belongs to the rhythm branch of
    // editSlices, melodic to the branch for pitched tracks.
    add (preset ("Funk Plucks", 105, { "Funk", "Disco", "Soul" },
                 { { { "Drums/Breakbeat 01", full, 86 },
                     { "Percussion/Rim And Clap 01", full, 78 },
                     { "Bass/Slide Bass 01", full, 84 },
                     { "Chords/Offbeat Stabs 01", full, 80, -20 },
                     { "Leads/Breathy Lead 01", secondHalf, 72, 20 },
                     { "Textures/Glass Shimmer 01", sparse, 70 } } },
                 23),
         [] (PresetRecipe& p) { p.rearrange = 0.2f, p.melodic = 0.2f, p.masterVolume = 84; });

    // The bass row spells out a pan of 0 only to reach the pitch after it, as the values are
    // matched by position.
    add (preset ("Industrial Fog", 110, { "Industrial", "Experimental", "Techno" },
                 { { { "Drums/Half Time 01", full, 88 },
                     { "Percussion/Metal Ticks 01", full, 82, -25 },
                     { "Bass/Acid Line 01", dropOut, 80, 0, -12 },
                     { "Chords/Warm Pad Chords 01", edges, 72 },
                     { "Leads/Saw Lead 01", sparse, 70, 25 },
                     { "Textures/Drone Pad 01", full, 84 } } },
                 24),
         [] (PresetRecipe& p) { p.reverse = 0.25f, p.density = 0.3f, p.rearrange = 0.35f, p.masterVolume = 84; });

    add (preset ("Bossa Night", 100, { "Bossa Nova", "Jazz", "Latin" },
                 { { { "Drums/Breakbeat 02", halves, 80 },
                     { "Percussion/Shaker Groove 01", full, 80, 25 },
                     { "Bass/Plucked Bass 01", full, 82 },
                     { "Chords/Organ Chords 01", full, 78, -15 },
                     { "Leads/Bell Melody 01", answer, 74, 15 },
                     { "Textures/Night Air 01", full, 72 } } },
                 25),
         [] (PresetRecipe& p) { p.smooth = 45; });

    // With 16 slices, a pitched track has eight even slices to try, so melodic at 0.35 moves about
    // three pairs, fewer where two draws pick the same source as the slice itself.
    add (preset ("Glitch Rain", 110, { "Glitch", "IDM", "Experimental" },
                 { { { "Drums/Breakbeat 01", full, 86 },
                     { "Percussion/Tom Roll 01", full, 76 },
                     { "Bass/Sub Pulse 01", pairs, 82 },
                     { "Chords/Pluck Chords 01", full, 78, 15 },
                     { "Leads/Square Arp 01", halves, 72, -15 },
                     { "Textures/Glass Shimmer 01", full, 76 } } },
                 26),
         [] (PresetRecipe& p)
         { p.quantization = 4, p.rearrange = 0.6f, p.reverse = 0.2f, p.density = 0.35f, p.melodic = 0.35f; });

    // The seeds run from 1 to 26, each used once. A new entry needs a free one: with a repeated
    // seed, track t would start from the same random sequence in both presets, and equal chances
    // would give equal edits.
    return all;
}
} // namespace FactoryPresets
