/*
 * Renders test signals through a stretcher offline, measures the results, and synthesises the
 * signals themselves. The render functions differ in how they obtain the stretcher, but all except
 * renderSeated end in renderWith, which primes it, drops its latency and pulls output chunk by
 * chunk, so that output frame 0 answers to input frame 0. The measures are plain functions over a
 * vector of samples and build on a few helpers: bin for single frequencies, energy for levels. The
 * generators use fixed seeds and phases, so the same arguments give the same signal on each call.
 */
#include "tests/engine/stretch/StretchTestSupport.h"

#include "engine/stretch/KVSignalStretch.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fftw3.h>

namespace KVStretchTest
{
namespace
{
    /** This tree's stretcher behind the calls a render makes. */
    using ThisTree = StretcherOf<KVSignalStretch>;

    // Takes one or two channels, the others at least as long as the first, whose length decides
    // where input ends. The order matters: factors, reset, seek over the input latency, the output
    // latency thrown away, and only then the output that is kept.
    Channels renderWith (AnyStretcher& stretch, const Channels& input, double ratio, int outputFrames, float transpose,
                         float formant, const std::function<void (int chunk)>& hook, const std::vector<int>& cuts)
    {
        const int channels = (int)input.size();
        const int inputLength = (int)input[0].size();
        stretch.setFactors (transpose, formant);
        stretch.reset();

        // Fixed room for one read, so no single request, the input latency included, may exceed
        // 70000 frames.
        Channels scratch (2, std::vector<float> (70000));
        int64_t readPosition = 0;
        auto read = [&] (int count)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < count; ++i)
                {
                    // Past the end the input goes on as silence, so the stretcher can be drained
                    // for as many output frames as asked for.
                    const int64_t at = readPosition + i;
                    scratch[(size_t)ch][(size_t)i] = at < inputLength ? input[(size_t)ch][(size_t)at] : 0.0f;
                }
            readPosition += count;
        };
        const float* inputs[2] = { scratch[0].data(), scratch[1].data() };

        read (stretch.inputLatency());
        // The rate is input frames per output frame, the inverse of the ratio: 0.5 at ratio 2.
        stretch.seek (inputs, stretch.inputLatency(), 1.0 / ratio);

        const int longest = cuts.empty() ? 128 : *std::max_element (cuts.begin(), cuts.end());
        Channels output ((size_t)channels, std::vector<float> ((size_t)outputFrames + (size_t)longest));
        std::vector<float> discard (2 * 128);
        int chunk = 0;
        auto call = [&] (float* const* outs, int m)
        {
            // The hook runs before its chunk is processed. Numbering starts with the discarded
            // latency chunks, so chunk 0 is not the first one kept.
            if (hook)
                hook (chunk);
            ++chunk;
            // The input needed has to be asked for before each chunk, since it may differ from one
            // to the next; exactly that many frames are then read and passed on.
            const int need = stretch.inputFor (m);
            read (need);
            stretch.process (inputs, need, outs, m);
        };

        // Output up to the latency precedes input frame 0 and goes to a throwaway buffer, in
        // chunks of at most 128 whatever the cuts are.
        for (int done = 0; done < stretch.outputLatency();)
        {
            const int m = std::min (128, stretch.outputLatency() - done);
            float* outs[2] = { discard.data(), discard.data() + 128 };
            call (outs, m);
            done += m;
        }
        if (cuts.empty())
        {
            for (int block = 0; block < outputFrames; block += 512)
                for (int e = block; e < std::min (block + 512, outputFrames); e += 128)
                {
                    // 1000 output frames come as seven chunks of 128 and a last one of 104.
                    const int m = std::min (128, outputFrames - e);
                    // For mono, both pointers name the single channel.
                    float* outs[2] = { output[0].data() + e, output[(size_t)channels - 1].data() + e };
                    call (outs, m);
                }
        }
        else
        {
            for (int e = 0, i = 0; e < outputFrames; ++i)
            {
                // The cuts repeat in turn and the last is shortened: cuts of 100 and 28 over 300
                // frames give 100, 28, 100, 28 and 44. They must be positive, as a cut of 0 makes
                // no progress.
                const int m = std::min (cuts[(size_t)i % cuts.size()], outputFrames - e);
                float* outs[2] = { output[0].data() + e, output[(size_t)channels - 1].data() + e };
                call (outs, m);
                e += m;
            }
        }
        for (auto& c : output)
            c.resize ((size_t)outputFrames);
        return output;
    }
} // namespace

