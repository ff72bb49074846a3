/*
 * Reduces an audio file to arrays of peak levels on a worker and hands them to the message thread.
 * A job notes the current generation when it is built, reads the file in two passes and posts its
 * finished arrays, which publish copies in only if the generation still matches. reset raises that
 * generation, so a result computed before it is dropped on arrival. The arrays keep their
 * construction sizes, which lets publish copy straight into them.
 */
#include "engine/loading/KVWaveform.h"

#include <cmath>

namespace
{
// First pass: 12288 points, and the coarser levels it feeds with their divisors.
constexpr int firstPassLevel = 10;
// Coarse point i / divisor gathers that many fine points: 12288 / 32 gives the 384 points of level
// 0, and fine points 32 to 63 all feed its point 1.
constexpr std::array<std::pair<int, int>, 5> firstPassDerived{ { { 8, 2 }, { 6, 4 }, { 4, 8 }, { 2, 16 }, { 0, 32 } } };
// Second pass: 9216 points.
constexpr int secondPassLevel = 9;
constexpr std::array<std::pair<int, int>, 4> secondPassDerived{ { { 7, 2 }, { 5, 4 }, { 3, 8 }, { 1, 16 } } };
} // namespace

KVWaveform::KVWaveform() : levels (makeEmptyLevels()), self (std::make_shared<KVWaveform*> (this)) {}

KVWaveform::~KVWaveform()
{
    // Expires the weak pointers held by jobs, so a result delivered later fails to lock and never
    // touches this object.
    self.reset();
}

KVWaveform::Levels KVWaveform::makeEmptyLevels()
{
    Levels l;
    for (int k = 0; k < numLevels; ++k)
        l[(size_t)k].assign ((size_t)KVGlobal::waveformLength[(size_t)k], 0.0f);
    return l;
}

void KVWaveform::reset()
{
    ++generation;
    ready.exchange (false);
    for (auto& level : levels)
        std::fill (level.begin(), level.end(), 0.0f);
    if (onUpdated)
        onUpdated();
}

void KVWaveform::publish (uint32_t jobGeneration, const Levels& computed)
{
    if (jobGeneration != generation.load())
        return;
    for (size_t k = 0; k < levels.size(); ++k)
        std::copy (computed[k].begin(), computed[k].end(), levels[k].begin());
    ready.exchange (true);
    if (onUpdated)
        onUpdated();
}

KVWaveform::CreateWaveformJob::CreateWaveformJob (KVWaveform* w, juce::AudioFormatReader* r, KVTrackIndex trackIndex)
    : juce::ThreadPoolJob (KVWaveform::jobName (trackIndex)), waveform (w), reader (r), target (w->self),
      generation (w->generation.load()), makeReader (w->createReader)
{
}

juce::ThreadPoolJob::JobStatus KVWaveform::CreateWaveformJob::runJob()
{
    std::unique_ptr<juce::AudioFormatReader> ownReader;
    auto* source = reader;
    if (source == nullptr && makeReader)
    {
        ownReader.reset (makeReader());
        source = ownReader.get();
    }
    if (source == nullptr)
        return jobHasFinished;

    auto computed = std::make_shared<Levels> (makeEmptyLevels());
    if (!compute (*source, *computed))
        return jobHasFinished;

    ownReader.reset();
    // The shared pointer keeps the arrays alive after the job is gone, and copying the callback
    // copies only the pointer.
    juce::MessageManager::callAsync (
        [weak = target, gen = generation, computed]
        {
            if (auto w = weak.lock())
                (*w)->publish (gen, *computed);
        });
    return jobHasFinished;
}

bool KVWaveform::CreateWaveformJob::compute (juce::AudioFormatReader& source, Levels& out)
{
    const auto length = (double)std::max<juce::int64> (0, source.lengthInSamples);
    const int channels = (int)source.numChannels;
    std::vector<juce::Range<float>> ranges ((size_t)std::max (channels, 1));

    auto peakAt = [&] (double step, int index)
    {
        // A file with fewer samples than points still reads one sample per point: 6144 samples
        // over 12288 points give a step of 0.5, so points 0 and 1 both read sample 0.
        const auto count = std::max<juce::int64> (1, (juce::int64)std::floor (step));
        const auto start = (juce::int64)std::floor (index * step);
        std::fill (ranges.begin(), ranges.end(), juce::Range<float>());
        if (channels > 0)
            source.readMaxLevels (start, count, ranges.data(), channels);
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            peak = std::max ({ peak, std::abs (ranges[(size_t)c].getStart()), std::abs (ranges[(size_t)c].getEnd()) });
        return peak;
    };

    auto pass = [&] (int level, const auto& derived)
    {
        const int points = KVGlobal::waveformLength[(size_t)level];
        const double step = length / points;
        for (int i = 0; i < points; ++i)
        {
            // Checked at every point, so a cancelled job stops early; returning false also skips
            // the second pass and the posting.
            if (shouldExit())
                return false;
            const float p = peakAt (step, i);
            out[(size_t)level][(size_t)i] = p;
            for (const auto& [k, divisor] : derived)
            {
                auto& point = out[(size_t)k][(size_t)(i / divisor)];
                point = std::max (point, p);
            }
        }
        return true;
    };

    return pass (firstPassLevel, firstPassDerived) && pass (secondPassLevel, secondPassDerived);
}
