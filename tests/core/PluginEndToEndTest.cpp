// The built bundle through JUCE's VST3 hosting: state round trips, host sync, bypass, buses and
// damaged host blobs, measured on the rendered audio.
#include "shared/KVGlobal.h"
#include "tests/support/PluginLoads.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
juce::File bundle()
{
    return juce::File (TAVORIN_VST3_BUNDLE);
}

/** Drives one plug-in instance block by block and keeps every bus. */
class Session
{
public:
    explicit Session (double rate = 44100.0, int block = 512) : sampleRate (rate), blockSize (block)
    {
        juce::String error;
        plugin = KVPluginHost::load (bundle(), rate, block, error);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin == nullptr)
            return;
        head.rate = rate;
        plugin->setPlayHead (&head);
        plugin->prepareToPlay (rate, block);
    }

    ~Session()
    {
        if (plugin != nullptr)
        {
            plugin->releaseResources();
            plugin->setPlayHead (nullptr);
        }
    }

    void setState (const juce::XmlElement& state) { setBlob (KVDemoState::toBlob (state)); }

    void setBlob (const juce::MemoryBlock& blob, bool wait = true)
    {
        KVPluginHost::setOwnState (*plugin, blob);
        if (wait)
            waitForLoads();
    }

    juce::MemoryBlock getState() const { return KVPluginHost::getOwnState (*plugin); }

    /** Offline processing, as a host's export sets it: VST3 carries the mode in the processing setup. */
    void goOffline()
    {
        plugin->releaseResources();
        plugin->setNonRealtime (true);
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    /** Returns once the samples of the state handed over are in. */
    void waitForLoads() { KVTest::waitForPluginLoads (*plugin); }

    /** Renders `numSamples`; returns every bus, main first. */
    std::vector<juce::AudioBuffer<float>> render (int numSamples, const std::function<void (int)>& beforeBlock = {})
    {
        const auto channels = plugin->getTotalNumOutputChannels();
        std::vector<juce::AudioBuffer<float>> buses;
        for (int b = 0; b < plugin->getBusCount (false); ++b)
            buses.emplace_back (plugin->getChannelCountOfBus (false, b), numSamples);

        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < numSamples;)
        {
            const auto n = juce::jmin (blockSize, numSamples - done);
            if (beforeBlock)
                beforeBlock (done);
            midi.swapWith (nextMidi);
            block.setSize (channels, n, false, false, true);
            block.clear();
            plugin->processBlock (block, midi);
            midi.clear();

            for (int b = 0; b < (int)buses.size(); ++b)
                for (int c = 0; c < buses[(size_t)b].getNumChannels(); ++c)
                {
                    const auto index = plugin->getChannelIndexInProcessBlockBuffer (false, b, c);
                    buses[(size_t)b].copyFrom (c, done, block, index, 0, n);
                }

            head.advance (n);
            done += n;
        }

        return buses;
    }

    juce::AudioProcessorParameter* bypass() const
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (64) == "Bypass")
                return p;
        return nullptr;
    }

    double sampleRate;
    int blockSize;
    juce::MidiBuffer nextMidi; // host MIDI for the next block
    KVPluginHost::FixedPlayHead head;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

std::array<juce::File, 6> noSamples()
{
    return {};
}

std::unique_ptr<juce::XmlElement> onlyTrack (int track, const juce::File& sample)
{
    std::array<juce::File, 6> samples;
    samples[(size_t)track] = sample;
    KVDemoState::Pattern pattern{};
    for (auto& step : pattern)
        step[(size_t)track] = true;
    return KVDemoState::build (samples, pattern, 0);
}

float peak (const juce::AudioBuffer<float>& b, int start = 0, int length = -1)
{
    if (length < 0)
        length = b.getNumSamples() - start;
    float p = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        p = juce::jmax (p, b.getMagnitude (c, start, length));
    return p;
}

