#pragma once

#include "control/export/KVExportManager.h"
#include "control/export/KVOfflineProcessor.h"
#include "engine/sequencer/KVRenderHarness.h"
#include "engine/track/KVTrack.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace KVTest
{
/** A loop (stereo, or its left channel alone) with a dense chord, a little noise and clicks every
    100 ms, so that both the level and the timing of two renders can be compared almost everywhere. */
inline juce::File writeExportSample (const juce::File& folder, const juce::String& name, int seed, double seconds = 1.0,
                                     int channels = 2)
{
    constexpr double rate = 44100.0;
    const auto file = folder.getChildFile (name + ".wav");
    const auto frames = (int)(seconds * rate);
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random r (seed);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < frames; ++i)
    {
        const auto t = (double)i / rate;
        const auto chord = std::sin (twoPi * (110.0 + 10 * seed) * t) + 0.5 * std::sin (twoPi * 165.0 * t + seed);
        const auto click = i % 4410 < 40 ? 0.3 : 0.0;
        audio.setSample (0, i, (float)(0.15 * chord + click + 0.02 * r.nextFloat()));
        audio.setSample (1, i, (float)(0.12 * chord + click + 0.02 * r.nextFloat()));
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int)channels, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}

/** What the independent reader (Python's wave and struct modules) found in a WAV file. */
struct WavContents
{
    bool ok = false;
    juce::var info; // riff, channels, sample_width, rate, frames, description, date, time
    std::array<std::vector<float>, 2> samples;

    int frames() const { return (int)info["frames"]; }
};

/** Reads `file` with tests/control/wavinfo.py; with `withSamples` also its samples. */
inline WavContents readWav (const juce::File& file, bool withSamples = true)
{
    WavContents result;
    const auto raw = file.getSiblingFile (".samples-" + file.getFileName() + ".f32");
    juce::StringArray command{ "python3", TAVORIN_TEST_SCRIPTS "/wavinfo.py", file.getFullPathName() };
    if (withSamples)
        command.add (raw.getFullPathName());

    juce::ChildProcess python;
    if (!python.start (command))
        return result;

    const auto output = python.readAllProcessOutput();
    python.waitForProcessToFinish (60000);
    result.info = juce::JSON::parse (output);
    result.ok = python.getExitCode() == 0 && result.info.isObject();

    if (result.ok && withSamples)
    {
        juce::MemoryBlock block;
        raw.loadFileAsData (block);
        raw.deleteFile();
        const auto* values = static_cast<const float*> (block.getData());
        const auto count = block.getSize() / sizeof (float) / 2;
        for (size_t i = 0; i < count; ++i)
        {
            result.samples[0].push_back (values[2 * i]);
            result.samples[1].push_back (values[2 * i + 1]);
        }
    }

    return result;
}

/** A headless engine (4096-sample blocks) with an export manager on it. */
class ExportRig
{
public:
    enum class Outcome
    {
        refused,  ///< exportAudioFile returned false
        finished, ///< onFinished ran
        stopped,  ///< onRenderStopped ran
        timedOut
    };

    static KVRenderHarness::Format format()
    {
        KVRenderHarness::Format f;
        f.blockSize = KVExportManager::OfflineProcessor::blockSize;
        return f;
    }

    /** Message thread. A transport of 120 beats per minute at the given quantization. */
    explicit ExportRig (KVQuantization quantization = KVQuantization::thirtySecond)
        : harness (std::make_unique<KVRenderHarness> (format()))
    {
        harness->prepare (120.0, quantization);
        makeManager();
    }

    ~ExportRig()
    {
        manager.reset();
        harness.reset();
    }

    void makeManager()
    {
        manager = std::make_unique<KVExportManager> (harness->getPlayhead(), harness->getSequencer(),
                                                     [this] (KVPopupType type, juce::String text)
                                                     {
                                                         const juce::ScopedLock sl (messageLock);
                                                         messages.push_back ({ type, text });
                                                     });
        manager->setCallbacks ({}, [this] { ++stoppedCalls; });
    }

    /** Message thread. Loads the sample into track t, prepares the tracks again. */
    void load (int t, const juce::File& file)
    {
        ASSERT_TRUE (harness->loadSample (t, file));
        harness->getSequencer().prepare();
    }

    /** Message thread. Starts an export and runs the message loop until it has ended. */
    Outcome exportAndWait (uint8_t which, const juce::File& file, int timeoutMs = 60000)
    {
        bool finished = false;
        if (!manager->exportAudioFile (kvCode<KVExportTarget> (which), file, [&finished] { finished = true; }))
            return Outcome::refused;

        const auto stoppedBefore = stoppedCalls; // a render it replaced has been stopped already
        runMessageLoopUntil ([&] { return finished || stoppedCalls != stoppedBefore; }, timeoutMs);
        return finished ? Outcome::finished : stoppedCalls != stoppedBefore ? Outcome::stopped : Outcome::timedOut;
    }

    /** Message thread. Plays the live engine from a stop for `length` samples in blocks of
        `blockSize`; returns the main bus and the six track buses, two channels each. */
    std::array<std::array<std::vector<float>, 2>, 7> renderLive (int64_t length, int blockSize = 4096)
    {
        std::array<std::array<std::vector<float>, 2>, 7> out;
        harness->setPlaying (true);

        for (int64_t done = 0; done < length;)
        {
            const auto n = (int)juce::jmin ((int64_t)blockSize, length - done);
            harness->renderBlock (n);
            for (int c = 0; c < 2; ++c)
            {
                auto* m = harness->getMain().getReadPointer (c);
                out[0][(size_t)c].insert (out[0][(size_t)c].end(), m, m + n);
                for (size_t t = 0; t < 6; ++t)
                {
                    auto* b = harness->getTrackOutput()[t].getReadPointer (c);
                    out[t + 1][(size_t)c].insert (out[t + 1][(size_t)c].end(), b, b + n);
                }
            }
            done += n;
        }

        harness->setPlaying (false);
        harness->renderBlock (blockSize);
        return out;
    }

    std::vector<std::pair<KVPopupType, juce::String>> takeMessages()
    {
        const juce::ScopedLock sl (messageLock);
        return std::exchange (messages, {});
    }

    KVPlayhead& playhead() { return harness->getPlayhead(); }
    KVSequencer& sequencer() { return harness->getSequencer(); }
    KVTrack& track (int t) { return harness->track (t); }

    std::unique_ptr<KVRenderHarness> harness;
    std::unique_ptr<KVExportManager> manager;
    int stoppedCalls = 0;

private:
    juce::CriticalSection messageLock;
    std::vector<std::pair<KVPopupType, juce::String>> messages;
};
} // namespace KVTest
