// tavorin-host as a user runs it: a render right after a state arrives holds the state's samples
// from its first sample, however long they take to load.
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <gtest/gtest.h>

namespace
{
constexpr int rate = 44100;

/** A long loop (slow to load: every load decodes and analyses all of it) with a click on every
    half second, the first at sample 0. */
juce::File writeLongClickLoop (const juce::File& folder, int seconds, int index)
{
    juce::AudioBuffer<float> loop (2, rate * seconds);
    loop.clear();
    for (int click = 0; click < seconds * 2; ++click)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                loop.setSample (c, click * rate / 2 + i, 0.9f * (1.0f - (float)i / 64.0f));
    const auto file = folder.getChildFile ("long" + juce::String (index) + ".wav");
    EXPECT_TRUE (KVPluginHost::writeWav (loop, rate, file));
    return file;
}

/** The largest magnitude over the first `length` samples of a WAV file; -1 when unreadable. */
float peakOfStart (const juce::File& wav, int length)
{
    juce::WavAudioFormat format;
    const std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (wav.createInputStream().release(), true));
    if (reader == nullptr)
        return -1.0f;
    juce::AudioBuffer<float> start ((int)reader->numChannels, length);
    reader->read (&start, 0, length, 0, true, true);
    float peak = 0.0f;
    for (int c = 0; c < start.getNumChannels(); ++c)
        peak = juce::jmax (peak, start.getMagnitude (c, 0, length));
    return peak;
}
} // namespace

TEST (HostTool, RendersTheStatesSamplesFromTheFirstBlockHoweverLongTheyLoad)
{
    KVTest::ScopedTempHome home;
    KVTest::TempFolder temp;

    // Six long loops (six loads) play on every step from their start. At 16 beats per minute each
    // track loop (half the file, as the state's track factor has it) fills the 16 steps unstretched.
    std::array<juce::File, 6> samples;
    for (int t = 0; t < 6; ++t)
        samples[(size_t)t] = writeLongClickLoop (temp.get(), 60, t);
    KVDemoState::Pattern pattern{};
    for (auto& step : pattern)
        step.fill (true);
    const auto own = KVDemoState::toBlob (*KVDemoState::build (samples, pattern, 0));
    const auto stateFile = temp.get().getChildFile ("state.bin");
    const auto hostState = KVPluginHost::hostStateOf (own);
    ASSERT_TRUE (stateFile.replaceWithData (hostState.getData(), hostState.getSize()));

    const auto prefix = temp.get().getChildFile ("track").getFullPathName();
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray{ TAVORIN_HOST_TOOL, TAVORIN_VST3_BUNDLE, "--state-in",
                                                stateFile.getFullPathName(), "--tempo", "16", "--seconds", "1",
                                                "--tracks-out", prefix },
                             juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = tool.readAllProcessOutput();
    ASSERT_EQ (KVTest::exitCodeOnceEnded (tool), 0u) << output;

    // Every track's first click sounds within the first 10 ms, as on a machine where the loads
    // had finished.
    for (int t = 1; t <= 6; ++t)
    {
        const auto track = juce::File (prefix + juce::String (t) + ".wav");
        ASSERT_TRUE (track.existsAsFile()) << output;
        EXPECT_GT (peakOfStart (track, rate / 100), 0.2f) << "track " << t << " is silent where its loop starts";
    }
}

// Below the lowest rate the plug-in plays at, the tool says so instead of writing silence.
TEST (HostTool, ARateBelowTheLowestThePlugInPlaysAtIsRefusedWithAMessage)
{
    KVTest::ScopedTempHome home;
    KVTest::TempFolder temp;
    const auto out = temp.get().getChildFile ("out.wav");
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray{ TAVORIN_HOST_TOOL, TAVORIN_VST3_BUNDLE, "--rate", "8000", "--seconds",
                                                "1", "--out", out.getFullPathName() },
                             juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = tool.readAllProcessOutput();
    EXPECT_NE (KVTest::exitCodeOnceEnded (tool), 0u) << output;
    EXPECT_TRUE (output.contains ("11025 Hz")) << output;
    EXPECT_FALSE (out.exists());
}