/** A one-bar loop of clicks on every quarter note at 120 bpm, 44.1 kHz. */
juce::File writeClickLoop (const juce::File& folder)
{
    const int rate = 44100, bar = rate * 2;
    juce::AudioBuffer<float> loop (1, bar);
    loop.clear();
    for (int beat = 0; beat < 4; ++beat)
        for (int i = 0; i < 64; ++i)
            loop.setSample (0, beat * bar / 4 + i, 0.9f * (1.0f - (float)i / 64.0f));
    const auto file = folder.getChildFile ("click.wav");
    EXPECT_TRUE (KVPluginHost::writeWav (loop, rate, file));
    return file;
}

/** Sample positions where the level first rises above `threshold` after a quiet stretch. */
std::vector<int> onsets (const juce::AudioBuffer<float>& b, float threshold, int quiet)
{
    std::vector<int> found;
    int lastLoud = -quiet;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        if (std::abs (b.getSample (0, i)) > threshold)
        {
            if (i - lastLoud >= quiet)
                found.push_back (i);
            lastLoud = i;
        }
    }
    return found;
}
} // namespace

TEST (PluginEndToEnd, StateRoundTripsThroughAFreshInstance)
{
    KVTest::ScopedTempHome home;
    const auto loops = KVDemoState::factoryLoops (bundle());
    for (const auto& f : loops)
        ASSERT_TRUE (f.existsAsFile());

    const auto state = KVDemoState::build (loops, KVDemoState::demoPattern(), 1234);

    Session a;
    ASSERT_NE (a.plugin, nullptr);
    a.setState (*state);
    const auto savedA = a.getState();

    Session b;
    ASSERT_NE (b.plugin, nullptr);
    b.setBlob (savedA);

    const auto xmlA = KVDemoState::fromBlob (savedA);
    const auto xmlB = KVDemoState::fromBlob (b.getState());
    ASSERT_NE (xmlA, nullptr);
    ASSERT_NE (xmlB, nullptr);
    EXPECT_EQ (xmlA->toString(), xmlB->toString());
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ (xmlA->getStringAttribute ("s" + juce::String (t)), loops[(size_t)t].getFullPathName());

    const auto seconds = (int)(a.sampleRate * 3);
    const auto outA = a.render (seconds);
    const auto outB = b.render (seconds);
    ASSERT_GT (peak (outA[0]), 0.01f) << "the state plays";

    for (size_t bus = 0; bus < outA.size(); ++bus)
        for (int c = 0; c < outA[bus].getNumChannels(); ++c)
            for (int i = 0; i < seconds; ++i)
                ASSERT_EQ (outA[bus].getSample (c, i), outB[bus].getSample (c, i)) << "bus " << bus << " sample " << i;
}

