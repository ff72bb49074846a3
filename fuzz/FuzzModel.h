#pragma once

#include "core/KVProcessor.h"
#include "fuzz/FuzzSupport.h"

/**
    The whole plug-in model for the targets whose readers live in it (library files, presets,
    packs, MIDI): one processor for the run, in the private HOME, and a way to let its background
    jobs and queued messages finish between inputs. Message thread.
*/
namespace KVFuzz
{
inline KVProcessor& model()
{
    static auto* p = []
    {
        auto* created = new KVProcessor(); // lives to the end of the run
        created->prepareToPlay (44100.0, 128);
        return created;
    }();
    return *p;
}

/** Lets every job of the model's pool finish and what it posted run; then answers every popup
    (the first answer), so that none piles up. Fails when the jobs do not end in `timeoutMs`. */
inline void settle (int timeoutMs = 20000)
{
    auto& m = model().getManager();

    if (!runUntil ([&m] { return m.getPool().getNumJobs() == 0; }, timeoutMs))
        fail ("a background job never finished");

    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    for (int guard = 0; guard < 1000 && !m.getPopupController().getOpenMessages().empty(); ++guard)
        m.getPopupController().answerTopMessage (0);
}

/** Call once, from LLVMFuzzerInitialize, in targets that need nothing before the model: JUCE up,
    the model created, and its first-start jobs (factory content, library files) finished, so
    that no input pays for them. */
inline void startModel()
{
    initialise();
    model();
    settle();
}

/** Runs one block of audio with `midi` as the host's MIDI, under the callback lock. */
inline void block (juce::MidiBuffer& midi)
{
    auto& p = model();
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 128);
    const juce::ScopedLock sl (p.getCallbackLock());
    p.processBlock (buffer, midi);
}

/** The host state the model writes now. */
inline juce::MemoryBlock hostState()
{
    juce::MemoryBlock blob;
    model().getStateInformation (blob);
    return blob;
}
} // namespace KVFuzz
