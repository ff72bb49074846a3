// tavorin-factory-samples: synthesizes the factory loop collection into a folder, one sub-folder
// per category. The output depends on nothing but this source, so every build writes the same bits.
//
//   tavorin-factory-samples OUTPUT_FOLDER
#include "tools/factory-samples/Catalogue.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

namespace
{
using namespace FactorySamples;

/** 44.1 kHz 24-bit stereo WAV without metadata, written beside the target and renamed over it. */
bool writeWav (const LoopBuffer& loop, const juce::File& target)
{
    if (!target.getParentDirectory().createDirectory())
        return false;

    juce::AudioBuffer<float> buffer (2, loop.length());
    buffer.copyFrom (0, 0, loop.left.data(), loop.length());
    buffer.copyFrom (1, 0, loop.right.data(), loop.length());

    juce::TemporaryFile temp (target);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (!stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        if (!writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

/** Renders every loop, several at a time: each loop depends only on its own recipe and seeds. */
std::vector<LoopBuffer> renderAll (const std::vector<FactoryLoop>& loops)
{
    std::vector<std::optional<LoopBuffer>> rendered (loops.size());
    std::atomic<size_t> next{ 0 };
    const auto workers = std::clamp (std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned int w = 0; w < workers; ++w)
        threads.emplace_back (
            [&]
            {
                for (auto i = next++; i < loops.size(); i = next++)
                    rendered[i].emplace (renderLoop (loops[i]));
            });
    for (auto& thread : threads)
        thread.join();

    std::vector<LoopBuffer> result;
    for (auto& loop : rendered)
        result.push_back (std::move (*loop));
    return result;
}

/** Removes loops an earlier build wrote that the collection no longer has. */
void removeStaleFiles (const juce::File& folder, const std::set<juce::String>& current)
{
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*.wav"))
        if (current.count (file.getRelativePathFrom (folder)) == 0)
            file.deleteFile();
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc != 2)
    {
        std::cerr << "usage: tavorin-factory-samples OUTPUT_FOLDER\n";
        return 1;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1]));

    const auto loops = allFactoryLoops();
    const auto rendered = renderAll (loops);
    std::set<juce::String> written;
    for (size_t i = 0; i < loops.size(); ++i)
    {
        const auto path = loops[i].relativePath();
        if (!writeWav (rendered[i], folder.getChildFile (path)))
        {
            std::cerr << "tavorin-factory-samples: cannot write " << folder.getChildFile (path).getFullPathName()
                      << std::endl;
            return 1;
        }
        written.insert (path);
    }
    removeStaleFiles (folder, written);
    std::cout << "tavorin-factory-samples: " << written.size() << " loops in " << folder.getFullPathName() << std::endl;
    return 0;
}