TEST (PluginEndToEnd, AnOfflineRenderRightAfterAStateLoadWaitsForItsSamples)
{
    // A headless export renders at once after the project's state arrives: the render must hold the
    // samples from its first block, as a render after the loads finished does.
    KVTest::ScopedTempHome home;
    const auto loops = KVDemoState::factoryLoops (bundle());
    const auto blob = KVDemoState::toBlob (*KVDemoState::build (loops, KVDemoState::demoPattern(), 77));

    Session settled;
    ASSERT_NE (settled.plugin, nullptr);
    settled.setBlob (blob);
    settled.goOffline();

    Session atOnce;
    ASSERT_NE (atOnce.plugin, nullptr);
    atOnce.goOffline();
    atOnce.setBlob (blob, false);

    const auto length = (int)(atOnce.sampleRate * 2);
    const auto outAtOnce = atOnce.render (length);
    const auto outSettled = settled.render (length);
    ASSERT_GT (peak (outSettled[0]), 0.01f) << "the state plays";

    for (size_t bus = 0; bus < outSettled.size(); ++bus)
        for (int c = 0; c < outSettled[bus].getNumChannels(); ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (outAtOnce[bus].getSample (c, i), outSettled[bus].getSample (c, i))
                    << "bus " << bus << " sample " << i;
}

// A host without a run loop of its own hands states over from its thread while the plug-in's own
// message thread finishes the loads of the state before. Whatever the interleaving, the last state
// wins: its samples load, the wait for them holds until they are in, and it renders as it does in
// a fresh instance.
TEST (PluginEndToEnd, StatesHandedOverWhileTheLastOnesLoadsFinishLeaveTheLastOne)
{
    KVTest::ScopedTempHome home;
    const auto loops = KVDemoState::factoryLoops (bundle());
    auto rotated = loops;
    std::rotate (rotated.begin(), rotated.begin() + 3, rotated.end());
    const auto first = KVDemoState::toBlob (*KVDemoState::build (rotated, KVDemoState::demoPattern(), 5));
    const auto last = KVDemoState::toBlob (*KVDemoState::build (loops, KVDemoState::demoPattern(), 9));

    Session fresh;
    ASSERT_NE (fresh.plugin, nullptr);
    fresh.setBlob (last);
    const auto length = (int)fresh.sampleRate;
    const auto expected = fresh.render (length);
    ASSERT_GT (peak (expected[0]), 0.01f) << "the state plays";

    for (int round = 0; round < 12; ++round)
    {
        Session s;
        ASSERT_NE (s.plugin, nullptr);
        s.setBlob (first, false);
        // Each round hands the last state over a little later into the first one's loads (pacing
        // only: every interleaving must give the same result).
        const auto until = juce::Time::getHighResolutionTicks()
                           + juce::Time::secondsToHighResolutionTicks (0.0015 * round);
        while (juce::Time::getHighResolutionTicks() < until)
        {
        }
        s.setBlob (last);

        const auto out = s.render (length);
        for (size_t bus = 0; bus < out.size(); ++bus)
            for (int c = 0; c < out[bus].getNumChannels(); ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (out[bus].getSample (c, i), expected[bus].getSample (c, i))
                        << "round " << round << ", bus " << bus << " sample " << i;
    }
}

class PluginHostSync : public ::testing::TestWithParam<double>
{
};

TEST_P (PluginHostSync, OnsetsFollowTheHostsBars)
{
    KVTest::ScopedTempHome home;
    KVTest::TempFolder temp;
    const auto tempo = GetParam();
    Session s;
    ASSERT_NE (s.plugin, nullptr);
    s.head.tempo = tempo;
    s.setState (*onlyTrack (0, writeClickLoop (temp.get())));

    // Start half a beat into bar 3: a plug-in that ran on its own clock would put its onsets half
    // a beat off the host's grid.
    const auto bar = s.sampleRate * 240.0 / tempo;
    const auto beat = bar / 4.0;
    const auto start = bar * 3.0 + beat / 2.0;
    s.head.sample = (juce::int64)start;
    const auto out = s.render ((int)(bar * 4));

    const auto found = onsets (out[0], 0.05f, (int)(beat / 2));
    ASSERT_GE (found.size(), 3u);

    for (auto onset : found)
    {
        const auto offBeat = std::fmod (start + onset, beat);
        EXPECT_LT (juce::jmin (offBeat, beat - offBeat), 0.004 * s.sampleRate)
            << "onset " << onset << " at tempo " << tempo;
    }
}

INSTANTIATE_TEST_SUITE_P (Tempos, PluginHostSync, ::testing::Values (90.0, 140.0));

struct PerformanceStartCase
{
    bool syncToHost;
    double expectedTempo; // the document's 100 free-running, the host's 120 while synced
};

void PrintTo (const PerformanceStartCase& c, std::ostream* os)
{
    *os << (c.syncToHost ? "synced" : "free-running") << " at " << c.expectedTempo;
}

class PluginPerformanceStart : public ::testing::TestWithParam<PerformanceStartCase>
{
};

TEST_P (PluginPerformanceStart, KeyTwelveFromHostMidiStartsTheStoppedTransport)
{
    KVTest::ScopedTempHome home;
    KVTest::TempFolder temp;
    const auto c = GetParam();
    Session s;
    ASSERT_NE (s.plugin, nullptr);
    s.head.tempo = 120.0;
    s.head.playing = false;

    auto state = onlyTrack (0, writeClickLoop (temp.get()));
    auto* playhead = state->getChildByName ("Playhead");
    playhead->setAttribute ("sync", c.syncToHost ? 1 : 0);
    playhead->setAttribute ("perform", 1);
    playhead->setAttribute ("tempo", 100.0);
    s.setState (*state);

    const auto silent = s.render (s.blockSize * 40);
    EXPECT_EQ (peak (silent[0]), 0.0f) << "stopped until a key";

    // Note 48 lies in the solo zone's default octave: performance key 12, solo ALL.
    s.nextMidi.addEvent (juce::MidiMessage::noteOn (1, 48, 1.0f), 0);
    const auto bar = s.sampleRate * 240.0 / c.expectedTempo;
    const auto out = s.render ((int)(bar * 3.5));

    // The loop's bar onsets measure the tempo the transport runs at.
    const auto found = onsets (out[0], 0.05f, (int)(bar / 8));
    ASSERT_GE (found.size(), 3u);
    EXPECT_LT (found[0], (int)(0.01 * s.sampleRate)) << "starts at the key, from the range start";

    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_NEAR (found[i] - found[i - 1], bar, 0.004 * s.sampleRate) << "onset " << i;
}

INSTANTIATE_TEST_SUITE_P (SyncedOrFree, PluginPerformanceStart,
                          ::testing::Values (PerformanceStartCase{ false, 100.0 },
                                             PerformanceStartCase{ true, 120.0 }));

TEST (PluginEndToEnd, TrackBusesCarryOnlyTheirTrack)
{
    KVTest::ScopedTempHome home;
    const auto loops = KVDemoState::factoryLoops (bundle());

    for (int track : { 0, 3, 5 })
    {
        Session s;
        ASSERT_NE (s.plugin, nullptr);
        s.setState (*onlyTrack (track, loops[(size_t)track]));
        const auto out = s.render ((int)s.sampleRate * 2);

        ASSERT_EQ (out.size(), 7u);
        EXPECT_GT (peak (out[0]), 0.01f);
        for (int bus = 1; bus < 7; ++bus)
        {
            if (bus == track + 1)
                EXPECT_GT (peak (out[(size_t)bus]), 0.01f) << "track " << track;
            else
                EXPECT_EQ (peak (out[(size_t)bus]), 0.0f) << "track " << track << " bus " << bus;
        }
    }
}

TEST (PluginEndToEnd, BypassRampsOutStaysSilentAndRampsBackIn)
{
    KVTest::ScopedTempHome home;
    const auto loops = KVDemoState::factoryLoops (bundle());
    Session s (44100.0, 512);
    ASSERT_NE (s.plugin, nullptr);
    s.setState (*KVDemoState::build (loops, KVDemoState::demoPattern(), 0));
    s.render (44100);

    auto* bypass = s.bypass();
    ASSERT_NE (bypass, nullptr);

    const int block = s.blockSize;
    const auto out = s.render (block * 20,
                               [&] (int done)
                               {
                                   if (done == block * 2)
                                       bypass->setValueNotifyingHost (1.0f);
                                   if (done == block * 12)
                                       bypass->setValueNotifyingHost (0.0f);
                               });

    for (size_t bus = 0; bus < out.size(); ++bus)
    {
        // The fading block ends in silence; every later bypassed block is silent.
        EXPECT_EQ (peak (out[bus], block * 3 - 1, 1), 0.0f) << "bus " << bus;
        EXPECT_EQ (peak (out[bus], block * 3, block * 9), 0.0f) << "bus " << bus;
        // The block after bypass starts from silence.
        EXPECT_EQ (peak (out[bus], block * 12, 1), 0.0f) << "bus " << bus;
    }

    EXPECT_GT (peak (out[0], block * 2, block / 4), 0.0f) << "the fade starts at full level";
    EXPECT_GT (peak (out[0], block * 13, block * 7), 0.01f) << "plays again";

    // Within the fade-out the level never rises above the unbypassed level.
    const auto before = peak (out[0], 0, block * 2);
    EXPECT_LE (peak (out[0], block * 2, block), before * 1.5f + 1e-6f);
}

class PluginRates : public ::testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P (PluginRates, RendersFiniteOutputThroughPrepareAndRelease)
{
    KVTest::ScopedTempHome home;
    const auto [rate, block] = GetParam();
    const auto loops = KVDemoState::factoryLoops (bundle());
    Session s (rate, block);
    ASSERT_NE (s.plugin, nullptr);
    s.setState (*KVDemoState::build (loops, KVDemoState::demoPattern(), 99));

    const auto check = [&] (const std::vector<juce::AudioBuffer<float>>& out)
    {
        for (auto& bus : out)
            for (int c = 0; c < bus.getNumChannels(); ++c)
                for (int i = 0; i < bus.getNumSamples(); ++i)
                {
                    const auto v = bus.getSample (c, i);
                    ASSERT_TRUE (std::isfinite (v));
                    ASSERT_TRUE (v == 0.0f || std::abs (v) >= std::numeric_limits<float>::min()) << "subnormal";
                }
    };

    const auto length = juce::jmax (block * 3, (int)(rate * 0.5));
    check (s.render (length));

    s.plugin->releaseResources();
    s.plugin->prepareToPlay (rate, block);
    check (s.render (length));

    // A second prepare without a release in between.
    s.plugin->prepareToPlay (rate, block);
    check (s.render (length));
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, PluginRates,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 88200.0, 96000.0),
                                              ::testing::Values (1, 64, 511, 4096)));

