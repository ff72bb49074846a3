#pragma once

#include "library/KVPresetManager.h"

/**
    Turns a chosen picture into a pack image: decodes it (unless an image was given), scales it to
    fit the library's square box, writes it as a PNG under the first free name in ImageCache, and
    hands the result to the message thread. There, and only if the library and the destination (a
    pack, or the browser's pending image) still exist, the destination takes the image, listeners
    hear packImageUpdated with the pack's index at that moment, and a pack's library is saved.
    The job itself touches nothing but files and its own copies.
*/
class KVPresetManager::CreatePackImageJob : public juce::ThreadPoolJob
{
public:
    /** Message thread. `pack` or `pending` (either may be null) is the destination. */
    CreatePackImageJob (KVPresetManager& library, Pack* pack, PendingImage* pending, juce::File file,
                        juce::Image image);

    /** Worker thread. */
    JobStatus runJob() override;

    /** Any thread. The size of a picture scaled to fit a square box of `box` pixels, neither side
        below one pixel. */
    static juce::Rectangle<int> fittedSize (int width, int height, float box);

    /** Worker thread. Writes `image` as a PNG named after `pictureFile` ("img" without one) in
        `folder`, taking the first free name; the file's name without extension, or empty when it
        could not be written (no file is left behind then). */
    static juce::String writeImage (const juce::Image& image, const juce::File& pictureFile, const juce::File& folder);

private:
    juce::WeakReference<KVPresetManager> library;
    juce::WeakReference<Pack> pack;
    juce::WeakReference<PendingImage> pending;
    const bool forPack, hasDestination;
    const juce::File file;
    const juce::Image image;
    const juce::File imageCacheFolder;
    const float box;
};
