// Sample files of every format the engine reads, through the track's real loading job: the
// bytes become a file (its extension from the first byte), the job decodes it on the worker
// pool, the result is installed on the message thread and a few blocks are read from it.
#include "engine/loading/KVAudioFile.h"
#include "fuzz/FuzzSupport.h"
#include "shared/KVPopupService.h"

#include <cstdint>

namespace
{
struct Rig
{
    Rig()
    {
        for (size_t t = 0; t < KVPlayheadBase::numTracks; ++t)
            playhead.setTrackChannels (t, 2);
    }

    KVPlayheadBase playhead;
    vek::ThreadPool pool;
    KVPopupService popups;
    KVAudioFile audioFile{ 0, playhead, pool, &popups };
    juce::File folder = juce::File::createTempFile ("tavorin-fuzz-samples");
};

Rig& rig()
{
    static auto* r = new Rig(); // lives to the end of the run
    return *r;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KVFuzz::initialise();
    rig().folder.createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    static const char* const extensions[] = { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".caf", ".bwf" };
    auto& r = rig();
    static int count = 0;

    // A new name each time: the audio file skips a load of the path it already holds.
    const auto file = r.folder.getChildFile ("s" + juce::String (++count % 2) + extensions[data[0] % 8]);
    file.replaceWithData (data + 1, size - 1);

    r.audioFile.clearFile();
    r.audioFile.loadFromFile (vek::File (file), false);

    if (!KVFuzz::runUntil ([&r] { return !r.audioFile.isLoading(); }, 20000))
        KVFuzz::fail ("a sample load never finished");

    if (r.audioFile.isLoaded())
    {
        r.audioFile.prepare();
        juce::AudioBuffer<float> block (2, 512);

        for (juce::int64 position :
             { (juce::int64)0, r.audioFile.getLengthInSamples() / 2, r.audioFile.getLengthInSamples() - 100 })
        {
            block.clear();
            r.audioFile.setReadPosition (juce::jmax ((juce::int64)0, position));
            r.audioFile.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
        }
    }

    while (!r.popups.getOpenMessages().empty())
        r.popups.answerTopMessage (0);

    return 0;
}