TEST (PluginEndToEnd, DamagedBlobsLeaveThePreviousState)
{
    KVTest::ScopedTempHome home;
    const auto loops = KVDemoState::factoryLoops (bundle());
    Session s;
    ASSERT_NE (s.plugin, nullptr);
    s.setState (*KVDemoState::build (loops, KVDemoState::demoPattern(), 5));
    const auto good = s.getState();
    const auto goodXml = KVDemoState::fromBlob (good)->toString();

    std::vector<juce::MemoryBlock> damaged;
    juce::Random random (11);

    for (int i = 0; i < 20; ++i)
    {
        juce::MemoryBlock noise ((size_t)random.nextInt ({ 1, 4000 }));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        damaged.push_back (noise);
    }

    for (size_t cut : { 1u, 8u, 9u, 40u, 200u })
        damaged.emplace_back (good.getData(), juce::jmin (cut, good.getSize()));
    damaged.emplace_back (good.getData(), good.getSize() / 2);

    auto newer = KVDemoState::fromBlob (good);
    newer->setAttribute ("v", "3");
    newer->removeAttribute ("s0");
    damaged.push_back (KVDemoState::toBlob (*newer));

    // Another root tag.
    juce::XmlElement foreign ("Something.Else");
    damaged.push_back (KVDemoState::toBlob (foreign));

    for (const auto& blob : damaged)
    {
        s.setBlob (blob);
        EXPECT_EQ (KVDemoState::fromBlob (s.getState())->toString(), goodXml) << blob.getSize() << " bytes";
    }
}