Channels render (const Channels& input, double ratio, int outputFrames, float transpose, float formant,
                 const ChunkHook& hook, const std::vector<int>& cuts)
{
    ThisTree stretch ((int)input.size(), sampleRate);
    std::function<void (int)> each;
    // Wraps the hook so that it receives the stretcher itself, which renderWith knows only through
    // its general interface. Without a hook the wrapper stays empty and renderWith skips the call.
    if (hook)
        each = [&] (int chunk) { hook (stretch.stretch, chunk); };
    return renderWith (stretch, input, ratio, outputFrames, transpose, formant, each, cuts);
}

RenderFunction thisTree()
{
    return [] (const Channels& input, double ratio, int outputFrames, float transpose, float formant)
    { return render (input, ratio, outputFrames, transpose, formant); };
}

RenderFunction through (StretcherMaker make)
{
    return [make] (const Channels& input, double ratio, int outputFrames, float transpose, float formant)
    {
        // A new stretcher for each render, so nothing carries over from one case to the next.
        const auto stretch = make ((int)input.size());
        return renderWith (*stretch, input, ratio, outputFrames, transpose, formant, {}, {});
    };
}

std::vector<float> renderSeated (const std::vector<float>& input, int seat, double ratio, int outputFrames,
                                 float transpose)
{
    KVSignalStretch stretch;
    stretch.configure (1, (int)(0.1 * sampleRate), (int)(0.04 * sampleRate));
    stretch.setFormantBase ((float)(200.0 / sampleRate));
    stretch.setTransposeFactor (transpose);
    stretch.reset();

    std::vector<float> scratch (70000);
    // Reading starts ahead of the seat by the seed length, so that seeding takes in the sound
    // leading up to it. The seed, seek and process reads share this position and follow on from
    // one another.
    int64_t readPosition = seat - stretch.seedLength();
    auto read = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const int64_t at = readPosition + i;
            // Frames before the start of the input read as silence too, since a seat near 0 puts
            // the first reads at negative positions.
            scratch[(size_t)i] = at >= 0 && at < (int64_t)input.size() ? input[(size_t)at] : 0.0f;
        }
        readPosition += count;
    };
    const float* inputs[1] = { scratch.data() };
    // In pieces, as the track reads them over its priming span.
    constexpr int piece = 1024;
    for (int done = 0; done < stretch.seedLength(); done += piece)
    {
        read (piece);
        stretch.seed (inputs, piece);
    }
    for (int done = 0; done < stretch.inputLatency(); done += piece)
    {
        read (piece);
        stretch.seek (inputs, piece, 1.0 / ratio);
    }

    // Chunks here are always a full 128 frames, so the last may run past the end: 1000 frames in
    // all are written as 1024. The extra 128 hold that overrun.
    std::vector<float> output ((size_t)(outputFrames + stretch.outputLatency() + 128));
    for (int done = 0; done < stretch.outputLatency() + outputFrames; done += 128)
    {
        float* outs[1] = { output.data() + done };
        const int need = stretch.inputFor (128);
        read (need);
        stretch.process (inputs, need, outs, 128);
    }
    // The latency is rendered along with the rest and cut off here, so frame 0 of the result
    // belongs to the seat.
    output.erase (output.begin(), output.begin() + stretch.outputLatency());
    output.resize ((size_t)outputFrames);
    return output;
}

std::vector<float> renderMono (const std::vector<float>& input, double ratio, int outputFrames, float transpose,
                               float formant, const ChunkHook& hook)
{
    return render (Channels{ input }, ratio, outputFrames, transpose, formant, hook)[0];
}

std::vector<float> renderMono (const RenderFunction& stretch, const std::vector<float>& input, double ratio,
                               int outputFrames, float transpose, float formant)
{
    return stretch (Channels{ input }, ratio, outputFrames, transpose, formant)[0];
}

namespace
{
    // One Hann-weighted Fourier coefficient at any frequency, not just at multiples of sampleRate
    // / length. The caller keeps the window inside x.
    std::complex<double> bin (const std::vector<float>& x, int start, int length, double frequency)
    {
        std::complex<double> sum;
        double weight = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (i + 0.5) / length);
            // Phase is counted from the start of x rather than of the window, so a steady tone
            // exactly at this frequency shows the same phase in each window. measureFrequency
            // relies on that.
            const double phase = -2.0 * M_PI * frequency * (start + i) / sampleRate;
            sum += w * (double)x[(size_t)(start + i)] * std::complex<double> (std::cos (phase), std::sin (phase));
            weight += w;
        }
        // Dividing by the summed weight makes the result independent of the window's length; a
        // real sine of amplitude A gives a magnitude of about A / 2.
        return sum / weight;
    }
} // namespace

