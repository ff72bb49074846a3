#pragma once

#include "core/KVManager.h"
#include "core/KVProcessor.h"
#include "shared/KVColours.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/SettleModel.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <memory>

namespace KVTest
{
/** A real processor with its model door, answered start-up messages, and helpers the performance
    bar, mixer and export tests share. It holds the test home's folders alone, as every fixture
    with a model does: another test process clearing them would take its exported loops along.
    Message thread. */
struct BottomFixture
{
    FreshStorage storage;
    TempFolder folder;
    std::unique_ptr<KVProcessor> processor = std::make_unique<KVProcessor>();
    KVManager& manager = processor->getManager();
    KVEditorModel& model = processor->getEditorModel();

    BottomFixture()
    {
        settle (manager); // what the start-up reported
        auto& popups = manager.getPopupController();
        while (!popups.getOpenMessages().empty())
            popups.answerTopMessage (0);
    }

    /** A two-second stereo sine loop written here. */
    juce::File writeLoop (const juce::String& name, double rate = 44100.0)
    {
        const auto file = folder / name;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
        juce::AudioBuffer<float> buffer (2, (int)(rate * 2.0));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.3f * std::sin ((float)i * 0.05f));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }

    /** Prepares the processor and loads a loop into `track`; true once it is loaded. */
    bool loadTrack (uint8_t track)
    {
        processor->prepareToPlay (44100.0, 512);
        manager.getSampleManager().loadSample (vek::File (writeLoop ("loop" + juce::String (track) + ".wav")), track);
        return runMessageLoopUntil ([&]
                                    { return manager.getSequencer().getTracks()[track]->getAudioFile().isLoaded(); });
    }

    /** Runs python3 with `script` and the arguments; its standard output, trimmed. */
    static juce::String python (const juce::String& script, const juce::StringArray& args)
    {
        juce::ChildProcess child;
        juce::StringArray command{ "python3", "-c", script };
        command.addArray (args);
        if (!child.start (command))
            return "python3 did not start";
        const auto out = child.readAllProcessOutput();
        child.waitForProcessToFinish (20000);
        return out.trim();
    }
};
} // namespace KVTest