TEST (PluginEndToEnd, HugeAndDamagedValuesNeverCrash)
{
    KVTest::ScopedTempHome home;
    Session s;
    ASSERT_NE (s.plugin, nullptr);
    auto state = KVDemoState::build (noSamples(), KVDemoState::demoPattern(), 0);

    const char* huge[] = { "99999999999999999999", "-99999999999999999999", "1e308", "-1", "nan", "" };
    for (auto value : huge)
    {
        auto doc = std::make_unique<juce::XmlElement> (*state);
        for (auto* e : { doc.get(), doc->getChildByName ("Playhead"), doc->getChildByName ("Sequencer") })
            for (auto name : { "quant", "range-l", "range-r", "tempo", "mv", "smooth", "v" })
                e->setAttribute (name, value);
        auto* st = doc->createNewChildElement ("State");
        for (auto name : { "editor-h", "active-unit", "active-track", "scale", "scale-sb", "export-root-note" })
            st->setAttribute (name, value);
        auto* snaps = doc->createNewChildElement ("Snapshots");
        auto* slot = snaps->createNewChildElement ("S");
        slot->setAttribute ("flags", "-1.AAAA");
        slot->setAttribute ("quant", value);
        slot->createNewChildElement ("Sequencer")->addTextElement ("-1.");
        doc->getChildByName ("Sequencer")->deleteAllTextElements();
        doc->getChildByName ("Sequencer")->addTextElement ("4294967295.AAAA");

        s.setState (*doc);
        const auto out = s.render (4096);
        for (auto& bus : out)
            for (int c = 0; c < bus.getNumChannels(); ++c)
                for (int i = 0; i < bus.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (bus.getSample (c, i))) << value;
    }
}

