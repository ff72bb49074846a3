/*
 * Lays out an editor of its own at the hosted editor's size and converts its components' bounds
 * into editor coordinates to aim by.
 */
#include "tests/gui/editor/window/EditorLayoutTwin.h"

#include "tests/gui/editor/OpenEditor.h"

namespace KVTest
{
EditorLayoutTwin::EditorLayoutTwin()
{
    answerStartupMessages (processor);
    editor = openEditor (processor);
}

EditorLayoutTwin::~EditorLayoutTwin()
{
    // The editor goes first, while the processor and model it refers to still live.
    editor.reset();
}

void EditorLayoutTwin::setSize (juce::Point<int> size)
{
    editor->setSize (size.x, size.y);
}

juce::Point<int> EditorLayoutTwin::centreOf (juce::Component& c, juce::Point<int> offset) const
{
    return boundsOf (c).getCentre() + offset;
}

juce::Rectangle<int> EditorLayoutTwin::boundsOf (juce::Component& c) const
{
    return editor->getLocalArea (&c, c.getLocalBounds());
}
} // namespace KVTest
