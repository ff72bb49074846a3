#pragma once

#include "tests/engine/stretch/AnyStretcher.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

class KVSignalStretch;

namespace KVStretchTest
{
constexpr double sampleRate = 44100.0;
using Channels = std::vector<std::vector<float>>;

/** A stretch ratio and a transposition: the cases most stretch tests run over. */
struct RatioCase
{
    double ratio;
    float transpose;
    friend void PrintTo (const RatioCase& c, std::ostream* os)
    {
        *os << "ratio " << c.ratio << ", transpose " << c.transpose;
    }
};

/** Called before every stretcher call with the chunk's number (settings may change here). */
using ChunkHook = std::function<void (KVSignalStretch&, int chunk)>;

/**
    Drives a stretcher the way the track does at 44.1 kHz: configure (0.1 s block, 0.04 s interval),
    reset, seek with inputLatency() frames, a latency run whose output is dropped, then 512-frame
    blocks split into 128-frame chunks, or calls of the sizes in `cuts` (repeated) when given. Each
    call feeds what the stretcher's time map asks (`inputFor`). Output frame e then belongs to input
    frame e / ratio. Input past the end reads as silence.
*/
Channels render (const Channels& input, double ratio, int outputFrames, float transpose = 1.0f, float formant = 1.0f,
                 const ChunkHook& hook = {}, const std::vector<int>& cuts = {});

/**
    Drives a stretcher as the track seats it at input frame `seat`: reset, `seed` with the
    seedLength() frames before the seat (silence before the input's start), `seek` with the
    inputLatency() frames from it, a latency run whose output is dropped, then 128-frame calls
    fed what the time map asks. Output frame e then belongs to input frame seat + e / ratio.
*/
std::vector<float> renderSeated (const std::vector<float>& input, int seat, double ratio, int outputFrames,
                                 float transpose = 1.0f);

/** Mono convenience. */
std::vector<float> renderMono (const std::vector<float>& input, double ratio, int outputFrames, float transpose = 1.0f,
                               float formant = 1.0f, const ChunkHook& hook = {});

/** A render as `render` makes it (without hook or cuts), through some build of the stretcher: what
    the shared measurements take, so that a benchmark measures other trees' builds as the tests
    measure this tree's. */
using RenderFunction =
    std::function<Channels (const Channels& input, double ratio, int outputFrames, float transpose, float formant)>;
/** `render` itself. */
RenderFunction thisTree();
/** The calls `render` makes, through the stretchers `make` makes. */
RenderFunction through (StretcherMaker make);
/** Mono convenience. */
std::vector<float> renderMono (const RenderFunction& stretch, const std::vector<float>& input, double ratio,
                               int outputFrames, float transpose, float formant);

/** Frequency of the dominant sine near `nominal` Hz, from the phase slope of a sliding single-bin
    DFT over [start, start + length). */
double measureFrequency (const std::vector<float>& x, int start, int length, double nominal);

double cents (double frequency, double reference);

/** Position (fractional frame) of the largest |x| within [from, to). */
double peakPosition (const std::vector<float>& x, int from, int to);
float peakLevel (const std::vector<float>& x, int from, int to);

/** Power spectrum (N/2 + 1 bins) of a Hann-windowed frame of length n (a power of two) at `start`;
    with `lowLeakage`, through a 4-term Blackman-Harris window instead (leakage -92 dB from 5 bins
    out, for spurs far below a tone). */
std::vector<double> powerSpectrum (const std::vector<float>& x, int start, int n, bool lowLeakage = false);

/** Amplitude of a sine of `frequency` Hz over a Hann-windowed span (single-bin DFT). */
double sineAmplitude (const std::vector<float>& x, int start, int length, double frequency);

/** Energy of x over [from, to), clipped to the signal. */
double energy (const std::vector<float>& x, int from, int to);
/** The first difference: a snare's noise stands out of a kick's tail in it. */
std::vector<float> difference (const std::vector<float>& x);

/** 10-90 % rise time in frames of the 32-frame RMS envelope for the hit expected at `onset`. */
double attackTime (const std::vector<float>& x, int onset);

/** What a listener hears of one drum hit expected at `at`. */
struct HitFigures
{
    double energy; // over the 15 ms from `at`
    double peak;   // over 1 ms before to 10 ms after `at`
    double level;  // the highest 1 ms RMS over 1 ms before to 10 ms after `at`
    double onset;  // frame where the 1 ms RMS first climbs half way from the level before to the peak
};
HitFigures measureHit (const std::vector<float>& x, int at);

/** Hash of the bytes of every sample (FNV-1a). */
uint64_t hash (const Channels& channels);
} // namespace KVStretchTest

namespace KVStretchTest
{
/** A two-second kick/snare/hat loop at 120 BPM (hits every 250 ms); `onsets` gets the hit frames. */
std::vector<float> drumLoop (int length, std::vector<int>& onsets);

/** Sines of the given frequencies (each at `level`) plus a click every `clickSpacing` seconds. */
std::vector<float> chordWithClicks (int length, const std::vector<double>& frequencies, float level,
                                    double clickSpacing);

/** Formant resonator model: amplitude at `frequency` Hz of a vowel whose resonances are scaled by `scale`. */
double vowelEnvelope (double frequency, double scale = 1.0);

/** Harmonics of f0 up to `top` Hz, each with the vowel envelope (resonances scaled by `scale`). */
std::vector<float> vowel (int length, double f0, double scale = 1.0, double top = 8000.0);

/** Stereo: the drum loop over a vowel at 110 Hz on the left, a vowel at 165 Hz on the right. */
Channels stereoMaterial (int length);
} // namespace KVStretchTest