TEST (PluginEndToEnd, AHostControllerSetsTheMasterVolumeItIsMappedTo)
{
    KVTest::ScopedTempHome home;
    const auto loops = KVDemoState::factoryLoops (bundle());
    Session s;
    ASSERT_NE (s.plugin, nullptr);

    // The mapping record as a saved document holds it: every command unassigned but "Master
    // Volume" (id 1100) on controller 7.
    juce::MemoryBlock map;
    for (const auto& command : KVGlobal::midiCommands)
    {
        const uint8_t record[] = { (uint8_t)(command.id & 0xff), (uint8_t)(command.id >> 8), 1,
                                   (uint8_t)(command.id == 1100 ? 7 : 255), 255 };
        map.append (record, sizeof (record));
    }
    auto state = onlyTrack (0, loops[0]);
    state->createNewChildElement ("State")->createNewChildElement ("Midi")->setAttribute ("map",
                                                                                          map.toBase64Encoding());
    s.setState (*state);

    const auto before = s.render ((int)s.sampleRate);
    ASSERT_GT (peak (before[0]), 0.01f);

    // Value 0 is silence (once the gain ramp has run); 127 brings the loop back at full level.
    s.nextMidi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
    const auto muted = s.render ((int)s.sampleRate);
    EXPECT_EQ (peak (muted[0], s.blockSize * 8), 0.0f);

    // A controller mapped to nothing changes nothing.
    s.nextMidi.addEvent (juce::MidiMessage::controllerEvent (1, 8, 127), 0);
    EXPECT_EQ (peak (s.render ((int)s.sampleRate)[0]), 0.0f);

    s.nextMidi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    const auto loud = s.render ((int)s.sampleRate);
    EXPECT_GT (peak (loud[0], s.blockSize * 8), 0.01f);
}

// A host's bounce, a freeze and the live playback agree: the same state, with re-arranged and
// reversed slices, renders the same samples at any block size, through a restricted range, its loop
// ends and a tempo change. A range that ends with the pattern has the tracks read across their file
// loop's end before every loop end.
struct BlockSizeCase
{
    double rate;
    juce::Range<double> range;
};

void PrintTo (const BlockSizeCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, range " << c.range.getStart() << " to " << c.range.getEnd();
}

class PluginBlockSizes : public ::testing::TestWithParam<BlockSizeCase>
{
};

