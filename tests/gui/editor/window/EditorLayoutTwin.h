#pragma once

#include "core/KVProcessor.h"
#include "gui/editor/KVEditor.h"
#include "tests/core/FreshStorage.h"

#include <memory>

namespace KVTest
{
/** Where a person finds a control in the hosted editor: the same editor built in this process on a
    model of its own and laid out at the hosted window's size, so that the pointer aims at a
    control's real bounds rather than at guessed numbers. Build it before anything changes HOME (it
    holds the runner's storage, as every in-process model must). Message thread. */
class EditorLayoutTwin
{
public:
    EditorLayoutTwin();
    ~EditorLayoutTwin();

    /** Lays the twin out at `size` (the hosted editor's). */
    void setSize (juce::Point<int> size);
    /** The centre of `c` (a component of the twin) in the editor's coordinates, moved by `offset`. */
    juce::Point<int> centreOf (juce::Component& c, juce::Point<int> offset = {}) const;
    /** The bounds of `c` (a component of the twin) in the editor's coordinates. */
    juce::Rectangle<int> boundsOf (juce::Component& c) const;

    KVEditor& get() { return *editor; }

private:
    FreshStorage storage;
    KVProcessor processor;
    std::unique_ptr<KVEditor> editor;
};
} // namespace KVTest
