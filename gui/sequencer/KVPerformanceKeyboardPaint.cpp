// The performance keyboard's drawing: every key from the model's flags, then the label strip.
#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/sequencer/KVPerformanceKeyboard.h"
#include "shared/KVColours.h"

#include <algorithm>

namespace
{
// Keys 0 to 11 read flags.cue, 12 to 23 read flags.solo, and keys from here up index
// flags.snapshots by key minus 24. The other functions branch on this one boundary.
constexpr int firstSnapshotKey = 24;
const auto mouseOverColour = KVColours::controlGrey.withAlpha ((uint8_t)0x66);

// Gives the flag index of a white key in the two lower octaves, and -1 for black keys and for keys
// outside them. Key 16 is 4 in its octave, so it gives 2. Test for a negative result before using
// it as an index.
int flagIndexOf (int key)
{
    // One entry per semitone. The range test in the return runs first, so a negative key never
    // reaches the table.
    static constexpr int indices[] = { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 };
    return key >= 0 && key < firstSnapshotKey ? indices[key % 12] : -1;
}

/** A rounded rectangle with only the bottom corners rounded. */
void fillBottomRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    // Graphics::fillRoundedRectangle rounds all four corners, so a path is needed. The four flags
    // stand for top left, top right, bottom left and bottom right.
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, false, false, true, true);
    g.fillPath (p);
}
} // namespace

// Chooses a key's fill as a ranking where the first match wins. For the lower octaves that is a
// set flag, then a pending press, then the mouse; for snapshots a pending slot comes before
// pressed, held and loaded ones.
juce::Colour KVPerformanceKeyboard::keyColour (int key, bool isOver) const
{
    // Read once, so each test below judges the same state even if it changes during the call.
    const auto state = model.getPerformanceState(); // lock-free

    if (key < firstSnapshotKey)
    {
        const auto i = flagIndexOf (key);
        if (i < 0)
            return KVColours::panelBackground;

        // Searches both arrays, because a flag in either octave stops key 12 from lighting by
        // default.
        const auto anyFlag = std::find (flags.cue.begin(), flags.cue.end(), true) != flags.cue.end()
                             || std::find (flags.solo.begin(), flags.solo.end(), true) != flags.solo.end();
        const auto set = (key < 12 ? flags.cue : flags.solo)[(size_t)i];
        // Index 0 is red and the others shift down by one: key 4 has index 2 and takes
        // trackActive[1].
        const auto lit = i == 0 ? KVColours::controlRed : KVColours::trackActive[(size_t)i - 1];

        // Key 12 also lights without its flag, but only while playing outside performance mode
        // with no cue or solo set.
        if (set || (key == 12 && !performanceMode && playing && !anyFlag))
            return lit;
        // One bit per key: key 14 tests 0x4000. Keys here are below 24, so the shift stays inside
        // 32 bits.
        if ((state.pendingPresses & (uint32_t{ 1 } << key)) != 0)
            return lit.withAlpha ((uint8_t)0x80);
        return isOver ? KVColours::panelBackground.overlaidWith (mouseOverColour) : KVColours::panelBackground;
    }

    // Key 24 is slot 0. There is no upper check, so the key must lie within the snapshots array.
    const auto s = key - firstSnapshotKey;
    const auto& slot = flags.snapshots[(size_t)s];
    const auto base = juce::MidiMessage::isMidiNoteBlack (key) ? KVColours::controlMid : KVColours::panelBackground;
    const auto down = slot.user ? KVColours::snapshotUserDown : KVColours::snapshotDown;

    juce::Colour c;
    // Tested first, so a slot that is both pending and pressed shows the half-transparent colour.
    if (s == state.pendingSnapshot)
        c = down.withAlpha ((uint8_t)0x80);
    else if ((s == heldSlot && state.snapshotAction == KVSnapshotAction::recall) || s == state.pressedSnapshot)
        c = down;
    else if (playing && s == flags.loadedSnapshot)
        c = down;
    else if ((heldSlot != noSlot && s == heldSlot) || (heldSlot == noSlot && (isOver || s == flags.loadedSnapshot)))
        c = base.overlaidWith (mouseOverColour);
    else
        c = base;

    // The blink goes over whichever colour won above, so it shows on pressed keys too. Zero alpha
    // means no blink.
    const auto blinkColour = blinkColours[(size_t)s];
    return blinkColour.getAlpha() != 0 ? c.overlaidWith (blinkColour) : c;
}