TEST_P (PluginBlockSizes, EveryBlockSizeRendersTheSameSamples)
{
    KVTest::ScopedTempHome home;
    const auto rate = GetParam().rate;
    const auto loops = KVDemoState::factoryLoops (bundle());
    auto stateWithSeed = [&] (juce::uint32 seed)
    {
        auto state = KVDemoState::build (loops, KVDemoState::demoPattern(), seed);
        // A quarter of the pattern: a loop end about every second.
        state->getChildByName ("Playhead")->setAttribute ("range-l", GetParam().range.getStart());
        state->getChildByName ("Playhead")->setAttribute ("range-r", GetParam().range.getEnd());
        return state;
    };
    auto state = stateWithSeed (1234);

    // The tempo changes on a sample where every block size has a block edge (17 x 4096 = 69632).
    const int change = 69632, length = (int)(2.2 * rate);
    auto render = [&] (int block, const juce::XmlElement& doc)
    {
        Session s (rate, block);
        EXPECT_NE (s.plugin, nullptr);
        if (s.plugin == nullptr)
            return std::vector<juce::AudioBuffer<float>>{};
        s.head.tempo = 110.0;
        s.setState (doc);
        return s.render (length,
                         [&] (int done)
                         {
                             if (done == change)
                             {
                                 s.head.sample = (juce::int64)std::llround ((double)s.head.sample * 110.0 / 128.0);
                                 s.head.tempo = 128.0;
                             }
                         });
    };

    const auto reference = render (512, *state);
    ASSERT_FALSE (reference.empty());
    ASSERT_GT (peak (reference[0], change, length - change), 0.01f) << "plays after the tempo change";

    // The slices are at work: in their own order the main bus sounds far from the same.
    const auto plain = render (512, *stateWithSeed (0));
    ASSERT_EQ (plain.size(), reference.size());
    juce::AudioBuffer<float> difference (reference[0]);
    for (int c = 0; c < difference.getNumChannels(); ++c)
        difference.addFrom (c, 0, plain[0], c, 0, length, -1.0f);
    EXPECT_GT (difference.getRMSLevel (0, 0, length), 0.2f * plain[0].getRMSLevel (0, 0, length));

    for (int block : { 1, 17, 64, 4096 })
    {
        const auto out = render (block, *state);
        ASSERT_EQ (out.size(), reference.size());
        float worst = 0.0f;
        int where = -1;
        for (size_t bus = 0; bus < out.size(); ++bus)
            for (int c = 0; c < out[bus].getNumChannels(); ++c)
                for (int i = 0; i < length; ++i)
                {
                    const auto d = std::abs (out[bus].getSample (c, i) - reference[bus].getSample (c, i));
                    if (d > worst)
                    {
                        worst = d;
                        where = i;
                    }
                }
        EXPECT_EQ (worst, 0.0f) << "blocks of " << block << " at " << rate << " Hz, worst at sample " << where;
        std::printf ("blocks of %d at %.0f Hz: largest difference %g\n", block, rate, (double)worst);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, PluginBlockSizes,
                          ::testing::Values (BlockSizeCase{ 44100.0, { 0.25, 0.5 } },
                                             BlockSizeCase{ 96000.0, { 0.25, 0.5 } },
                                             BlockSizeCase{ 44100.0, { 0.75, 1.0 } }));

// A host's tempo automation through the bundle: a new tempo every 4096 samples (a block edge at
// every block size here), the host's position following its beats. The clicks stay on the host's
// beats however the tempo moves, and every block size renders the same samples.
class PluginTempoRamp : public ::testing::TestWithParam<double>
{
};

TEST_P (PluginTempoRamp, OnsetsStayOnTheBeatAndEveryBlockSizeRendersTheSame)
{
    KVTest::ScopedTempHome home;
    KVTest::TempFolder temp;
    const auto rate = GetParam();
    const auto state = onlyTrack (0, writeClickLoop (temp.get()));
    const int change = 4096, changes = (int)(8.0 * rate / change);
    const auto tempoAt = [] (int k) { return 100.0 + 30.0 * std::sin (0.05 * k); };

    // The main bus, and the host's beat at the start of every stretch of one tempo.
    auto render = [&] (int block, std::vector<double>& beatAt)
    {
        Session s (rate, block);
        EXPECT_NE (s.plugin, nullptr);
        juce::AudioBuffer<float> out (1, changes * change);
        if (s.plugin == nullptr)
            return out;
        s.head.tempo = tempoAt (0);
        s.setState (*state);
        for (int k = 0; k < changes; ++k)
        {
            s.head.sample = (juce::int64)std::llround ((double)s.head.sample * s.head.tempo / tempoAt (k));
            s.head.tempo = tempoAt (k);
            beatAt.push_back ((double)s.head.sample * s.head.tempo / (60.0 * rate));
            out.copyFrom (0, k * change, s.render (change)[0], 0, 0, change);
        }
        return out;
    };

    std::vector<double> beatAt;
    const auto reference = render (512, beatAt);
    const auto found = onsets (reference, 0.05f, (int)(0.1 * rate));
    ASSERT_GE (found.size(), 4u); // a click every bar
    for (auto onset : found)
    {
        if (onset < change)
            continue; // the start, before the first change
        const auto k = onset / change;
        const auto beat = beatAt[(size_t)k] + (onset - k * change) * tempoAt (k) / (60.0 * rate);
        const auto offBeat = (beat - std::round (beat)) * 60.0 / tempoAt (k);
        EXPECT_LT (std::abs (offBeat), 0.002) << "onset at " << onset << " sits " << offBeat << " s off its beat";
    }

    for (int block : { 17, 64, 4096 })
    {
        std::vector<double> unused;
        const auto out = render (block, unused);
        float worst = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (out.getSample (0, i) - reference.getSample (0, i)));
        EXPECT_EQ (worst, 0.0f) << "blocks of " << block << " at " << rate << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, PluginTempoRamp, ::testing::Values (44100.0, 96000.0));

// A tempo beyond the tempo control's range, from a state free-running or from the host while
// synced, plays as that range's bound does: the same samples, and the state keeps the bound.
// Free-running, a performance key from the host's MIDI starts the transport.
struct HostileTempoCase
{
    const char* name;
    bool synced;
    double given, bound;
};

void PrintTo (const HostileTempoCase& c, std::ostream* os)
{
    *os << c.name;
}

class PluginHostileTempo : public ::testing::TestWithParam<HostileTempoCase>
{
};

TEST_P (PluginHostileTempo, PlaysAsTheBoundOfTheRange)
{
    KVTest::ScopedTempHome home;
    KVTest::TempFolder temp;
    const auto& c = GetParam();
    const auto click = writeClickLoop (temp.get());

    const auto renderAt = [&] (double tempo, juce::String& savedTempo)
    {
        Session s;
        EXPECT_NE (s.plugin, nullptr);
        if (s.plugin == nullptr)
            return juce::AudioBuffer<float>();
        // Offline, each block waits for the state's sample: no wall-clock wait for it.
        s.goOffline();
        s.head.tempo = c.synced ? tempo : 120.0;
        s.head.playing = c.synced;

        auto state = onlyTrack (0, click);
        auto* playhead = state->getChildByName ("Playhead");
        playhead->setAttribute ("sync", c.synced ? 1 : 0);
        playhead->setAttribute ("perform", c.synced ? 0 : 1);
        if (!c.synced)
        {
            char text[32];
            std::snprintf (text, sizeof (text), "%.17g", tempo);
            playhead->setAttribute ("tempo", juce::String (text));
        }
        s.setBlob (KVDemoState::toBlob (*state), false);
        if (!c.synced)
            s.nextMidi.addEvent (juce::MidiMessage::noteOn (1, 48, 1.0f), 0); // performance key 12

        auto out = s.render ((int)s.sampleRate);
        const auto saved = KVDemoState::fromBlob (s.getState());
        const auto* savedPlayhead = saved != nullptr ? saved->getChildByName ("Playhead") : nullptr;
        savedTempo = savedPlayhead != nullptr ? savedPlayhead->getStringAttribute ("tempo") : juce::String();
        return std::move (out[0]);
    };

    juce::String fromBound, fromGiven;
    const auto reference = renderAt (c.bound, fromBound);
    const auto out = renderAt (c.given, fromGiven);
    ASSERT_GT (peak (reference, 0, (int)(0.1 * 44100)), 0.1f) << "the bound tempo plays from the start";
    ASSERT_EQ (out.getNumSamples(), reference.getNumSamples());

    for (int ch = 0; ch < reference.getNumChannels(); ++ch)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << "channel " << ch << " sample " << i;

    EXPECT_EQ (fromGiven, fromBound);
    if (!c.synced)
        EXPECT_EQ (fromGiven.getDoubleValue(), c.bound);
}

INSTANTIATE_TEST_SUITE_P (StateAndHost, PluginHostileTempo,
                          ::testing::Values (HostileTempoCase{ "state_1e_minus_300", false, 1.0e-300, 10.0 },
                                             HostileTempoCase{ "state_1e300", false, 1.0e300, 999.0 },
                                             HostileTempoCase{ "host_1e_minus_300", true, 1.0e-300, 10.0 },
                                             HostileTempoCase{ "host_1e300", true, 1.0e300, 999.0 }),
                          [] (const auto& info) { return std::string (info.param.name); });
