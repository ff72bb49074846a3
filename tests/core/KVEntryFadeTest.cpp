// A track that comes in while the host plays rises from silence without a tick: over the first
// 30 ms of its stem, window by window, it carries no more energy above 8 kHz than the same
// positions carry in steady play (within 6 dB). Steady play is an offline render of the same
// instance, whose tracks all sound from its first sample; a tick is broadband, and on a low track
// nothing else lives up there to hide it.
#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "library/KVTrialFactoryContent.h"
#include "shared/KVGlobal.h"
#include "shared/KVStorage.h"
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/HighPass.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct HostCase
{
    double rate;
    int block;
};

void PrintTo (const HostCase& c, std::ostream* os)
{
    *os << c.rate << " Hz / " << c.block;
}

juce::File bundle()
{
    return juce::File (TAVORIN_VST3_BUNDLE);
}

/** Each track's bus, and the allocations the blocks made. */
struct Stems
{
    std::array<juce::AudioBuffer<float>, 6> tracks;
    std::size_t allocations = 0;
};

/** The default preset's six stems from a fresh processor whose first prepare comes while the host
    plays half a second into its timeline: in real time its tracks come in late, one after another;
    offline every track sounds from the first sample. */
Stems renderDefaultPreset (const HostCase& c, bool offline, double seconds)
{
    Stems out;
    KVProcessor p;
    EXPECT_TRUE (p.enableAllBuses());
    PlayingHost head; // at the default preset's tempo
    head.bpm = 110.0;
    head.rate = c.rate;
    head.sample = (juce::int64) (0.5 * c.rate);
    p.setPlayHead (&head);
    p.setNonRealtime (offline);
    const auto state = KVDemoState::fromBlob (KVDemoState::factoryPresetBlob (bundle(), KVGlobal::defaultPreset));
    EXPECT_NE (state, nullptr) << "no default preset in the bundle";
    if (state == nullptr)
        return out;
    p.getManager().loadStateFromXml (state.get(), false);
    const auto& tracks = p.getSequencer().getTracks();
    const auto loaded = KVTest::runMessageLoopUntil (
        [&]
        {
            for (auto& t : tracks)
                if (t->getAudioFile().isLoading() || !t->getAudioFile().isLoaded())
                    return false;
            return true;
        });
    EXPECT_TRUE (loaded) << "the preset's samples never loaded";
    p.prepareToPlay (c.rate, c.block);

    const auto blocks = (int)std::ceil (seconds * c.rate / c.block);
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), c.block);
    EXPECT_EQ (buffer.getNumChannels(), 14);
    juce::MidiBuffer midi;
    for (auto& t : out.tracks)
        t.setSize (2, blocks * c.block);
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            const KVTest::AllocationCounter allocations;
            p.processBlock (buffer, midi);
            out.allocations += allocations.count();
        }
        head.sample += c.block;
        for (size_t t = 0; t < 6; ++t)
            for (int ch = 0; ch < 2; ++ch)
                out.tracks[t].copyFrom (ch, b * c.block, buffer, 2 + 2 * (int)t + ch, 0, c.block);
    }
    p.releaseResources();
    p.setPlayHead (nullptr);
    return out;
}

/** Per window of `window` samples from `from`, `count` windows: the energy above the cutoff of
    both channels. */
std::vector<double> highEnergy (const juce::AudioBuffer<float>& stem, const KVTest::HighPass& filter, int from,
                                int window, int count)
{
    std::vector<double> energy ((size_t)count, 0.0);
    for (int ch = 0; ch < stem.getNumChannels(); ++ch)
    {
        const auto y = filter.run (stem.getReadPointer (ch), stem.getNumSamples());
        for (int w = 0; w < count; ++w)
            for (int i = from + w * window; i < juce::jmin (from + (w + 1) * window, (int)y.size()); ++i)
                energy[(size_t)w] += y[(size_t)i] * y[(size_t)i];
    }
    return energy;
}