void KVPerformanceKeyboard::paint (juce::Graphics& g)
{
    // The base class draws the keys through drawWhiteNote and drawBlackNote. The strip must
    // follow, because the gap fill of a black key starts at the top of its area, inside the strip.
    juce::MidiKeyboardComponent::paint (g);
    paintStrip (g);
}

void KVPerformanceKeyboard::drawWhiteNote (int key, juce::Graphics& g, juce::Rectangle<float> area, bool, bool isOver,
                                           juce::Colour, juce::Colour)
{
    const auto strip = (float)stripHeight;
    // Insetting 0.6 on each side leaves 1.2 pixels between neighbouring white keys. The limits
    // stop a very small component from giving negative sizes.
    const juce::Rectangle<float> body (area.getX() + 0.6f, area.getY() + strip + 1.2f,
                                       juce::jmax (area.getWidth() - 1.2f, 0.0f),
                                       juce::jmax (area.getHeight() - strip - 1.2f, 0.0f));
    g.setColour (keyColour (key, isOver));
    g.fillRoundedRectangle (body, (float)getHeight() * 0.03f);
    drawKey (key, g, body, true);
}

void KVPerformanceKeyboard::drawBlackNote (int key, juce::Graphics& g, juce::Rectangle<float> area, bool, bool isOver,
                                           juce::Colour)
{
    // The gap around a black key is cut into its white neighbours.
    const auto corner = (float)getHeight() * 0.03f;
    g.setColour (KVColours::editorBackground);
    g.fillRoundedRectangle (area, corner);

    const auto strip = (float)stripHeight;
    const juce::Rectangle<float> body (area.getX() + 1.2f, area.getY() + strip + 1.2f,
                                       juce::jmax (area.getWidth() - 2.4f, 0.0f),
                                       juce::jmax (area.getHeight() - strip - 2.4f, 0.0f));
    g.setColour (keyColour (key, isOver));
    fillBottomRounded (g, body, corner);
    // Black keys below 24 have no flag, stripe or lock, so only snapshot keys go on.
    if (key >= firstSnapshotKey)
        drawKey (key, g, body, false);
}

