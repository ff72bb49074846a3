#pragma once

#include "gui/common/KVDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    What the rows of the preset and sample lists share: names cut to a length, the row text, the
    drag images and the start of a drag on the library page. Message thread only.
*/
namespace KVListRows
{
/** Message thread. `text`, or its first `limit` - 1 characters and ".." when longer than `limit`. */
juce::String cut (const juce::String& text, int limit);

/** Message thread. Draws `text` in the bold font at `fontSize` pixels, fitted on one line and
    centred-left in `area`. */
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float fontSize);

/** Message thread. A cleared ARGB image of `width` x `height` filled with `KVColours::controlMid`
    at `alpha`; the text colour of drag images is set on `g` afterwards. */
juce::Image dragImage (int width, int height, juce::uint8 alpha);

/** Message thread. The half-transparent white of the text of every drag image. */
juce::Colour dragTextColour();

/** Message thread. Starts dragging `description` from `source` on the nearest enclosing
    drag-and-drop container, the image placed at `imageOffset` from the pointer; never to other
    windows. False when no container encloses `source`. */
bool startDrag (juce::Component& source, const juce::var& description, const juce::Image& image,
                juce::Point<int> imageOffset);

/** Message thread. A row's love button: toggles on release, starts at `favourite`, and passes its
    new state to `changed` (which may rebuild the list and delete the row: it must come last). */
std::unique_ptr<KVDrawableButton> loveButton (bool favourite, std::function<void (bool)> changed);

/** Message thread. Whether the primary pointer is still down less than `limit` pixels from where
    it was pressed: a long press that starts a drag. */
bool isHeldStill (double limit);

/** Message thread. Whether `e` comes from the primary pointer, the only one rows follow. */
inline bool isPrimary (const juce::MouseEvent& e)
{
    return e.source.getIndex() == 0;
}
} // namespace KVListRows
