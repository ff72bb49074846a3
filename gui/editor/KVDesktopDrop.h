#pragma once

#include "gui/editor/KVXdndProxy.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class KVPopupService;

/**
    Drags of files from other programs onto the editor while a host embeds it: the proxy
    (`KVXdndProxy`) of the host's window brings them here, and they reach the editor's own drop
    targets (the track rows, the sample button, the sample lanes) as JUCE's drops do, highlight
    included. A drop that names nothing loadable (a remote URI, an escape that does not decode, a
    missing or non-audio file) is reported and changes nothing. Message thread.
*/
class KVDesktopDrop : private juce::ComponentMovementWatcher, private KVXdndProxy::Client
{
public:
    /** Message thread. Follows `editor` onto whatever window the host gives it. */
    KVDesktopDrop (juce::Component& editor, KVPopupService& popups);
    ~KVDesktopDrop() override;

private:
    void componentPeerChanged() override;
    void componentMovedOrResized (bool, bool) override {}
    void componentVisibilityChanged() override {}

    bool dragMoved (juce::Point<float> where, const juce::StringArray& uris) override;
    void dragExited() override;
    void dropped (juce::Point<float> where, const juce::StringArray& uris) override;

    /** The drop target under `where` in the editor's window, and the point in its coordinates. */
    juce::Component* targetAt (juce::Point<float> where, juce::Point<int>& local) const;
    /** Splits `uris` into local paths and the entries that name no local file. */
    void decode (const juce::StringArray& uris);

    juce::Component& editor;
    KVPopupService& popups;
    std::unique_ptr<KVXdndProxy> proxy;
    void* proxiedWindow = nullptr;
    juce::Component::SafePointer<juce::Component> current; // the target under the drag, told it entered
    juce::StringArray files, unusable;
};
