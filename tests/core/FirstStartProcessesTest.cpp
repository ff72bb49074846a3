// Instances started together at the first start, each in a host process of its own, all start with
// the default preset, however a busy machine orders their start-ups: a process it lets reach the
// plug-in only after another has played was still started with it. No process here waits for
// another to load. A busy machine holds a process back that long only now and then; two are held
// back until another has played, which makes that order certain.
#include "shared/KVGlobal.h"
#include "tests/support/BusyCores.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVPluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** tavorin-host in the current environment's home, rendering half a second offline and saving the
    main bus and the state, as a user runs it. A held-back run's process starts now but loads the
    plug-in only once `go` exists: what a busy machine does to a process it gives no time. */
class HostRun
{
public:
    HostRun (const juce::File& folder, int index, const juce::File& go = {})
        : wav (folder.getChildFile ("run" + juce::String (index) + ".wav")),
          state (folder.getChildFile ("run" + juce::String (index) + ".state"))
    {
        juce::StringArray command;
        if (go != juce::File())
            // exec keeps the process, and with it the moment the machine started it.
            command.addArray ({ "/bin/sh", "-c",
                                "n=0; while [ ! -e \"$0\" ] && [ $n -lt 60000 ]; do sleep 0.01; n=$((n+1)); done; "
                                "exec \"$@\"",
                                go.getFullPathName() });
        command.addArray ({ TAVORIN_HOST_TOOL, TAVORIN_VST3_BUNDLE, "--seconds", "0.5", "--out", wav.getFullPathName(),
                            "--state-out", state.getFullPathName() });
        started = process.start (command);
    }

    bool started = false;

    /** Waits for the process to end; false when it failed. */
    bool finish()
    {
        if (!process.waitForProcessToFinish (10 * KVTest::generousTimeoutMs))
            process.kill();
        output = process.readAllProcessOutput();
        return process.getExitCode() == 0;
    }

    /** The preset the saved state names; empty without one. */
    juce::String preset() const
    {
        juce::MemoryBlock hostState;
        if (!state.loadFileAsData (hostState))
            return {};
        const auto own = KVPluginHost::ownStateOf (hostState);
        const auto root = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int)own.getSize());
        const auto* editor = root != nullptr ? root->getChildByName ("State") : nullptr;
        return editor != nullptr ? editor->getStringAttribute ("preset") : juce::String();
    }

    /** The largest magnitude of the main bus's render; -1 when unreadable. */
    float peak() const
    {
        juce::WavAudioFormat format;
        const std::unique_ptr<juce::AudioFormatReader> reader (
            format.createReaderFor (wav.createInputStream().release(), true));
        if (reader == nullptr)
            return -1.0f;
        juce::AudioBuffer<float> audio ((int)reader->numChannels, (int)reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio.getMagnitude (0, audio.getNumSamples());
    }

    juce::String output;

private:
    const juce::File wav, state;
    juce::ChildProcess process;
};
} // namespace

TEST (FirstStartProcesses, ProcessesReleasedTogetherOnABusyMachineAllStartWithTheDefaultPreset)
{
    constexpr int held = 2, free = 6;
    const KVTest::ScopedTempHome home; // a fresh home: the first start
    const KVTest::TempFolder folder;
    const auto go = folder.get().getChildFile ("go");
    std::vector<std::unique_ptr<HostRun>> runs;
    const struct OpenOnExit
    {
        juce::File go;
        ~OpenOnExit() { go.create(); } // a held-back process left behind by a failed check ends too
    } openOnExit{ go };
    {
        const KVTest::BusyCores busy (2);
        // The held-back ones first, so that none of the others can have played before they start.
        for (int i = 0; i < held + free; ++i)
        {
            runs.push_back (std::make_unique<HostRun> (folder.get(), i, i < held ? go : juce::File()));
            ASSERT_TRUE (runs.back()->started);
        }
        // Once one of the free ones has played and the run has ended (INIT without the run's
        // marker), the held-back ones reach the plug-in.
        const auto firstDone = runs[held]->finish();
        const auto presets = home.home().getChildFile (".config/Zentrova/Tavorin/Presets");
        ASSERT_TRUE (KVTest::waitUntil (
            [&] {
                return presets.getChildFile ("Factory/INIT.kvq").existsAsFile()
                       && !presets.getChildFile (".first-run").exists();
            }))
            << "the first run never ended";
        ASSERT_TRUE (go.create());
        EXPECT_TRUE (firstDone) << runs[held]->output;
        for (int i = 0; i < held + free; ++i)
            if (i != held)
                EXPECT_TRUE (runs[(size_t)i]->finish()) << runs[(size_t)i]->output;
    }

    for (int i = 0; i < held + free; ++i)
    {
        EXPECT_EQ (runs[(size_t)i]->preset(), KVGlobal::defaultPreset) << "process " << i;
        EXPECT_GT (runs[(size_t)i]->peak(), 0.01f) << "process " << i << " rendered silence";
    }

    // The first start is over: a process started after them all starts with INIT.
    HostRun later (folder.get(), held + free);
    ASSERT_TRUE (later.started);
    EXPECT_TRUE (later.finish()) << later.output;
    EXPECT_EQ (later.preset(), "F" + KVGlobal::initPresetName);
    EXPECT_EQ (later.peak(), 0.0f);
}
