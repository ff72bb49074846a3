// Hand percussion and small metal: shakers, hand drums, rimshots, claps, cowbell, toms.
#include "tools/factory-samples/Catalogue.h"
#include "tools/factory-samples/DrumVoices.h"
#include "tools/factory-samples/Effects.h"
#include "tools/factory-samples/Music.h"

namespace FactorySamples
{
namespace
{
    // Builds five percussion loops by layering step strings, each with its own drum voice, gain,
    // pan and swing, and then running one reverb or delay over the whole mix. Where the voices
    // need noise, a single seeded generator is shared by the layers of a loop, so the order of the
    // playSteps calls and the number of hits in each affect the sound of later hits. The effect
    // must follow the last layer, or that layer would stay dry.
    void shakerGroove (LoopBuffer& loop)
    {
        Random random (21);
        playSteps (
            loop, "XxoxXxoxXxoxXxox", [&] (float v) { return Drums::shaker (v, random); }, 0.8f, 0.25f, 0.15f);
        playSteps (
            loop, "..x...x...x...xx", [&] (float v) { return Drums::shaker (v, random); }, 0.5f, -0.4f, 0.15f);
        loop.processPeriodic (Reverb (0.7f, 0.25f));
    }

    void congaPattern (LoopBuffer& loop)
    {
        Random random (22);
        // Three drums tuned to notes of the key: A, E and C.
        const auto low = [&] (float v) { return Drums::conga (v, random, midiToHz (45)); };
        const auto mid = [&] (float v) { return Drums::conga (v, random, midiToHz (52)); };
        const auto high = [&] (float v) { return Drums::conga (v, random, midiToHz (60)); };
        // These strings have 32 steps, which is two bars. The low drum opens both bars with an
        // accent, and the middle drum mostly plays between the others on odd steps, where the
        // swing delays it.
        playSteps (loop, "X.....x.....x...X.....x...x.x...", low, 0.8f, -0.3f, 0.1f);
        playSteps (loop, "...x.....x....x....x.....x......", mid, 0.7f, 0.1f, 0.1f);
        playSteps (loop, "......X.......X.o.....X.....o.X.", high, 0.6f, 0.4f, 0.1f);
        loop.processPeriodic (Reverb (0.72f, 0.2f));
    }

    void rimAndClap (LoopBuffer& loop)
    {
        Random random (23);
        playSteps (
            loop, "..x..x....x..x.o", [&] (float v) { return Drums::rimshot (v, random); }, 0.7f, 0.35f, 0.1f);
        // The accents on steps 4 and 12 fall on the second and fourth beats of the bar. Even steps
        // are never swung, so the claps hold the grid while the odd rimshot steps lag slightly.
        playSteps (
            loop, "....X.......X...", [&] (float v) { return Drums::clap (v, random); }, 0.8f, -0.1f);
        playSteps (
            loop, "x.x.x.x.x.x.x.x.", [&] (float v) { return Drums::shaker (v, random); }, 0.3f, -0.4f, 0.1f);
        loop.processPeriodic (Reverb (0.75f, 0.3f));
    }

    void metalTicks (LoopBuffer& loop)
    {
        Random random (24);
        // The cowbell takes nothing from the generator, so editing this pattern leaves the noise
        // of the hats unchanged.
        playSteps (
            loop, "X..x..x...x..x..X..x..x...X.x...", [] (float v) { return Drums::cowbell (v); }, 0.6f, 0.2f);
        playSteps (
            loop, "x.xxx.xxx.xxx.xxx.xxx.xxx.xxx.xx", [&] (float v) { return Drums::hat (v, random, 0.02); }, 0.45f,
            -0.35f);
        // A delay of three 16ths makes the repeats fall across the beat, and they alternate sides.
        loop.processPeriodic (PingPongDelay (loop.sampleAt (0.75), 0.35f, 0.3f));
    }

    void tomRoll (LoopBuffer& loop)
    {
        // The three pitches are worked out once. The tom voice takes no generator, so this loop
        // needs no seed.
        const double pitches[] = { midiToHz (40), midiToHz (45), midiToHz (52) };
        playSteps (
            loop, "X.....x.....x...X.x.x.x.........", [&] (float v) { return Drums::tom (v, pitches[0]); }, 0.8f,
            -0.35f);
        playSteps (
            loop, "...x.....x......................", [&] (float v) { return Drums::tom (v, pitches[1]); }, 0.7f, 0.0f);
        // The cluster from step 26 to 31 is a fill at the end of the second bar that leads back to
        // the start of the loop.
        playSteps (
            loop, "........x.....x...........xXxX.x", [&] (float v) { return Drums::tom (v, pitches[2]); }, 0.6f,
            0.35f);
        loop.processPeriodic (Reverb (0.7f, 0.2f));
    }
} // namespace

void addPercussionLoops (std::vector<FactoryLoop>& loops)
{
    // The fourth value follows the pattern length: 1 for recipes written in 16 steps and 2 for
    // those in 32.
    loops.push_back ({ "Percussion", "Shaker Groove 01", defaultTempo, 1, shakerGroove });
    loops.push_back ({ "Percussion", "Hand Drums 01", defaultTempo, 2, congaPattern });
    loops.push_back ({ "Percussion", "Rim And Clap 01", defaultTempo, 1, rimAndClap });
    loops.push_back ({ "Percussion", "Metal Ticks 01", defaultTempo, 2, metalTicks });
    loops.push_back ({ "Percussion", "Tom Roll 01", defaultTempo, 2, tomRoll });
}
} // namespace FactorySamples