double measureFrequency (const std::vector<float>& x, int start, int length, double nominal)
{
    // Phase of the nominal bin over successive windows; its slope is the frequency offset.
    const int window = 4096, step = 1024;
    std::vector<double> times, phases;
    double unwrapped = 0.0, last = 0.0;
    for (int s = start; s + window <= start + length; s += step)
    {
        const double phase = std::arg (bin (x, s, window, nominal));
        if (times.empty())
            unwrapped = phase;
        else
        {
            double d = phase - last;
            // Takes the step nearest zero: a jump of 6.0 rad becomes about -0.28. The tone must
            // therefore lie within sampleRate / 2048 of nominal, or it turns more than half a
            // cycle per step and the slope is misread.
            d -= 2.0 * M_PI * std::round (d / (2.0 * M_PI));
            unwrapped += d;
        }
        last = phase;
        times.push_back (s);
        phases.push_back (unwrapped);
    }
    const double n = (double)times.size();
    double st = 0, sp = 0, stt = 0, stp = 0;
    for (size_t i = 0; i < times.size(); ++i)
    {
        st += times[i];
        sp += phases[i];
        stt += times[i] * times[i];
        stp += times[i] * phases[i];
    }
    // Least-squares slope in radians per frame. It needs at least two windows, that is a length of
    // 5120 frames or more.
    const double slope = (n * stp - st * sp) / (n * stt - st * st);
    return nominal + slope * sampleRate / (2.0 * M_PI);
}

double cents (double frequency, double reference)
{
    // Positive when the frequency is above the reference; 880 against 440 gives 1200.
    return 1200.0 * std::log2 (frequency / reference);
}

double peakPosition (const std::vector<float>& x, int from, int to)
{
    // Keeps a neighbour on both sides of any frame searched, which the refinement below reads.
    from = std::max (from, 1);
    to = std::min (to, (int)x.size() - 1);
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (x[(size_t)i]) > std::abs (x[(size_t)best]))
            best = i;
    // Parabolic refinement on |x|.
    const double a = std::abs (x[(size_t)best - 1]), b = std::abs (x[(size_t)best]), c = std::abs (x[(size_t)best + 1]);
    const double d = a - 2 * b + c;
    // Magnitudes 0.5, 1.0 and 0.8 give d = -0.7 and an offset of about +0.21, towards the larger
    // neighbour. Where the three points do not curve downwards there is no vertex, and the whole
    // frame is returned.
    return best + (d < 0 ? std::clamp (0.5 * (a - c) / d, -0.5, 0.5) : 0.0);
}

float peakLevel (const std::vector<float>& x, int from, int to)
{
    float best = 0.0f;
    for (int i = std::max (from, 0); i < std::min (to, (int)x.size()); ++i)
        best = std::max (best, std::abs (x[(size_t)i]));
    return best;
}

std::vector<double> powerSpectrum (const std::vector<float>& x, int start, int n, bool lowLeakage)
{
    std::vector<float> in ((size_t)n);
    std::vector<std::complex<float>> out ((size_t)n / 2 + 1);
    for (int i = 0; i < n; ++i)
    {
        const double a = 2.0 * M_PI * i / n;
        // The four-term window leaks far less into distant bins than the Hann window, at the price
        // of a wider peak.
        const double w =
            lowLeakage ? 0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2 * a) - 0.01168 * std::cos (3 * a)
                       : 0.5 - 0.5 * std::cos (a);
        const int at = start + i;
        // Frames outside x count as silence, so the window may overhang either end.
        in[(size_t)i] = (float)w * (at >= 0 && at < (int)x.size() ? x[(size_t)at] : 0.0f);
    }
    // FFTW_ESTIMATE plans without touching the arrays. The measuring modes overwrite them, and
    // would need the plan made before the input is filled in.
    fftwf_plan plan =
        fftwf_plan_dft_r2c_1d (n, in.data(), reinterpret_cast<fftwf_complex*> (out.data()), FFTW_ESTIMATE);
    fftwf_execute (plan);
    fftwf_destroy_plan (plan);
    std::vector<double> power (out.size());
    // Squared magnitudes, not scaled by n or the window: fit for ratios within a spectrum or
    // between spectra taken with the same settings. Bin k lies at k * sampleRate / n.
    for (size_t k = 0; k < out.size(); ++k)
        power[k] = (double)std::norm (out[k]);
    return power;
}

double sineAmplitude (const std::vector<float>& x, int start, int length, double frequency)
{
    // The other half of a real sine's amplitude sits at the negative frequency, hence the 2. The
    // window must span several cycles to keep the two apart.
    return 2.0 * std::abs (bin (x, start, length, frequency));
}

