#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>
#include <thread>

namespace KVTest
{
/** A small window of another program on the virtual display that accepts a drag of files, as a
    host's track or a file manager does: it speaks the X drag-and-drop protocol (accepts any
    position, asks for "text/uri-list" on the drop, answers finished) on a connection and thread of
    its own. Made and destroyed on the message thread; the results may be read on any thread. */
class XDropTarget
{
public:
    /** Shows the window at `screenArea`; `isOpen` says whether it could. */
    explicit XDropTarget (juce::Rectangle<int> screenArea);
    ~XDropTarget();
    XDropTarget (const XDropTarget&) = delete;
    XDropTarget& operator= (const XDropTarget&) = delete;

    bool isOpen() const { return display != nullptr; }
    /** True once the window shows on the screen. */
    bool isShowing() const { return mapped.load(); }
    /** True once a drag over the window asked where it is (and was told the drop is welcome). */
    bool isDraggedOver() const { return draggedOver.load(); }
    /** True once a drop delivered its data. */
    bool hasDrop() const { return dropped.load(); }
    /** The local files of the dropped "text/uri-list" (valid once `hasDrop`). */
    juce::Array<juce::File> droppedFiles() const;

    const juce::Rectangle<int> area;

private:
    void run();
    void handle (void* event);

    void* display = nullptr;
    unsigned long window = 0, source = 0;
    std::atomic<bool> running{ true }, mapped{ false }, draggedOver{ false }, dropped{ false };
    juce::String uriList; // written by the thread before `dropped` is set
    std::thread thread;
};
} // namespace KVTest
