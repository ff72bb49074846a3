#pragma once

#include "engine/sequencer/KVRenderHarness.h"
#include "engine/track/KVTrack.h"
#include "tests/engine/sequencer/SequencerModelAccess.h"
#include "tests/engine/sequencer/StepCounts.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <vector>

namespace KVTest
{
/** Everything one harness wrote, block after block: the main bus and the six track buses. */
struct Recording
{
    std::vector<std::vector<float>> main;
    std::array<std::vector<std::vector<float>>, 6> tracks;
    std::vector<std::array<float, 8>> meters; // after each block

    const std::vector<float>& bus (int t, int channel = 0) const { return tracks[(size_t)t][(size_t)channel]; }
};

/** Writes the first `frames` of `audio` (all of it when -1) as a WAV file of `bits` bits at `rate`. */
inline juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 24,
                            int frames = -1)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned)audio.getNumChannels(), bits, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, frames < 0 ? audio.getNumSamples() : frames);
    return file;
}

/** A stereo test sample: a dense, slowly changing chord with a little noise, so that the track
    output is far from zero almost everywhere and ratios between two renders are well defined. */
inline juce::File writeTestSample (const juce::File& folder, const juce::String& name, int seed, double seconds = 2.0,
                                   double rate = 44100.0)
{
    const auto file = folder.getChildFile (name + ".wav");
    const auto frames = (int)(seconds * rate);
    juce::AudioBuffer<float> audio (2, frames);
    juce::Random r (seed);

    for (int i = 0; i < frames; ++i)
    {
        const auto t = (double)i / rate;
        const auto chord = std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                           + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 165.0 * t + seed);
        audio.setSample (0, i, (float)(0.3 * chord + 0.2 + 0.02 * r.nextFloat()));
        audio.setSample (1, i, (float)(0.25 * chord + 0.15 + 0.02 * r.nextFloat()));
    }

    return writeWav (file, audio, rate);
}

class SequencerRenderTest : public ::testing::Test, public StepCounts
{
protected:
    static constexpr int stepLength = 11025; // 1/8 at 120 beats per minute and 44.1 kHz

    /** A prepared harness with samples on the given tracks, every pattern cell of those on; it takes
        blocks of up to 1024 samples, or of the format's block size when that is larger. */
    std::unique_ptr<KVRenderHarness> makeHarness (std::vector<int> loadedTracks = { 0 },
                                                  KVRenderHarness::Format format = {}, uint8_t smooth = 0)
    {
        format.blockSize = juce::jmax (format.blockSize, 1024);
        auto h = std::make_unique<KVRenderHarness> (format);
        h->getSequencer().setSmooth (smooth);
        h->getSequencer().setMasterVolume (100);
        h->prepare (120.0, KVQuantization::eighth);

        for (auto t : loadedTracks)
        {
            EXPECT_TRUE (h->loadSample (t, sampleFor (t)));
            h->getSequencer().setPolyMode (true, false);
            for (auto& row : KVSequencerModelTestAccess::pattern (h->getSequencer()))
                (*row)[(size_t)t] = true;
        }

        return h;
    }

    juce::File sampleFor (int t)
    {
        if (samples[(size_t)t] == juce::File())
            samples[(size_t)t] = writeTestSample (temp.get(), "track" + juce::String (t), 17 + t);
        return samples[(size_t)t];
    }

    /** Renders `total` samples in blocks of `block`, appending to `rec`. */
    static void record (KVRenderHarness& h, Recording& rec, int total, int block = 512, bool bypassed = false)
    {
        if (rec.main.empty())
        {
            rec.main.resize ((size_t)h.getMain().getNumChannels());
            for (size_t t = 0; t < 6; ++t)
                rec.tracks[t].resize ((size_t)h.getTrackOutput()[t].getNumChannels());
        }

        for (int done = 0; done < total;)
        {
            const auto n = h.renderBlock (juce::jmin (block, total - done), bypassed);
            append (rec.main, h.getMain(), n);
            for (size_t t = 0; t < 6; ++t)
                append (rec.tracks[t], h.getTrackOutput()[t], n);

            std::array<float, 8> m{};
            for (int i = 0; i < 8; ++i)
                m[(size_t)i] = h.getSequencer().getMeterLevel (i);
            rec.meters.push_back (m);
            done += n;
        }
    }

    /** Track `t` plays its whole file as its loop at full volume, on every step. */
    static void playWholeFile (KVRenderHarness& h, int t)
    {
        h.track (t).setTrackFactor (KVTrackFactor::x2); // the whole file is the loop
        h.track (t).setVolume (100);
        h.getSequencer().setPolyMode (true, false);
        for (auto& row : KVSequencerModelTestAccess::pattern (h.getSequencer()))
            (*row)[(size_t)t] = true;
    }

    /** b[i] / a[i] where |a[i]| is large enough to divide by, else NaN. */
    static std::vector<float> ratio (const std::vector<float>& b, const std::vector<float>& a)
    {
        std::vector<float> r (a.size(), std::numeric_limits<float>::quiet_NaN());
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs (a[i]) > 1.0e-3f)
                r[i] = b[i] / a[i];
        return r;
    }

    static float peak (const std::vector<float>& v, size_t from, size_t to)
    {
        float p = 0.0f;
        for (auto i = from; i < juce::jmin (to, v.size()); ++i)
            p = juce::jmax (p, std::abs (v[i]));
        return p;
    }

    /** The largest sample-to-sample step of `v` over [from, to). */
    static float largestStep (const std::vector<float>& v, size_t from, size_t to)
    {
        float step = 0.0f;
        for (auto i = from + 1; i < juce::jmin (to, v.size()); ++i)
            step = juce::jmax (step, std::abs (v[i] - v[i - 1]));
        return step;
    }

    TempFolder temp;
    std::array<juce::File, 6> samples;

private:
    static void append (std::vector<std::vector<float>>& into, const juce::AudioBuffer<float>& from, int n)
    {
        for (size_t c = 0; c < into.size(); ++c)
            into[c].insert (into[c].end(), from.getReadPointer ((int)c), from.getReadPointer ((int)c) + n);
    }
};
} // namespace KVTest