double energy (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = std::max (from, 0); i < std::min (to, (int)x.size()); ++i)
        sum += (double)x[(size_t)i] * x[(size_t)i];
    return sum;
}

std::vector<float> difference (const std::vector<float>& x)
{
    // The first frame has no predecessor and stays 0, so the result keeps the length and frame
    // numbers of x.
    std::vector<float> d (x.size());
    for (size_t i = 1; i < x.size(); ++i)
        d[i] = x[i] - x[i - 1];
    return d;
}

double attackTime (const std::vector<float>& x, int onset)
{
    const int half = 16;
    const int from = onset - (int)(0.010 * sampleRate), to = onset + (int)(0.030 * sampleRate);
    std::vector<double> envelope;
    // RMS over 32 frames, one value per frame from 10 ms before the onset to 30 ms after it.
    for (int i = from; i < to; ++i)
        envelope.push_back (std::sqrt (energy (x, i - half, i + half) / (2 * half)));
    const auto peak = std::max_element (envelope.begin(), envelope.end());
    const double top = *peak;
    int rise90 = 0;
    // Ends at the peak at the latest. In silence the threshold is 0, so both indices stay 0 and
    // the time is 0.
    while (envelope[(size_t)rise90] < 0.9 * top)
        ++rise90;
    // Walks back from the 90 % point rather than forward from the start, so an earlier sound that
    // has died away under 10 % is not taken for the beginning of this rise.
    int rise10 = rise90;
    while (rise10 > 0 && envelope[(size_t)rise10 - 1] >= 0.1 * top)
        --rise10;
    return rise90 - rise10;
}

namespace
{
    /** RMS over 1 ms around `at`. */
    double rmsAround (const std::vector<float>& x, int at)
    {
        const int half = (int)(0.0005 * sampleRate);
        // The divisor is fixed, so a window hanging over an end of x reads as if silence followed.
        return std::sqrt (energy (x, at - half, at + half) / (2 * half));
    }
} // namespace

HitFigures measureHit (const std::vector<float>& x, int at)
{
    const int span = (int)(0.015 * sampleRate), peakSpan = (int)(0.010 * sampleRate);
    const int early = (int)(0.010 * sampleRate);
    HitFigures f{};
    // Energy covers 15 ms from the hit on, while peak and level look from 1 ms before it to 10 ms
    // after, to catch a hit that lands slightly early.
    f.energy = energy (x, at, at + span);
    f.peak = peakLevel (x, at - early / 10, at + peakSpan);
    for (int i = at - early / 10; i < at + peakSpan; ++i)
        f.level = std::max (f.level, rmsAround (x, i));
    // The level before the hit is the lowest of the 10 ms before it, so a tail under it counts.
    double top = 0.0, before = 1.0e9;
    for (int i = at - early; i < at + peakSpan; ++i)
        top = std::max (top, rmsAround (x, i));
    // Searched from 20 ms to 5 ms before the hit, which keeps the last 5 ms, where an early rise
    // may already have begun, out of it.
    for (int i = at - 2 * early; i < at - early / 2; ++i)
        before = std::min (before, rmsAround (x, i));
    f.onset = at;
    // The onset is the first frame halfway up from the level before: 0.1 before and 0.5 at the top
    // put the threshold at 0.3. If the sound before was louder than the hit and no frame reaches
    // halfway, the onset stays at the given frame.
    for (int i = at - early; i < at + peakSpan; ++i)
        if (rmsAround (x, i) >= 0.5 * (top + before))
        {
            f.onset = i;
            break;
        }
    return f;
}

uint64_t hash (const Channels& channels)
{
    uint64_t h = 1469598103934665603ull;
    for (const auto& c : channels)
        for (float v : c)
        {
            unsigned char bytes[sizeof (float)];
            std::memcpy (bytes, &v, sizeof (float));
            for (unsigned char b : bytes)
                h = (h ^ b) * 1099511628211ull;
        }
    return h;
}
} // namespace KVStretchTest

