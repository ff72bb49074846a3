/*
 * Turns drags reported by the window proxy into JUCE file-drag calls on the editor's drop targets.
 * Each move or drop decodes the URIs into `files` and `unusable`, then looks up the target under
 * the pointer. `current` remembers the target that was told of the drag, so that it gets one
 * enter, then moves, then an exit. A change of native window ends the drag and replaces the proxy.
 */
#include "gui/editor/KVDesktopDrop.h"

#include "gui/common/KVDropCheck.h"
#include "shared/KVFileUri.h"
#include "shared/KVPopupService.h"

KVDesktopDrop::KVDesktopDrop (juce::Component& e, KVPopupService& p)
    : juce::ComponentMovementWatcher (&e), editor (e), popups (p)
{
    // The watcher reports changes only; this call covers an editor that is already on a window.
    componentPeerChanged();
}

KVDesktopDrop::~KVDesktopDrop()
{
    dragExited();
}

void KVDesktopDrop::componentPeerChanged()
{
    auto* peer = editor.getPeer();
    auto* window = peer != nullptr ? peer->getNativeHandle() : nullptr;
    // The same native window keeps its running proxy.
    if (window == proxiedWindow)
        return;
    dragExited();
    proxy.reset();
    proxiedWindow = window;
    if (window != nullptr)
        proxy = std::make_unique<KVXdndProxy> ((unsigned long)(juce::pointer_sized_uint)window,
                                               static_cast<KVXdndProxy::Client&> (*this));
}

juce::Component* KVDesktopDrop::targetAt (juce::Point<float> where, juce::Point<int>& local) const
{
    auto& top = *editor.getTopLevelComponent();
    // `where` is a fraction of the window's size: (0.5, 0.25) in a window of 800 by 600 is the
    // point (400, 150).
    const auto inTop =
        juce::Point<float> (where.x * (float)top.getWidth(), where.y * (float)top.getHeight()).roundToInt();
    // The deepest component is often just a child of the target, so the search climbs through its
    // parents. `local` is written only when a target is found.
    for (auto* c = top.getComponentAt (inTop); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::FileDragAndDropTarget*> (c) != nullptr)
        {
            local = c->getLocalPoint (&top, inTop);
            return c;
        }
    return nullptr;
}

void KVDesktopDrop::decode (const juce::StringArray& uris)
{
    files.clear();
    unusable.clear();
    for (const auto& uri : uris)
    {
        const auto file = KVFileUri::toFile (uri);
        // An empty file marks a URI that gave no local path; the URI itself is kept for the
        // message.
        if (file == juce::File())
            unusable.add (uri);
        else
            files.add (file.getFullPathName());
    }
}

bool KVDesktopDrop::dragMoved (juce::Point<float> where, const juce::StringArray& uris)
{
    decode (uris);
    juce::Point<int> local;
    auto* target = targetAt (where, local);
    if (target != current.getComponent())
        dragExited();
    if (target == nullptr)
        return false;

    // A list it cannot use still lands on the target's place, so that the drop can say why.
    auto& drop = *dynamic_cast<juce::FileDragAndDropTarget*> (target);
    if (unusable.isEmpty() && drop.isInterestedInFileDrag (files))
    {
        if (current == nullptr)
            drop.fileDragEnter (files, local.x, local.y);
        current = target;
        drop.fileDragMove (files, local.x, local.y);
    }
    return true;
}

void KVDesktopDrop::dragExited()
{
    // The safe pointer is null if the target was deleted during the drag, and then nobody is told.
    if (auto* c = current.getComponent())
        dynamic_cast<juce::FileDragAndDropTarget*> (c)->fileDragExit (files);
    current = nullptr;
}

void KVDesktopDrop::dropped (juce::Point<float> where, const juce::StringArray& uris)
{
    decode (uris);
    juce::Point<int> local;
    auto* target = targetAt (where, local);
    current = nullptr;
    auto* drop = dynamic_cast<juce::FileDragAndDropTarget*> (target);
    if (drop == nullptr)
        return;

    // Missing files are named too (the list may have been made before they went away), and files
    // whose format's reader refuses them.
    unusable.addArray (KVDropCheck::unusable (files));
    // All or nothing: one unusable entry among ten keeps the other nine from loading too.
    if (unusable.isEmpty() && drop->isInterestedInFileDrag (files))
    {
        drop->filesDropped (files, local.x, local.y);
        return;
    }
    // A refused drop ends as an exit for the target, and the popup lists the entries one per line.
    drop->fileDragExit (files);
    if (unusable.isEmpty())
        unusable = files; // files, but none this place loads
    popups.addPopupMessage (KVPopupType::missingSamples, unusable.joinIntoString ("\r\n"), {}, nullptr);
}
