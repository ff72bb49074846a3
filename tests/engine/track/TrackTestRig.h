#pragma once

#include "engine/track/KVTrack.h"
#include "tests/engine/loading/AudioFileTestAccess.h"
#include "tests/support/PlayheadTestAccess.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

namespace KVTrackTest
{
constexpr double sampleRate = 44100.0;
constexpr double twoPi = 6.283185307179586;
using Signal = std::function<float (int64_t frame, int channel)>;

/** Writes a 32-bit float WAV file of `frames` frames whose samples `signal` gives. */
inline juce::File writeWav (const juce::File& file, int64_t frames, int channels, const Signal& signal,
                            double rate = sampleRate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned)channels, 32, {}, 0));
    juce::AudioBuffer<float> block (channels, 4096);

    for (int64_t done = 0; done < frames;)
    {
        const auto n = (int)std::min<int64_t> (4096, frames - done);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, signal (done + i, c));

        writer->writeFromAudioSampleBuffer (block, 0, n);
        done += n;
    }

    return file;
}

/**
    One track on its own transport, driven the way the sequencer drives it: sub-blocks that end at
    the range end, and at every loop end the loop position wraps and the engine resets with a tail.
*/
struct Rig
{
    explicit Rig (double tempo = 120.0, KVQuantization quantization = KVQuantization::eighth, int channels = 2)
    {
        KVPlayheadTestAccess::field (playhead, &KVPlayheadTestAccess::sampleRate) = sampleRate;
        KVPlayheadTestAccess::field (playhead, &KVPlayheadTestAccess::tempo) = tempo;
        KVPlayheadTestAccess::field (playhead, &KVPlayheadTestAccess::quantization) = quantization;
        playhead.setMainChannels ((uint8_t)channels);
        KVPlayheadTestAccess::field (playhead, &KVPlayheadTestAccess::trackChannels).fill ((uint8_t)channels);
        playhead.updateLengths();
    }

    /** Loads `file` (optionally choosing the track factor) and prepares the engine. */
    bool load (const juce::File& file, bool autoFactor = false)
    {
        bool factorChosen = false;

        if (autoFactor)
        {
            auto choose = KVAudioFileTestAccess::onJobLoaded (track.getAudioFile());
            track.getAudioFile().setOnJobLoaded (
                [choose, &factorChosen]
                {
                    choose();
                    factorChosen = true;
                });
        }

        track.getAudioFile().loadFromFile (vek::File (file), autoFactor);
        const auto ok = KVTest::runMessageLoopUntil ([&] { return track.getAudioFile().isLoaded(); });
        track.prepareEngine();
        return ok && (!autoFactor || factorChosen);
    }

    /** Starts the transport at the range start, as the sequencer does on a start edge. */
    void start()
    {
        playhead.setRenderPlaying (true);
        playhead.moveLoopTo (playhead.getRangeStart());
        track.resetEngine (false, true);
    }

    /** Renders n samples in host blocks of `block` samples; returns the channels. */
    std::vector<std::vector<float>> render (int64_t n, int block = 512,
                                            const std::function<void (int64_t done)>& beforeBlock = {})
    {
        const int channels = playhead.getTrackChannels (0);
        std::vector<std::vector<float>> out ((size_t)channels, std::vector<float> ((size_t)n, 0.0f));
        juce::AudioBuffer<float> buffer (channels, block);

        for (int64_t done = 0; done < n;)
        {
            if (beforeBlock)
                beforeBlock (done);

            auto len = (int)std::min<int64_t> (
                { (int64_t)block, n - done, playhead.getRangeEnd() - playhead.getLoopPosition() });
            len = std::max (len, 1);
            renderInto (buffer, len);

            for (int c = 0; c < channels; ++c)
                std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + len, out[(size_t)c].begin() + done);

            done += len;
        }

        return out;
    }

    /** One sub-block of `len` samples into `buffer`, then the transport moves on. */
    void renderInto (juce::AudioBuffer<float>& buffer, int len)
    {
        buffer.clear();
        track.getNextAudioBlock (buffer, len);
        playhead.advanceLoop (len);

        if (playhead.getLoopPosition() >= playhead.getRangeEnd())
        {
            playhead.moveLoopTo (playhead.getRangeStart());
            track.resetEngine (true, true);
        }
    }

    KVPlayheadBase playhead;
    KVDice dice;
    vek::ThreadPool pool;
    KVTrack track{ playhead, 0, dice, pool, nullptr };
};

//==============================================================================
inline double rms (const std::vector<float>& x, int64_t from, int64_t to)
{
    double sum = 0.0;

    for (auto i = from; i < to; ++i)
        sum += (double)x[(size_t)i] * x[(size_t)i];

    return std::sqrt (sum / (double)std::max<int64_t> (1, to - from));
}

inline double peak (const std::vector<float>& x, int64_t from, int64_t to)
{
    double p = 0.0;

    for (auto i = from; i < to; ++i)
        p = std::max (p, (double)std::abs (x[(size_t)i]));

    return p;
}

/** Hann-windowed single-bin DFT of x at `frequency` Hz over [start, start + length), phase referred
    to frame 0. */
inline std::complex<double> dft (const std::vector<float>& x, int64_t start, int length, double frequency)
{
    std::complex<double> sum;
    const auto w = twoPi * frequency / sampleRate;

    for (int i = 0; i < length; ++i)
    {
        const auto n = start + i;
        const auto window = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / length);
        sum += window * (double)x[(size_t)n] * std::polar (1.0, -w * (double)n);
    }

    return sum;
}

/** Amplitude of a sine of `frequency` Hz within the span. */
inline double sineAmplitude (const std::vector<float>& x, int64_t start, int length, double frequency)
{
    return 2.0 * std::abs (dft (x, start, length, frequency)) / (0.5 * length);
}

/** Frequency of the sine near `nominal` Hz from the phase advance between two windows `gap` apart. */
inline double measureFrequency (const std::vector<float>& x, int64_t start, int length, int gap, double nominal)
{
    const auto a = dft (x, start, length, nominal);
    const auto b = dft (x, start + gap, length, nominal);
    const auto phase = std::arg (b / a);
    return nominal + phase / (twoPi * gap) * sampleRate;
}

inline double cents (double f, double reference)
{
    return 1200.0 * std::log2 (f / reference);
}

/** The largest share of high-frequency energy (second difference) in any `frame`-long window of
    [from, to), in dB of the window's energy. A step or a dropout shows up as a loud window. */
inline double worstClickRatioDb (const std::vector<float>& x, int64_t from, int64_t to, int frame = 256,
                                 int64_t* where = nullptr)
{
    double worst = -300.0;

    for (auto s = std::max<int64_t> (from, 2); s + frame <= to; s += frame / 2)
    {
        double high = 0.0, total = 0.0;

        for (auto i = s; i < s + frame; ++i)
        {
            const auto d2 = (double)x[(size_t)i] - 2.0 * x[(size_t)i - 1] + x[(size_t)i - 2];
            high += d2 * d2;
            total += (double)x[(size_t)i] * x[(size_t)i];
        }

        const auto ratio = total > 1e-9 ? 10.0 * std::log10 (high / total + 1e-30) : -300.0;

        if (ratio > worst && where != nullptr)
            *where = s;

        worst = std::max (worst, ratio);
    }

    return worst;
}
} // namespace KVTrackTest
