#pragma once

// A whole plug-in model in a fresh test home, with real sample files in temporary folders.

#include "core/KVProcessor.h"
#include "shared/KVStateXml.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/DeliverQueued.h"
#include "tests/support/LibraryTestAccess.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace KVTest
{
/** Writes a short mono 16-bit WAV (a quiet sine) at `file`, creating its folder. */
inline bool writeWav (const juce::File& file, int frames = 2205)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::AudioBuffer<float> data (1, frames);
    for (int i = 0; i < frames; ++i)
        data.setSample (0, i, 0.25f * std::sin (0.05f * (float)i));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (data, 0, frames);
}

/** The plug-in model with its sample library, in the test runner's home (emptied before and after). */
struct SampleLibraryFixture
{
    FreshStorage storage;
    std::unique_ptr<KVProcessor> processor = std::make_unique<KVProcessor>();
    KVManager* model = &processor->getManager();
    KVSampleManager* samples = &model->getSampleManager();

    KVAudioFile& audioFile (int track) { return model->getSequencer().getTracks()[(size_t)track]->getAudioFile(); }
    juce::File trackFile (int track)
    {
        const juce::ScopedLock sl (audioFile (track).getLock());
        return audioFile (track).getFile().file;
    }

    /** Runs the message loop until the track has read `file`. */
    bool waitForTrack (int track, const juce::File& file)
    {
        return runMessageLoopUntil (
            [&]
            { return audioFile (track).isLoaded() && !audioFile (track).isLoading() && trackFile (track) == file; });
    }

    /** Runs the message loop until every navigation request is handled and loads have settled. */
    void settle()
    {
        runMessageLoopUntil (
            [&]
            {
                if (!samples->isNavigationIdle())
                    return false;
                for (int t = 0; t < 6; ++t)
                    if (audioFile (t).isLoading())
                        return false;
                return true;
            });
        deliverQueued();
    }

    bool load (int track, const juce::File& file)
    {
        samples->loadSample (vek::File (file), (uint8_t)track);
        return waitForTrack (track, file);
    }

    /** Waits until the library file writer has nothing left to do. */
    bool waitForSave()
    {
        return runMessageLoopUntil ([&] { return KVSampleManagerTestAccess::writer (*samples).isIdle(); });
    }

    /** Writes the library file by hand and rereads it. */
    void writeLibraryFile (const juce::String& text)
    {
        KVSampleManagerTestAccess::libraryFile (*samples).getParentDirectory().createDirectory();
        KVSampleManagerTestAccess::libraryFile (*samples).replaceWithText (text);
        samples->updateContent();
    }

    /** Moves the library root through the library file, as only the file can. */
    void moveRoot (const juce::File& root)
    {
        juce::XmlElement doc (KVGlobal::sampleLibraryXmlTag);
        doc.setAttribute ("path", root.getFullPathName());
        doc.createNewChildElement ("User");
        doc.createNewChildElement ("Favorite");
        doc.createNewChildElement ("Directories");
        writeLibraryFile (doc.toString());
    }

    /** Builds a new model in place of the old one, as a restart of the host would. */
    void restart()
    {
        processor.reset();
        processor = std::make_unique<KVProcessor>();
        model = &processor->getManager();
        samples = &model->getSampleManager();
    }

    std::vector<KVPopupType> popupTypes()
    {
        deliverQueued();
        std::vector<KVPopupType> types;
        for (const auto& m : model->getPopupController().getOpenMessages())
            types.push_back (m.type);
        return types;
    }
};

#define SKIP_WITHOUT_TEST_HOME()                                                                                       \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"
} // namespace KVTest