namespace KVStretchTest
{
std::vector<float> drumLoop (int length, std::vector<int>& onsets)
{
    std::vector<float> x ((size_t)length);
    // Restarted on each call, so two loops of one length are identical; drumHitLevels depends on
    // this.
    uint32_t seed = 12345;
    auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits scaled to the range from -1 up to, but not including, 1.
        return (float)((double)(seed >> 8) / (double)(1u << 24) * 2.0 - 1.0);
    };
    const int step = (int)(0.25 * sampleRate);
    for (int hit = 0; hit * step < length; ++hit)
    {
        const int at = hit * step;
        // Appended without clearing, so the caller passes an empty vector.
        onsets.push_back (at);
        const bool kick = hit % 4 == 0, snare = hit % 4 == 2;
        float previousNoise = 0.0f;
        // A hit's tail stops where the next hit begins, so hits never overlap.
        for (int i = 0; at + i < length && i < step; ++i)
        {
            const double t = i / sampleRate;
            const double attack = std::min (1.0, t / 0.002);
            double v = 0.0;
            if (kick)
            {
                // The integral of a pitch falling from 150 Hz to 50 Hz with a 30 ms time constant.
                // Putting the falling pitch straight into the sine as frequency times t would give
                // a different sweep.
                const double phase = 2.0 * M_PI * (50.0 * t + 100.0 * 0.03 * (1.0 - std::exp (-t / 0.03)));
                v += 0.8 * attack * std::exp (-t / 0.15) * std::sin (phase);
            }
            // Drawn on each frame of each hit, because the hat uses it even where there is no
            // snare.
            const float n = noise();
            if (snare)
                v += attack
                     * (0.35 * std::exp (-t / 0.08) * n
                        + 0.3 * std::exp (-t / 0.06) * std::sin (2.0 * M_PI * 190.0 * t));
            // Hat: bright (first-difference) noise with a short decay, on every hit.
            v += 0.25 * attack * std::exp (-t / 0.03) * (n - previousNoise);
            previousNoise = n;
            x[(size_t)(at + i)] += (float)v;
        }
    }
    return x;
}

std::vector<float> chordWithClicks (int length, const std::vector<double>& frequencies, float level,
                                    double clickSpacing)
{
    std::vector<float> x ((size_t)length);
    for (int i = 0; i < length; ++i)
    {
        double v = 0.0;
        for (double f : frequencies)
            v += level * std::sin (2.0 * M_PI * f * i / sampleRate);
        x[(size_t)i] = (float)v;
    }
    const int step = (int)(clickSpacing * sampleRate);
    // The first click comes half a spacing in, clear of the start: a spacing of 0.5 s puts clicks
    // at 0.25 s, 0.75 s and so on. Each is a single frame added to the chord.
    for (int at = step / 2; at < length; at += step)
        x[(size_t)at] += 0.8f;
    return x;
}

double vowelEnvelope (double frequency, double scale)
{
    static const double formants[] = { 700.0, 1200.0, 2600.0 };
    static const double widths[] = { 110.0, 130.0, 220.0 };
    double gain = 1.0;
    for (int i = 0; i < 3; ++i)
    {
        const double f = formants[i] * scale, b = widths[i] * scale;
        const double u = frequency / f;
        // A two-pole resonance with gain 1 at 0 Hz and f / b at its centre, so the 700 Hz one with
        // width 110 peaks at about 6.4. As scale multiplies both f and b, the envelope shifts
        // along the frequency axis with its shape unchanged.
        gain *= 1.0 / std::sqrt ((1.0 - u * u) * (1.0 - u * u) + (frequency * b / (f * f)) * (frequency * b / (f * f)));
    }
    return gain;
}

std::vector<float> vowel (int length, double f0, double scale, double top)
{
    std::vector<double> x ((size_t)length);
    for (int h = 1; h * f0 < top; ++h)
    {
        const double a = vowelEnvelope (h * f0, scale);
        // The phase grows with the square of the harmonic's number, which spreads the harmonics'
        // crests over the period instead of piling them into one sharp pulse.
        for (int i = 0; i < length; ++i)
            x[(size_t)i] += a * std::sin (2.0 * M_PI * h * f0 * i / sampleRate + 0.7 * h * h);
    }
    double peak = 0.0;
    for (double v : x)
        peak = std::max (peak, std::abs (v));
    std::vector<float> out ((size_t)length);
    // Scaled to a peak of 0.5 whatever the pitch and envelope. At least one harmonic must lie
    // below top, or there is no peak to divide by.
    for (int i = 0; i < length; ++i)
        out[(size_t)i] = (float)(0.5 * x[(size_t)i] / peak);
    return out;
}

Channels stereoMaterial (int length)
{
    std::vector<int> onsets;
    auto left = drumLoop (length, onsets);
    const auto chord = vowel (length, 110.0);
    for (int i = 0; i < length; ++i)
        left[(size_t)i] = 0.6f * left[(size_t)i] + 0.5f * chord[(size_t)i];
    // The right channel has no drums, another pitch and formants 1.2 times higher, so swapped or
    // mixed channels show up in a comparison.
    auto right = vowel (length, 165.0, 1.2);
    return { left, right };
}
} // namespace KVStretchTest
