#include "gui/sequencer/KVBottomPanel.h"
#include "tests/gui/sequencer/KVBottomFixture.h"

#include <gtest/gtest.h>

namespace
{
using C = KVBottomPanel::Control;

struct Bar : KVTest::BottomFixture
{
    KVBottomPanel bar{ model };
    Bar()
    {
        bar.setBounds (0, 0, 1064, 108);
        bar.setVisible (true);
    }

    void click (C c) { KVTest::Mouse::centreClick (bar.getButton (c)); }
    bool on (C c) { return bar.getButton (c).getToggleState(); }
};
} // namespace

// The snapshot actions act as one radio group through the model: MOVE then LOCK leaves LOCK alone
// on; clicking the one that is on returns to recall with all three off.
TEST (KVBottomPanel, SnapshotActionButtonsFollowTheModel)
{
    struct Step
    {
        C click;
        KVSnapshotAction action;
    };
    Bar b;
    for (auto s : { Step{ C::move, KVSnapshotAction::move }, Step{ C::lock, KVSnapshotAction::lock },
                    Step{ C::lock, KVSnapshotAction::recall }, Step{ C::clear, KVSnapshotAction::clear },
                    Step{ C::move, KVSnapshotAction::move } })
    {
        b.click (s.click);
        EXPECT_EQ (b.model.getPerformanceState().snapshotAction, s.action);
        EXPECT_EQ (b.on (C::move), s.action == KVSnapshotAction::move);
        EXPECT_EQ (b.on (C::lock), s.action == KVSnapshotAction::lock);
        EXPECT_EQ (b.on (C::clear), s.action == KVSnapshotAction::clear);
    }
}

// The toggles call their setters, and a change made elsewhere shows without calling back.
TEST (KVBottomPanel, TogglesMirrorHoldsQuantiseAndEffects)
{
    Bar b;
    b.click (C::holdCue);
    b.click (C::quantise);
    auto s = b.model.getPerformanceState();
    EXPECT_TRUE (s.holdCue && s.quantMode);

    b.model.setHoldSolo (true);
    b.model.setHoldSnapshot (true);
    b.model.setApplyEffectsInCueMode (!b.model.getSequencerSettings().applyEffectsInCueMode);
    EXPECT_TRUE (b.on (C::holdSolo));
    EXPECT_TRUE (b.on (C::holdSnapshot));
    EXPECT_EQ (b.on (C::fx), b.model.getSequencerSettings().applyEffectsInCueMode);
    EXPECT_EQ (b.bar.getButton (C::fx).getButtonText(), "FX OFF");
}

// Buttons sit in the label strip: FX and HOLD at the right end of STEMS, HOLD at the end of
// SEQUENCER, and the snapshot buttons from Q at the right edge leftwards.
TEST (KVBottomPanel, LaysOutTheButtonsInTheLabelStrip)
{
    Bar b;
    const auto strip = (int)(108 * 27.3 / 100), gap = (int)(strip * 9 / 100.0) + 2, w = (int)(1064 * 6.3 / 100);
    EXPECT_EQ (b.bar.getButton (C::holdCue).getBounds(), juce::Rectangle<int> (266 - gap - w, 0, w, strip));
    EXPECT_EQ (b.bar.getButton (C::fx).getRight(), b.bar.getButton (C::holdCue).getX());
    EXPECT_EQ (b.bar.getButton (C::holdSolo).getRight(), 532 - gap);
    EXPECT_EQ (b.bar.getButton (C::quantise).getBounds(), juce::Rectangle<int> (1064 - gap - strip, 0, strip, strip));
    EXPECT_EQ (b.bar.getButton (C::generate).getX(), 1064 - gap - strip - 6 * w);

    b.click (C::quantise);
    b.click (C::move);
    KVTest::snapshotAndSave (b.bar, "performance-bar");
    KVTest::snapshotAndSave (b.bar, "performance-bar-2x", 2.0f);
}
