#include "engine/dice/KVDiceRecord.h"
#include "engine/playhead/KVPlayheadRecord.h"
#include "engine/sequencer/KVSequencerRecord.h"
#include "tests/engine/sequencer/SequencerModelFixture.h"

#include <gtest/gtest.h>

namespace
{
/** The transport, pattern side and dice model a document's records are read into. */
struct Model
{
    Model() { playhead.updateLengths(); }

    juce::CriticalSection callbackLock;
    KVPlayhead playhead{ callbackLock };
    KVTest::TestSequencerModel sequencer{ playhead };
    KVDice dice;

    /** The three records of this model, as a state document holds them. */
    juce::String write (bool isPreset) const
    {
        juce::XmlElement root ("R");
        KVPlayheadRecord::write (playhead, *root.createNewChildElement ("Playhead"), isPreset);
        KVSequencerRecord::write (sequencer, *root.createNewChildElement ("Sequencer"));
        KVDiceRecord::write (dice, *root.createNewChildElement ("Dice"), isPreset);
        return root.toString();
    }

    /** Reads every record first, then installs them, as the state reader does. */
    void read (const juce::String& text, bool isPreset)
    {
        const auto root = juce::parseXML (text);
        ASSERT_NE (root, nullptr);
        const auto p = KVPlayheadRecord::read (*root->getChildByName ("Playhead"));
        const auto s = KVSequencerRecord::read (sequencer, *root->getChildByName ("Sequencer"));
        const auto d = KVDiceRecord::read (dice, *root->getChildByName ("Dice"));
        const juce::ScopedLock sl (callbackLock);
        p.install (playhead, isPreset);
        s.install (sequencer);
        d.install (dice, isPreset);
    }
};

/** A model far from the defaults in every recorded value. */
void changeEverything (Model& m)
{
    m.playhead.setSyncToHost (false);
    m.playhead.setPerformanceMode (false);
    m.playhead.setTempo (97.5, true);
    m.playhead.setQuantization (KVQuantization::half);
    m.playhead.setRange ({ 0.25, 0.75 }, true);
    m.sequencer.setPolyMode (true, false);
    m.sequencer.setSmooth (55);
    m.sequencer.setApplyEffectsInCueMode (false);
    m.sequencer.setMasterVolume (42);
    m.sequencer.setTrackActiveOnStep (3, 5, true);
    m.sequencer.setStepLocked (2, 7, true);
    m.dice.setLockMode (true);
    m.dice.setMode (KVDiceMode::remix);
    m.dice.setSequenceAnchorTrack (4);
    m.dice.track (2).setSampleLocked (true, false);
    m.dice.track (2).setActive (KVUnitType::volume, true);
    m.dice.track (5).setValue (KVUnitType::rearrange, 9);
}
} // namespace

// Each record written, read into a fresh model and written again gives the same text; a preset
// leaves the host-level values out and the model keeps its own.
TEST (KVStateRecords, RoundTripThroughAFreshModel)
{
    for (const bool isPreset : { false, true })
    {
        SCOPED_TRACE (isPreset ? "preset" : "host state");
        Model source;
        changeEverything (source);
        const auto text = source.write (isPreset);

        Model copy;
        copy.read (text, isPreset);
        EXPECT_EQ (copy.write (isPreset), text);
        EXPECT_EQ (copy.playhead.isSyncedToHost(), isPreset);
        EXPECT_EQ ((bool)copy.dice.isLockMode(), !isPreset);
        EXPECT_EQ (copy.dice.track (2).isSampleLocked(), !isPreset);
        EXPECT_EQ (copy.sequencer.getSmooth(), 55);
        EXPECT_TRUE (copy.sequencer.isActive (5, 3));
    }
}

// A document's tempo is clamped into the tempo control's range, as the host's is; one that is
// no tempo keeps the transport's own. A preset carries none, whatever its record holds.
struct TempoCase
{
    const char* text;
    bool isPreset;
    double expected;
};

void PrintTo (const TempoCase& c, std::ostream* os)
{
    *os << "tempo=\"" << c.text << "\"" << (c.isPreset ? " in a preset" : "");
}

class KVStateRecordTempo : public ::testing::TestWithParam<TempoCase>
{
};

TEST_P (KVStateRecordTempo, IsBoundedOrIgnored)
{
    const auto& c = GetParam();
    Model m;
    m.read (juce::String (R"(<R><Playhead sync="0" tempo=")") + c.text + R"("/><Sequencer/><Dice/></R>)", c.isPreset);

    EXPECT_EQ (m.playhead.getTempo(), c.expected);
    // The lengths the render divides and converts stay sample counts of this world.
    EXPECT_GT (m.playhead.getLoopLength(), 0);
    EXPECT_LE (m.playhead.getLoopLengthExact(), 16.0 * 24.0 * 44100.0);
    EXPECT_EQ (m.playhead.readSettings().tempo, c.expected);
}

INSTANTIATE_TEST_SUITE_P (Values, KVStateRecordTempo,
                          ::testing::Values (TempoCase{ "95.5", false, 95.5 }, TempoCase{ "1e-300", false, 10.0 },
                                             TempoCase{ "1e300", false, 999.0 }, TempoCase{ "5", false, 10.0 },
                                             TempoCase{ "2000", false, 999.0 }, TempoCase{ "1e999", false, 120.0 },
                                             TempoCase{ "nan", false, 120.0 }, TempoCase{ "inf", false, 120.0 },
                                             TempoCase{ "-inf", false, 120.0 }, TempoCase{ "0", false, 120.0 },
                                             TempoCase{ "-3", false, 120.0 }, TempoCase{ "1e-300", true, 120.0 },
                                             TempoCase{ "1e300", true, 120.0 }));

// Values out of their domain are limited or defaulted, and damaged byte records change nothing.
TEST (KVStateRecords, DamagedValuesAreLimited)
{
    Model m;
    m.read (R"(<R><Playhead sync="0" tempo="-3" quant="9" range-l="0.8" range-r="0.2"/>
               <Sequencer smooth="400" mv="-1">not a pattern</Sequencer>
               <Dice state="garbage"><T>garbage</T></Dice></R>)",
            false);

    EXPECT_EQ (m.playhead.getQuantization(), KVQuantization::thirtySecond);
    EXPECT_DOUBLE_EQ (m.playhead.getTempo(), 120.0);
    EXPECT_LE (m.playhead.getRange().getStart(), m.playhead.getRange().getEnd());
    EXPECT_EQ (m.sequencer.getSmooth(), 100);
    EXPECT_EQ (m.sequencer.getMasterVolume(), 0);
    EXPECT_FALSE (m.sequencer.isActive (0, 0));

    const auto dice = [] (const juce::String& text)
    { return juce::parseXML (text)->getChildByName ("Dice")->toString(); };
    EXPECT_EQ (dice (m.write (false)), dice (Model().write (false)));
}
