// Teardown of several instances whose pools are busy loading, while every core is kept busy: the
// worker threads must be joined, never killed (a forced stop aborts the host).
#include "core/KVProcessor.h"
#include "engine/track/KVTrack.h"
#include "tests/core/FreshStorage.h"
#include "tests/support/BusyCores.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Records what JUCE logs; a thread stopped by force is announced through the logger. */
struct RecordingLogger : juce::Logger
{
    RecordingLogger() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~RecordingLogger() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        messages.add (message);
    }

    juce::StringArray get() const
    {
        const juce::ScopedLock sl (lock);
        return messages;
    }

    juce::Logger* previous;
    juce::CriticalSection lock;
    juce::StringArray messages;
};

int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

void writeTone (const juce::File& file, int seconds, float frequency)
{
    juce::AudioBuffer<float> tone (2, 44100 * seconds);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            tone.setSample (c, i, 0.5f * std::sin (frequency * (float)i));
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.release(), 44100.0, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
}

TEST (KVTeardown, EightLoadingInstancesOnABusyMachineJoinEveryThread)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";
    FreshStorage storage;
    KVTest::TempFolder temp;
    std::array<juce::File, 6> samples;
    for (size_t t = 0; t < samples.size(); ++t)
    {
        samples[t] = temp / ("tone" + juce::String ((int)t) + ".wav");
        writeTone (samples[t], 20, 0.02f + 0.01f * (float)t);
    }

    // Threads made once per process (timers, shared readers) exist after a first instance.
    {
        KVProcessor warmUp;
        warmUp.getManager().getSequencer().getTracks()[0]->getAudioFile().loadFromFile (vek::File (samples[0]), false);
        KVTest::runMessageLoopUntil (
            [&] { return warmUp.getManager().getSequencer().getTracks()[0]->getAudioFile().isLoaded(); });
    }
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([base = threadCount()] { return threadCount() <= base; }));
    const int baseline = threadCount();

    RecordingLogger log;

    // Round 0 tears down while every load job runs or waits; later rounds let some loads end, so
    // waveform jobs run too.
    for (int round = 0; round < 3; ++round)
    {
        {
            const KVTest::BusyCores busy;
            std::vector<std::unique_ptr<KVProcessor>> instances;
            for (int i = 0; i < 8; ++i)
            {
                instances.push_back (std::make_unique<KVProcessor>());
                for (size_t t = 0; t < samples.size(); ++t)
                    instances.back()->getManager().getSequencer().getTracks()[t]->getAudioFile().loadFromFile (
                        vek::File (samples[t]), false);
            }
            // The first instances may have finished loading while the others were built.
            EXPECT_GT (instances.back()->getManager().getPool().getNumJobs(), 0) << "round " << round;

            if (round > 0)
                KVTest::runMessageLoopUntil (
                    [&]
                    { return instances.back()->getManager().getSequencer().getTracks()[0]->getAudioFile().isLoaded(); },
                    200 * round);
            instances.clear();
        }

        // Joined threads may take a moment to leave the task list; a thread left running never does.
        EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return threadCount() <= baseline; }))
            << "round " << round << ": " << threadCount() << " threads, " << baseline << " before";
    }

    for (const auto& message : log.get())
        EXPECT_FALSE (message.containsIgnoreCase ("killing thread")) << message;
}
} // namespace