// Adds the stripe, lock icon and text over a body the caller has already filled. A black key stops
// before the text.
void KVPerformanceKeyboard::drawKey (int key, juce::Graphics& g, juce::Rectangle<float> body, bool white)
{
    const auto H = (float)getHeight();
    const auto corner = H * 0.03f;
    const auto stripeH = juce::jmin (body.getHeight(), H * 0.036f);
    const auto stripeTop = body.getBottom() - stripeH;

    // The foot stripe: the track's colour, or a stored snapshot's kind.
    juce::Colour stripe;
    const auto i = flagIndexOf (key);
    auto locked = false;
    if (key < firstSnapshotKey)
    {
        // Index 0 belongs to all tracks and black keys give -1; both leave the stripe at its
        // transparent default, which skips the fill below.
        if (i > 0)
            stripe = KVColours::track[(size_t)i - 1];
    }
    else
    {
        const auto& slot = flags.snapshots[(size_t)key - firstSnapshotKey];
        if (slot.valid)
            stripe = slot.user ? KVColours::snapshotUser : KVColours::controlRed;
        locked = slot.locked;
    }
    if (!stripe.isTransparent())
    {
        g.setColour (stripe);
        fillBottomRounded (g, body.withTop (stripeTop), corner);
    }

    if (locked)
    {
        // The icon box sits just above the stripe. With H = 200 and a tall enough body, b is 50
        // and the box is 22 high, ending 14 above the stripe.
        const auto b = juce::jmin (body.getHeight() - stripeH, H * 0.25f);
        const juce::Rectangle<float> box (body.getX(), stripeTop - b + H * 0.07f, body.getWidth(),
                                          juce::jmax (b - H * 0.14f, 0.0f));
        if (auto* icon = KVImages::get ("lock_off"))
            icon->drawWithin (g, box, juce::RectanglePlacement::centred, 1.0f);
        // A locked key shows the icon in place of text.
        return;
    }

    if (!white)
        return;

    const auto top = H * 0.70f + H * 0.01f;
    const juce::Rectangle<float> text (body.getX(), top, body.getWidth(),
                                       juce::jmax (stripeTop - H * 0.01f - top, 0.0f));
    if (key == 0 || key == 12)
    {
        auto upper = text;
        // removeFromBottom also shortens `upper`, so this split must come before either half is
        // drawn.
        const auto lower = upper.removeFromBottom (text.getHeight() / 2.0f);
        g.setColour (KVColours::textGrey);
        g.setFont (KVFonts::regular (H * 0.08f));
        g.drawText (getWhiteNoteText (key), upper, juce::Justification::centred, true);
        g.setColour (KVColours::textWhite);
        g.setFont (KVFonts::bold (H * 0.09f, 0.1f));
        g.drawText ("ALL", lower, juce::Justification::centred, true);
    }
    else if (key < firstSnapshotKey)
    {
        g.setColour (KVColours::textWhite);
        g.setFont (KVFonts::bold (H * 0.09f, 0.1f));
        // Keys 0 and 12 are handled above, so i runs from 1 to 6 here: key 23 shows 6.
        g.drawText (juce::String (i), text, juce::Justification::centred, true);
    }
    else if (key == 24 || key == 36)
    {
        g.setColour (KVColours::textGrey);
        g.setFont (KVFonts::regular (H * 0.08f));
        g.drawText (getWhiteNoteText (key), text, juce::Justification::centred, true);
    }
}

void KVPerformanceKeyboard::paintStrip (juce::Graphics& g)
{
    const auto W = (float)getWidth(), H = (float)getHeight(), strip = (float)stripHeight;
    const auto quarter = W * 0.25f;
    // The first two boxes take a quarter of the width each and the third takes half. At W = 800
    // they span 0 to 199.4, 200.6 to 399.4 and 400.6 to 799.4.
    const juce::Rectangle<float> boxes[] = { { 0.0f, 0.0f, quarter - 0.6f, strip },
                                             { quarter + 0.6f, 0.0f, quarter - 1.2f, strip },
                                             { W * 0.5f + 0.6f, 0.0f, W * 0.5f - 1.2f, strip } };
    // Images, titles and boxes share the index b, so the three arrays must keep the same order.
    static constexpr KVImageKey images[] = { "performance_cue", "performance_solo", "performance_snapshot" };
    static const char* titles[] = { "STEMS", "SEQUENCER", "REMIXES" };

    for (int b = 0; b < 3; ++b)
    {
        // A copy, because each removeFromLeft cuts it down; what remains holds the title.
        auto box = boxes[b];
        g.setColour (KVColours::panelBackground);
        g.fillRoundedRectangle (box, H * 0.03f);

        box.removeFromLeft (juce::jmin (box.getWidth(), strip * 0.2f));
        const auto slot = box.removeFromLeft (juce::jmin (box.getWidth(), strip * 1.2f));
        if (auto* image = KVImages::get (images[b]))
            image->drawWithin (g, slot.reduced (0.0f, strip * (b == 0 ? 0.36f : 0.30f)),
                               juce::RectanglePlacement::centred, 1.0f);

        g.setColour (KVColours::textWhite);
        g.setFont (KVFonts::bold (strip * 0.35f, 0.1f));
        g.drawText (titles[b], box, juce::Justification::centredLeft, true);
    }
}
