#include "core/KVProcessor.h"

#include <gtest/gtest.h>

using Set = juce::AudioChannelSet;

TEST (KVProcessor, OffersOneInitProgramThatSelectingDoesNotChange)
{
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
    KVProcessor p;
    EXPECT_TRUE (std::isinf (p.getTailLengthSeconds()));
}

TEST (KVProcessor, BusLayouts)
{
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
