// Drum kits: kick, snare, hats and claps in a handful of grooves.
#include "tools/factory-samples/Catalogue.h"
#include "tools/factory-samples/DrumVoices.h"
#include "tools/factory-samples/Effects.h"
#include "tools/factory-samples/Music.h"

namespace FactorySamples
{
namespace
{
    // The hat values are decay time constants in seconds. Drums::hat renders seven of them, so an
    // open hat of 0.22 lasts 1.54 s.
    struct Kit
    {
        Drums::KickTone kick;
        double snareTune = 190.0, closedHat = 0.04, openHat = 0.22;
    };

    // Voices left unset keep a single rest and stay silent. The patterns are bare pointers that
    // outlive addDrumLoops only because they point to string literals; a temporary string would
    // dangle by the time the loop is rendered.
    struct Groove
    {
        const char* kick = ".";
        const char* snare = ".";
        const char* clap = ".";
        const char* closedHat = ".";
        const char* openHat = ".";
        float swing = 0.0f;
        float drive = 1.0f;
    };

    // The voices share one generator, so the order of these calls is part of the sound: an extra
    // snare hit changes the noise of the claps and hats after it. The kick uses no noise and is
    // given no swing, so it anchors the groove.
    void playGroove (LoopBuffer& loop, const Groove& groove, const Kit& kit, std::uint64_t seed)
    {
        Random random (seed);
        playSteps (
            loop, groove.kick, [&] (float v) { return Drums::kick (v, kit.kick); }, 1.0f);
        playSteps (
            loop, groove.snare, [&] (float v) { return Drums::snare (v, random, kit.snareTune); }, 0.7f, 0.05f,
            groove.swing);
        playSteps (
            loop, groove.clap, [&] (float v) { return Drums::clap (v, random); }, 0.55f, -0.1f, groove.swing);
        playSteps (
            loop, groove.closedHat, [&] (float v) { return Drums::hat (v, random, kit.closedHat); }, 0.35f, 0.3f,
            groove.swing);
        playSteps (
            loop, groove.openHat, [&] (float v) { return Drums::hat (v, random, kit.openHat); }, 0.3f, -0.3f,
            groove.swing);
        // Saturation comes last so that it acts on the mixed kit rather than on single voices. A
        // drive of 1 or less skips it.
        if (groove.drive > 1.0f)
            loop.processPeriodic (Saturation{ groove.drive }, 0);
    }

    FactoryLoop drumLoop (juce::String name, double bpm, int bars, Groove groove, Kit kit, std::uint64_t seed)
    {
        // Captures by value, since the grooves and kits are locals of addDrumLoops and are gone
        // when the loop is rendered. The generator is created inside playGroove, so rendering
        // twice gives the same result.
        return { "Drums", std::move (name), bpm, bars,
                 [=] (LoopBuffer& loop) { playGroove (loop, groove, kit, seed); } };
    }
} // namespace

void addDrumLoops (std::vector<FactoryLoop>& loops)
{
    const Kit punchy;
    // Kits are filled by position: the kick's start and end pitch, sweep, decay and drive, then
    // snare tuning, closed hat and open hat.
    const Kit deep{ { 120.0, 42.0, 0.05, 0.45, 1.3 }, 170.0, 0.03, 0.3 };
    const Kit tight{ { 190.0, 55.0, 0.025, 0.22, 2.0 }, 220.0, 0.025, 0.16 };

    // One 16th per character: 'X' accent, 'x' normal, 'o' ghost, '.' rest.
    // clang-format off
    Groove breakbeat1;
    breakbeat1.kick      = "X.........x..o..X.x.......x.....";
    breakbeat1.snare     = "....X..o.o..X..o....X..o.o..X.ox";
    breakbeat1.closedHat = "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.";
    breakbeat1.openHat   = "..............x...............x.";
    breakbeat1.swing = 0.12f;
    breakbeat1.drive = 1.4f;
    loops.push_back (drumLoop ("Breakbeat 01", defaultTempo, 2, breakbeat1, punchy, 11));

    Groove breakbeat2;
    // One bar takes 16 characters and two bars take 32; keep the strings in step with the bar
    // count passed to drumLoop.
    breakbeat2.kick      = "X..x..X...X.....";
    breakbeat2.snare     = "....X..o.o.oX..o";
    breakbeat2.closedHat = "xoxoxoxoxoxoxoxo";
    breakbeat2.openHat   = "......x.........";
    breakbeat2.swing = 0.18f;
    breakbeat2.drive = 1.8f;
    loops.push_back (drumLoop ("Breakbeat 02", defaultTempo, 1, breakbeat2, tight, 12));

    Groove fourOnTheFloor;
    fourOnTheFloor.kick      = "X...X...X...X...";
    fourOnTheFloor.clap      = "....X.......X...";
    fourOnTheFloor.closedHat = "x.o.x.o.x.o.x.o.";
    fourOnTheFloor.openHat   = "..x...x...x...x.";
    fourOnTheFloor.drive = 1.2f;
    loops.push_back (drumLoop ("Four On The Floor 01", defaultTempo, 1, fourOnTheFloor, punchy, 13));

    Groove halfTime;
    halfTime.kick      = "X.......x.X.....X......x..x.....";
    // The accents fall on steps 8 and 24, one per bar, where the first breakbeat has two per bar.
    // That halves the felt tempo without changing the bpm.
    halfTime.snare     = "........X...............X.....o.";
    halfTime.closedHat = "x.xox.xox.xox.xox.xox.xox.xox.xo";
    halfTime.openHat   = "..............x.................";
    halfTime.swing = 0.1f;
    halfTime.drive = 1.3f;
    loops.push_back (drumLoop ("Half Time 01", defaultTempo, 2, halfTime, deep, 14));

    Groove dustySwing;
    dustySwing.kick      = "X.....x...X.....X.x.......x..x..";
    dustySwing.snare     = "....X.......X.o.....X..o....X...";
    // The claps double the four accented snares.
    dustySwing.clap      = "....x.......x.......x.......x...";
    dustySwing.closedHat = "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.xx";
    dustySwing.swing = 0.3f;
    dustySwing.drive = 2.2f;
    // Being off the default tempo, this loop's path becomes "Drums/Dusty Swing 01 - 90bpm.wav".
    loops.push_back (drumLoop ("Dusty Swing 01", 90.0, 2, dustySwing, deep, 15));
    // clang-format on
}
} // namespace FactorySamples
