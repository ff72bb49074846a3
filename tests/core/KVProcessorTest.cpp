#include "core/KVProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/DiceTestAccess.h"

#include <gtest/gtest.h>

using Set = juce::AudioChannelSet;

TEST (KVProcessor, OffersOneInitProgramThatSelectingDoesNotChange)
{
    FreshStorage storage; // the shared test home holds files other tests write
    KVProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "INIT");
    EXPECT_EQ (p.getProgramName (5), "INIT");
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (KVProcessor, ReportsInfiniteTail)
{
    FreshStorage storage; // the shared test home holds files other tests write
    KVProcessor p;
    EXPECT_TRUE (std::isinf (p.getTailLengthSeconds()));
}

TEST (KVProcessor, BusLayouts)
{
    FreshStorage storage; // the shared test home holds files other tests write
    struct Case
    {
        std::vector<Set> outputs;
        bool withInput;
        bool supported;
    };

    const auto st = Set::stereo(), mo = Set::mono(), off = Set::disabled(), quad = Set::quadraphonic();
    const Case cases[] = {
        { { st }, false, true },
        { { mo }, false, true },
        { { st, st, st, st, st, st, st }, false, true },
        { { st, off, mo, st, off, st, off }, false, true },
        { { mo, mo, mo, mo, mo, mo, mo }, false, true },
        { { off }, false, false },
        { { off, st, st, st, st, st, st }, false, false },
        { { st, st }, false, false },
        { { st, st, st, st, st, st }, false, false },
        { { st, st, st, st, st, st, st, st }, false, false },
        { { quad }, false, false },
        { { st, quad, st, st, st, st, st }, false, false },
        { { st }, true, false },
    };

    KVProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (auto& s : c.outputs)
            layout.outputBuses.add (s);
        if (c.withInput)
            layout.inputBuses.add (st);

        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.supported)
            << c.outputs.size() << " outputs, input " << c.withInput;
    }
}

TEST (KVProcessor, StartsWithTheMainBusOnAndTheTrackBusesOffButStereo)
{
    FreshStorage storage; // the shared test home holds files other tests write
    KVProcessor p;
    ASSERT_EQ (p.getBusCount (false), 7);
    for (int i = 0; i < 7; ++i)
    {
        auto* bus = p.getBus (false, i);
        EXPECT_EQ (bus->isEnabled(), i == 0) << "bus " << i;
        EXPECT_EQ (bus->isEnabledByDefault(), i == 0) << "bus " << i;
        EXPECT_EQ (bus->getLastEnabledLayout(), Set::stereo()) << "bus " << i;
    }
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);

    // Switching them on gives the seven stereo buses.
    EXPECT_TRUE (p.enableAllBuses());
    EXPECT_EQ (p.getTotalNumOutputChannels(), 14);
}

TEST (KVProcessor, RampsReachTheirTargetOnTheLastAudibleSample)
{
    FreshStorage storage; // the shared test home holds files other tests write
    struct Case
    {
        int start, length;
        float from, to;
    };

    const Case cases[] = { { 0, 512, 1.0f, 0.0f },   { 0, 512, 0.0f, 1.0f }, { 300, 212, 1.0f, 0.0f },
                           { 300, 212, 0.0f, 1.0f }, { 511, 1, 1.0f, 0.0f }, { 0, 2, 0.0f, 1.0f } };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> b (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 0.5f, 512);

        KVProcessor::applyRamp (b, c.start, c.length, c.from, c.to);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < c.start; ++i)
                ASSERT_EQ (b.getSample (ch, i), 0.5f) << "before the ramp";

            const auto last = c.start + c.length - 1;
            EXPECT_FLOAT_EQ (b.getSample (ch, last), 0.5f * c.to) << "last sample, start " << c.start;
            if (c.length > 1)
                EXPECT_FLOAT_EQ (b.getSample (ch, c.start), 0.5f * c.from);

            // Straight and monotonic: every step is the same size.
            for (int i = c.start + 1; i <= last; ++i)
            {
                const auto d = b.getSample (ch, i) - b.getSample (ch, i - 1);
                EXPECT_NEAR (d, 0.5f * (c.to - c.from) / (float)juce::jmax (1, c.length - 1), 1e-6f);
            }
        }
    }
}

TEST (KVProcessor, SavedStateReadsBackToItselfAfterTheSliceCountsShrank)
{
    FreshStorage storage; // the shared test home holds files other tests write
    // The global dice ranges live inside the flexible limits the tracks' slice counts give. When the
    // counts shrank (a slicer mode changed by a snapshot, the dice or MIDI), a range left beyond
    // them was saved as it was and clamped only when read back: the reloaded state was another one.
    KVProcessor p;
    auto& m = p.getManager();

    for (const auto t : KVGlobal::allTracks)
        m.getSequencer().getTracks()[t]->setSlicerMode (KVSlicerMode::slices64, false); // 64 slices
    KVDiceTestAccess::settings (m.getDice()).ranges = { juce::Range<int> (64, 64),
                                                        juce::Range<int> (40, 64) }; // inside the limits now

    for (const auto t : KVGlobal::allTracks)
        m.getSequencer().getTracks()[t]->setSlicerMode (KVSlicerMode::slices16, false); // 16 slices

    juce::MemoryBlock first, second;
    p.getStateInformation (first);
    p.setStateInformation (first.getData(), (int)first.getSize());
    p.getStateInformation (second);
    EXPECT_EQ (first, second);
    EXPECT_EQ (m.getDice().getRange (0), juce::Range<int> (16, 16));
    EXPECT_EQ (m.getDice().getRange (1), juce::Range<int> (16, 16));
}