int firstSounding (const juce::AudioBuffer<float>& stem)
{
    for (int i = 0; i < stem.getNumSamples(); ++i)
        for (int ch = 0; ch < stem.getNumChannels(); ++ch)
            if (stem.getSample (ch, i) != 0.0f)
                return i;
    return -1;
}

double decibels (double energyRatio)
{
    return 10.0 * std::log10 (juce::jmax (energyRatio, 1.0e-30));
}

class KVEntryFade : public ::testing::TestWithParam<HostCase>
{
protected:
    void SetUp() override
    {
        if (!FreshStorage::available())
            GTEST_SKIP() << "needs the test runner's HOME";
        storage = std::make_unique<FreshStorage>();
        // The preset names its samples in the factory folder, where a first start puts them.
        const auto& folders = KVStorage::getInstance();
        ASSERT_TRUE (KVTrialFactoryContent::install (bundle().getChildFile ("Contents/Resources/Factory Content"),
                                                     folders.getFactorySamplesFolder(),
                                                     folders.getPresetsFolder().getChildFile ("Factory")));
    }

    std::unique_ptr<FreshStorage> storage;
};

/** Each track's first 30 ms from where it first sounds in `entering`, in windows of 5 ms: no more
    energy above 8 kHz than `steady` has there, within 6 dB. A track whose step is closed when it
    comes in first sounds where its gate opens, as steady play does there. */
void expectNoTick (const Stems& entering, const Stems& steady, double rate)
{
    const KVTest::HighPass filter (8000.0, rate);
    const auto window = (int)std::lround (0.005 * rate);
    constexpr int windows = 6;
    // Far below hearing and below anything a track plays up there: two silences agree.
    const auto floor = window * 1.0e-12;
    for (size_t t = 0; t < 6; ++t)
    {
        SCOPED_TRACE ("track " + std::to_string (t + 1));
        const auto entry = firstSounding (entering.tracks[t]);
        const auto complete = entry > 0 && entry + windows * window <= entering.tracks[t].getNumSamples();
        EXPECT_TRUE (complete) << "the track sounded in the first block, or not 30 ms before the end: " << entry;
        if (!complete)
            continue;

        const auto rising = highEnergy (entering.tracks[t], filter, entry, window, windows);
        const auto playing = highEnergy (steady.tracks[t], filter, entry, window, windows);
        for (int w = 0; w < windows; ++w)
            EXPECT_LE (rising[(size_t)w], 4.0 * playing[(size_t)w] + floor)
                << "from " << 5 * w << " ms after the entry at sample " << entry << ": "
                << decibels (rising[(size_t)w] / juce::jmax (playing[(size_t)w], 1.0e-30)) << " dB over steady play ("
                << decibels (playing[(size_t)w] / window) << " dBFS there)";
    }
}
} // namespace

TEST_P (KVEntryFade, EveryTrackComingInLateAddsNoEnergyAboveEightKilohertz)
{
    // The last of the six comes in at most twelve priming spans after the first block (about a
    // quarter of a second); the percussion's pattern opens its gate only after half a second.
    const auto c = GetParam();
    const auto late = renderDefaultPreset (c, false, 1.2);
    EXPECT_EQ (late.allocations, 0u);
    expectNoTick (late, renderDefaultPreset (c, true, 1.2), c.rate);
}

// The hosts' common rates, at the smallest blocks hosts use and at large ones.
INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, KVEntryFade,
                          ::testing::Values (HostCase{ 44100.0, 32 }, HostCase{ 44100.0, 512 }, HostCase{ 48000.0, 64 },
                                             HostCase{ 48000.0, 2048 }, HostCase{ 96000.0, 32 },
                                             HostCase{ 96000.0, 512 }),
                          [] (const auto& info) {
                              return juce::String ((int)info.param.rate).toStdString() + "Hz_"
                                     + std::to_string (info.param.block);
                          });
