#pragma once

#include "library/KVPresetManager.h"

#include "shared/vek/ZipWriter.h"

/**
    Writes a pack archive: the pack's image, its preset files, every sample they use (each file
    once) and the header "pack.kvx" that ties them together, all stored uncompressed. It works on
    its own copy of the pack, taken when the export starts, so edits or removal of the pack do not
    reach it. The archive is written beside the target and renamed over it when complete; a failed
    or short write leaves no archive and is reported. Results go to the message thread, where they
    are dropped if the library has gone.
*/
class KVPresetManager::ExportPackJob : public juce::ThreadPoolJob
{
public:
    /** Message thread. Copies the pack. */
    ExportPackJob (KVPresetManager& library, const Pack& pack, juce::File target, std::function<void (bool)> onDone);

    /** Worker thread. Always finishes. */
    JobStatus runJob() override;

    /** Any thread. The header file in the temporary folder, named after the pack. */
    static juce::File headerFileFor (const juce::String& packName);

private:
    /** Worker thread. Adds the entries to `zip` and builds the header; false when the header file
        cannot be made. */
    bool collect (vek::ZipWriter& zip);
    /** Worker thread. Writes the archive beside the target and moves it into place. */
    bool writeArchive (vek::ZipWriter& zip);
    void finish (bool written, bool report);

    juce::WeakReference<KVPresetManager> library;
    const KVSampleManager& sampleManager; ///< outlives the job: the model stops its jobs first
    const juce::String name, author, description, sfolder, imageName;
    const juce::Image image;
    std::vector<juce::File> presetFiles; ///< in the pack's set order
    const juce::File imageFile, target;
    std::function<void (bool)> onDone;
};
