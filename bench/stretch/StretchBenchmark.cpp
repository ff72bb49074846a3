// Renders six stereo tracks through KVSignalStretch and, on the same material in the same run,
// through Rubber Band 3 (R3 finer engine, short window, real-time mode), in the host's pattern of
// 512-frame blocks split into 128-frame chunks, and reports CPU per track, the 99th-percentile
// six-track block time, and pitch and timing errors.
//
//   bench_stretch [seconds] [ours]      (default 60 s; "ours" skips Rubber Band, for profiling)

#include "bench/stretch/TrackMaterial.h"
#include "engine/stretch/KVSignalStretch.h"
#include "tests/engine/stretch/StretchTestSupport.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

using namespace KVStretchTest;

namespace
{
// A block is exactly four chunks, which measureCost relies on when it steps through a block. Track
// also sizes its discard buffers to one chunk, so a chunk asked for while dropping latency must
// not be longer than this.
constexpr int chunkFrames = 128, blockFrames = 512;

/** The exact-in/exact-out driver interface both stretchers are put behind. */
class Stretcher
{
public:
    virtual ~Stretcher() = default;
    // `inputs` points at the start of the material. An implementation that reads from it must
    // report the same count in primeFrames, because Track goes on feeding from there.
    virtual void start (const float* const* inputs, double ratio, float transpose) = 0; // reset + prime
    virtual int primeFrames() const = 0;                                                // input frames `start` consumes
    virtual int discardFrames() const = 0; // output frames to drop after `start`
    virtual void setTranspose (float t) = 0;
    // `need` must be the count inputFor gave for this same m, and `in` must hold that many frames
    // per channel; exactly m frames are written to `out`.
    virtual void process (const float* const* in, int need, float* const* out, int m) = 0;
    /** Input frames the next m output frames take: m / ratio with the fraction carried, unless the
        stretcher keeps a time map of its own. */
    virtual int inputFor (int m, double ratio, double& fraction)
    {
        // With m = 128 and ratio 0.75, x is 170.67, so 170 frames are taken and 0.67 is carried;
        // the next call gives 171.33 and takes 171. Without the carry the input would fall behind
        // by up to a frame in each chunk.
        const double x = m / ratio + fraction;
        const int need = (int)std::floor (x);
        fraction = x - need;
        return need;
    }
};

class OurStretcher : public Stretcher
{
public:
    explicit OurStretcher (int channels)
    {
        // 4410 and 1764 frames at 44.1 kHz. The probes in configureMs and main use the same two
        // durations, so the latency and configure time they print describe this setup.
        stretch.configure (channels, (int)(0.1 * sampleRate), (int)(0.04 * sampleRate));
        // The base is given as a fraction of the sample rate: 200 Hz at 44.1 kHz is about 0.0045.
        stretch.setFormantBase ((float)(200.0 / sampleRate));
    }
    void start (const float* const* inputs, double ratio, float transpose) override
    {
        stretch.reset();
        setTranspose (transpose);
        // Seek takes a playback rate, input per output, which is the inverse of `ratio`: ratio 0.5
        // gives 2.0. It reads inputLatency() frames, the same number primeFrames reports, so the
        // next input frame Track feeds follows on without a gap or repeat.
        stretch.seek (inputs, stretch.inputLatency(), 1.0 / ratio);
    }
    int primeFrames() const override { return stretch.inputLatency(); }
    int discardFrames() const override { return stretch.outputLatency(); }
    void setTranspose (float t) override
    {
        stretch.setTransposeFactor (t);
        stretch.setFormantFactor (1.0f); // formants preserved
    }
    void process (const float* const* in, int need, float* const* out, int m) override
    {
        stretch.process (in, need, out, m);
    }
    // The rate was handed over in seek, so the ratio and the carried fraction are ignored here and
    // Track's fraction stays at 0.
    int inputFor (int m, double, double&) override { return stretch.inputFor (m); }

private:
    KVSignalStretch stretch;
};

class RubberBandStretcher : public Stretcher
{
public:
    explicit RubberBandStretcher (int channels) : channelCount (channels)
    {
        using RB = RubberBand::RubberBandStretcher;
        rubberBand = std::make_unique<RB> ((size_t)sampleRate, (size_t)channels,
                                           RB::OptionProcessRealTime | RB::OptionEngineFiner | RB::OptionWindowShort
                                               | RB::OptionFormantPreserved | RB::OptionPitchHighConsistency);
        // The ring's length is a power of two, 262144 frames, so that `& mask` can wrap an index
        // in place of a modulo. Changing it to another kind of number would break both process and
        // pull.
        fifo.assign ((size_t)channels, std::vector<float> (1 << 18));
        scratch.assign ((size_t)channels, std::vector<float> (1 << 14));
    }
    void start (const float* const*, double ratio, float transpose) override
    {
        // The ratio and pitch are set before the pad and the start delay are asked for, because
        // Rubber Band's answers may depend on them.
        rubberBand->reset();
        // Rubber Band's time ratio is output duration over input duration, the same sense as
        // `ratio`, so it is passed without inverting.
        rubberBand->setTimeRatio (ratio);
        rubberBand->setPitchScale (transpose);
        // Resetting the two counts empties the ring; old samples stay in memory but are not read,
        // since reading stops at writeAt.
        readAt = writeAt = 0;
        // Prime with the preferred padding of silence; its start delay is then dropped.
        const int pad = (int)rubberBand->getPreferredStartPad();
        std::vector<float> zeros ((size_t)std::max (pad, 1));
        // All channels point at the one silent buffer, which works because the input is only read.
        std::vector<const float*> in ((size_t)channelCount, zeros.data());
        if (pad > 0)
            rubberBand->process (in.data(), (size_t)pad, false);
        // Whatever the padding has already produced goes into the ring first, so it is also the
        // first to come out when Track drops discardFrames.
        pull();
    }
    // The padding is silence and not material, so Track starts feeding at input frame 0.
    int primeFrames() const override { return 0; }
    int discardFrames() const override { return (int)rubberBand->getStartDelay(); }
    void setTranspose (float t) override { rubberBand->setPitchScale (t); }
    void process (const float* const* in, int need, float* const* out, int m) override
    {
        // Rubber Band hands back output in amounts that need not match m. All that is ready goes
        // into the ring, and the loop below takes exactly m frames from it.
        rubberBand->process (in, (size_t)need, false);
        pull();
        const int mask = (int)fifo[0].size() - 1;
        for (int i = 0; i < m; ++i)
        {
            // Decided once per frame, so the channels stay in step. When the ring is empty the
            // frame is silent and readAt does not move, which means samples that arrive later come
            // out late instead of being skipped.
            const bool have = readAt < writeAt;
            for (int ch = 0; ch < channelCount; ++ch)
                out[ch][i] = have ? fifo[(size_t)ch][(size_t)(readAt & mask)] : 0.0f;
            if (have)
                ++readAt;
        }
    }

private:
    void pull()
    {
        const int mask = (int)fifo[0].size() - 1;
        // Asks again after each retrieval, since one pass takes no more than the scratch buffer's
        // 16384 frames. The `> 0` test also ends the loop on the negative value Rubber Band uses
        // for a finished stream.
        for (int available = rubberBand->available(); available > 0; available = rubberBand->available())
        {
            const int n = std::min (available, (int)scratch[0].size());
            std::vector<float*> outs;
            for (auto& s : scratch)
                outs.push_back (s.data());
            // The copy and writeAt go by the count actually retrieved, which may be less than the
            // n asked for.
            const int got = (int)rubberBand->retrieve (outs.data(), (size_t)n);
            for (int ch = 0; ch < channelCount; ++ch)
                for (int i = 0; i < got; ++i)
                    fifo[(size_t)ch][(size_t)((writeAt + i) & mask)] = scratch[(size_t)ch][(size_t)i];
            writeAt += got;
        }
    }

    int channelCount;
    std::unique_ptr<RubberBand::RubberBandStretcher> rubberBand;
    std::vector<std::vector<float>> fifo, scratch;
    // Frame counts since the last start, masked only when indexing. Their difference is the number
    // of frames queued, and it must not exceed the ring's 262144, or unread samples would be
    // overwritten.
    long long readAt = 0, writeAt = 0;
};

struct TrackSetting
{
    // Output duration over input duration: 0.5 plays twice as fast, 2.0 at half speed. The
    // transpose is applied independently of it.
    double ratio;
    double semitones;
};
// The ratios also spread the input load: a 128-frame chunk takes 256 input frames at ratio 0.5 but
// only 64 at 2.0.
const TrackSetting tracks[6] = { { 0.5, -12.0 }, { 0.75, -7.0 }, { 1.0, -3.0 },
                                 { 1.25, 3.0 },  { 1.5, 7.0 },   { 2.0, 12.0 } };

/** Drives one stretcher over an input the way the track does; output frame e belongs to input e / ratio. */
class Track
{
public:
    // `in` is kept by reference, so the material must outlive the track.
    Track (std::unique_ptr<Stretcher> s, const Channels& in, double r, double semis, bool vib, int frames)
        : stretcher (std::move (s)), input (in), ratio (r), base (std::exp2 (semis / 12.0)), vibrato (vib)
    {
        output.assign (input.size(), std::vector<float> ((size_t)frames));
        // Room for one chunk's input per channel. inputFor must stay within 4096 frames; the
        // ratios used here average 256 at most.
        read.assign (input.size(), std::vector<float> (4096));
        discard.assign (input.size(), std::vector<float> (chunkFrames));
        std::vector<const float*> from;
        for (auto& c : input)
            from.push_back (c.data());
        stretcher->start (from.data(), ratio, (float)base);
        position = stretcher->primeFrames();
        // Drops the stretcher's latency by rendering real input into a throwaway buffer, so that
        // output[0] lines up with input frame 0. The last piece may be short: a latency of 300
        // frames runs as 128, 128 and 44.
        for (int done = 0; done < stretcher->discardFrames(); done += chunkFrames)
        {
            std::vector<float*> outs;
            for (auto& d : discard)
                outs.push_back (d.data());
            chunk (outs.data(), std::min (chunkFrames, stretcher->discardFrames() - done));
        }
    }

    void render (int at, int m)
    {
        // For mono material back() is the same channel as front, so both pointers are valid. The
        // caller keeps at + m within the frames given to the constructor.
        float* outs[2] = { output[0].data() + at, output.back().data() + at };
        chunk (outs, m);
    }

    std::vector<std::vector<float>> output;

private:
    void chunk (float* const* outs, int m)
    {
        if (vibrato)
        {
            // A 5 Hz sine of one semitone either way: the factor on `base` moves between about
            // 0.944 and 1.059. It is updated once per chunk, about every 2.9 ms, so one swing
            // spans some 69 transpose changes.
            const double seconds = (double)chunks * chunkFrames / sampleRate;
            stretcher->setTranspose ((float)(base * std::exp2 (std::sin (2.0 * M_PI * 5.0 * seconds) / 12.0)));
        }
        ++chunks;
        // Called exactly once per chunk and before process, because the default version advances
        // `fraction` on each call.
        const int need = stretcher->inputFor (m, ratio, fraction);
        const float* in[2];
        for (size_t ch = 0; ch < input.size(); ++ch)
        {
            for (int i = 0; i < need; ++i)
            {
                const long long p = position + i;
                // Past the end of the material the stretcher is fed silence, so a render may run
                // longer than its input.
                read[ch][(size_t)i] = p < (long long)input[ch].size() ? input[ch][(size_t)p] : 0.0f;
            }
            in[ch] = read[ch].data();
        }
        position += need;
        stretcher->process (in, need, outs, m);
    }

    std::unique_ptr<Stretcher> stretcher;
    const Channels& input;
    double ratio, base;
    bool vibrato;
    std::vector<std::vector<float>> read, discard;
    // `position` is the next input frame to feed. `chunks` also counts the chunks dropped in the
    // constructor, so the vibrato is already under way at output frame 0.
    long long position = 0, chunks = 0;
    double fraction = 0.0;
};

template<typename Make>
std::unique_ptr<Stretcher> make (Make m)
{
    return m();
}

struct CostResult
{
    // CPU seconds while measureCost is adding them up, then divided by the length of the audio to
    // give a share of one core: 0.6 s spent on 60 s of audio becomes 0.01.
    double perTrack[6]{};
    double meanPerTrack = 0.0;
    double p99BlockMs = 0.0, meanBlockMs = 0.0, worstBlockMs = 0.0, p99WallMs = 0.0;
};

/** CPU time of this thread in seconds: unaffected by other processes taking the core. */
double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1.0e-9 * (double)t.tv_nsec;
}

/** Median wall time in ms of configuring a stereo stretcher at `rate` as a track prepares it
    (a fresh instance each time, so its buffers are new memory as in a first prepare). */
double configureMs (double rate)
{
    std::vector<double> times;
    for (int i = 0; i < 9; ++i)
    {
        KVSignalStretch probe;
        // Started after the probe is constructed, so only configure is timed.
        const auto start = std::chrono::steady_clock::now();
        probe.configure (2, (int)(0.1 * rate), (int)(0.04 * rate));
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    std::sort (times.begin(), times.end());
    // The fifth of nine sorted times, which a single slow run cannot shift much.
    return times[times.size() / 2];
}

template<typename Factory>
CostResult measureCost (Factory factory, const std::vector<Channels>& material, int frames, bool vibrato)
{
    // All six tracks are built, primed and rid of their latency before the first clock reading, so
    // none of that work counts towards the cost.
    std::vector<std::unique_ptr<Track>> six;
    for (int t = 0; t < 6; ++t)
        six.push_back (std::make_unique<Track> (factory(), material[(size_t)t], tracks[t].ratio, tracks[t].semitones,
                                                vibrato, frames));
    using Clock = std::chrono::steady_clock;
    std::vector<double> blocks, walls;
    CostResult result;
    // Only whole blocks are rendered, and a shorter remainder is left out. There must be at least
    // one block, because the percentiles below index the sorted lists.
    for (int b = 0; b + blockFrames <= frames; b += blockFrames)
    {
        const auto wallStart = Clock::now();
        const double blockStart = threadSeconds();
        for (int t = 0; t < 6; ++t)
        {
            // Each track renders its four chunks in a row before the next one runs. These readings
            // lie inside the block's own timing, so a block's time covers all six tracks plus the
            // clock calls.
            const double trackStart = threadSeconds();
            for (int e = b; e < b + blockFrames; e += chunkFrames)
                six[(size_t)t]->render (e, chunkFrames);
            result.perTrack[t] += threadSeconds() - trackStart;
        }
        blocks.push_back (1000.0 * (threadSeconds() - blockStart));
        walls.push_back (std::chrono::duration<double, std::milli> (Clock::now() - wallStart).count());
    }
    std::sort (walls.begin(), walls.end());
    // An index into the sorted times, rounded down. For 60 s there are 5167 blocks, so 0.99 * 5166
    // gives entry 5114 and leaves 52 entries above it.
    result.p99WallMs = walls[(size_t)(0.99 * (double)(walls.size() - 1))];
    const double seconds = frames / sampleRate;
    for (double& p : result.perTrack)
    {
        p /= seconds;
        result.meanPerTrack += p / 6.0;
    }
    std::vector<double> sorted = blocks;
    std::sort (sorted.begin(), sorted.end());
    result.p99BlockMs = sorted[(size_t)(0.99 * (double)(sorted.size() - 1))];
    result.worstBlockMs = sorted.back();
    for (double v : blocks)
        result.meanBlockMs += v / (double)blocks.size();
    return result;
}

struct Accuracy
{
    // Largest absolute errors over all six settings, so the sign and the setting they came from
    // are not kept.
    double worstCents = 0.0, worstTimingMs = 0.0;
};

template<typename Factory>
Accuracy measureAccuracy (Factory factory)
{
    Accuracy accuracy;
    for (const auto& setting : tracks)
    {
        // Semitones to a frequency factor: -12 gives 0.5, +12 gives 2.
        const double t = std::exp2 (setting.semitones / 12.0);
        const int frames = (int)(3.0 * sampleRate);
        // Pitch: a 440 Hz sine.
        Channels sine (2, std::vector<float> ((size_t)(frames / setting.ratio) + 8192));
        for (size_t i = 0; i < sine[0].size(); ++i)
            sine[0][i] = sine[1][i] = 0.5f * (float)std::sin (2.0 * M_PI * 440.0 * (double)i / sampleRate);
        // Vibrato is off because the measurement compares against one fixed frequency. Each test
        // gets a fresh stretcher from the factory, so nothing rings over from the one before.
        Track pitchTrack (factory(), sine, setting.ratio, setting.semitones, false, frames);
        for (int e = 0; e < frames; e += chunkFrames)
            pitchTrack.render (e, std::min (chunkFrames, frames - e));
        // The expected pitch depends on the transpose alone: for -12 semitones it is 220 Hz,
        // whatever the ratio.
        const double measured = measureFrequency (pitchTrack.output[0], 16384, frames - 32768, 440.0 * t);
        accuracy.worstCents = std::max (accuracy.worstCents, std::abs (cents (measured, 440.0 * t)));

        // Timing: impulses 100 ms apart.
        Channels pulses (2, std::vector<float> ((size_t)(frames / setting.ratio) + 8192));
        std::vector<int> at;
        // The first impulse is 50 ms in and the rest follow every 4410 frames, ending at least 100
        // ms before the nominal end of the input.
        for (int p = 2205; p < (int)(frames / setting.ratio) - 4410; p += 4410)
        {
            pulses[0][(size_t)p] = pulses[1][(size_t)p] = 1.0f;
            at.push_back (p);
        }
        Track timingTrack (factory(), pulses, setting.ratio, setting.semitones, false, frames);
        for (int e = 0; e < frames; e += chunkFrames)
            timingTrack.render (e, std::min (chunkFrames, frames - e));
        // The search reaches 40 ms of input time to each side, scaled to output time, which is
        // less than half the spacing, so a neighbouring impulse cannot be picked up. At ratio 0.5
        // the impulses are 2205 frames apart and the search covers 882 each way.
        const int search = (int)(0.04 * sampleRate * setting.ratio);
        for (int p : at)
        {
            // Holds because the constructor has removed the latency: the impulse at 2205 is
            // expected at 4410 for ratio 2. The window's start cannot go below 0, as the search is
            // shorter than the first impulse's offset at any ratio.
            const double expected = p * setting.ratio;
            // Positions ascend, so once one window passes the end all later ones would too.
            if (expected + search >= frames)
                break;
            const double found = peakPosition (timingTrack.output[0], (int)expected - search, (int)expected + search);
            accuracy.worstTimingMs =
                std::max (accuracy.worstTimingMs, 1000.0 * std::abs (found - expected) / sampleRate);
        }
    }
    return accuracy;
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 60.0;
    const int frames = (int)(seconds * sampleRate);
    // Shared by both stretchers and held here until the end of main, since each Track refers to
    // it. Every input has 16384 frames beyond frames / ratio to cover priming and latency.
    std::vector<Channels> material;
    for (int t = 0; t < 6; ++t)
        material.push_back (benchTrackMaterial (t, (int)(frames / tracks[t].ratio) + 16384));

    // Each call makes a new stretcher, so the six tracks share no state.
    auto ours = [] { return std::unique_ptr<Stretcher> (new OurStretcher (2)); };
    auto theirs = [] { return std::unique_ptr<Stretcher> (new RubberBandStretcher (2)); };

    std::printf ("%.0f s of six stereo tracks at 44.1 kHz, 512-frame blocks in 128-frame chunks\n", seconds);
    std::printf ("tracks (ratio, semitones):");
    for (const auto& t : tracks)
        std::printf (" (%.2f, %+.0f)", t.ratio, t.semitones);
    std::printf ("; formants preserved\n");
    {
        KVSignalStretch probe;
        probe.configure (2, (int)(0.1 * sampleRate), (int)(0.04 * sampleRate));
        std::printf ("latency: input %d, output %d frames\n", probe.inputLatency(), probe.outputLatency());
        std::printf ("configure, stereo: %.2f ms at 48 kHz, %.2f ms at 192 kHz\n\n", configureMs (48000.0),
                     configureMs (192000.0));
    }

    const auto ourSteady = measureCost (ours, material, frames, false);
    const auto ourVibrato = measureCost (ours, material, frames, true);
    // Only looked for as the second argument, so a duration has to come first. Rubber Band
    // stretchers are made only when `theirs` is called, so returning here keeps them out of a
    // profile entirely.
    if (argc > 2 && std::string (argv[2]) == "ours")
    {
        std::printf ("CPU per stereo track: steady %.4f, vibrato %.4f; p99 six-track block %.3f ms\n",
                     ourSteady.meanPerTrack, ourVibrato.meanPerTrack, ourVibrato.p99BlockMs);
        return 0;
    }
    const auto theirSteady = measureCost (theirs, material, frames, false);
    const auto theirVibrato = measureCost (theirs, material, frames, true);
    const auto ourAccuracy = measureAccuracy (ours);
    const auto theirAccuracy = measureAccuracy (theirs);

    auto row = [] (const char* name, double a, double b, const char* unit)
    { std::printf ("%-40s %14.4f %14.4f  %s\n", name, a, b, unit); };
    std::printf ("%-40s %14s %14s\n", "", "KVSignalStretch", "Rubber Band R3");
    row ("CPU per stereo track, steady (cores)", ourSteady.meanPerTrack, theirSteady.meanPerTrack, "of one core");
    row ("CPU per stereo track, vibrato (cores)", ourVibrato.meanPerTrack, theirVibrato.meanPerTrack, "of one core");
    for (int t = 0; t < 6; ++t)
    {
        const std::string name = "  track " + std::to_string (t + 1) + ", vibrato";
        row (name.c_str(), ourVibrato.perTrack[t], theirVibrato.perTrack[t], "of one core");
    }
    std::printf ("(CPU time of the rendering thread; the wall-clock row includes time lost to other processes)\n");
    row ("six-track block, mean (vibrato)", ourVibrato.meanBlockMs, theirVibrato.meanBlockMs, "ms");
    row ("six-track block, p99 (steady)", ourSteady.p99BlockMs, theirSteady.p99BlockMs, "ms");
    row ("six-track block, p99 (vibrato)", ourVibrato.p99BlockMs, theirVibrato.p99BlockMs, "ms");
    row ("six-track block, worst (vibrato)", ourVibrato.worstBlockMs, theirVibrato.worstBlockMs, "ms");
    row ("six-track block, p99 wall clock (vibrato)", ourVibrato.p99WallMs, theirVibrato.p99WallMs, "ms");
    row ("pitch error, worst", ourAccuracy.worstCents, theirAccuracy.worstCents, "cents");
    row ("impulse timing error, worst", ourAccuracy.worstTimingMs, theirAccuracy.worstTimingMs, "ms");
    // Above 1 means ours uses less CPU. The block period, 512 / 44100 s or about 11.61 ms, is the
    // time a host has for each block, to hold the block rows against.
    std::printf ("\nRubber Band / ours, CPU with vibrato: %.1fx (block period %.2f ms)\n",
                 theirVibrato.meanPerTrack / ourVibrato.meanPerTrack, 1000.0 * blockFrames / sampleRate);

    // All three limits use the vibrato runs. The last one is relative: at 0.01 core for ours,
    // Rubber Band must need at least 0.06.
    const bool pass = ourVibrato.meanPerTrack <= 0.012 && ourVibrato.p99BlockMs <= 2.5
                      && theirVibrato.meanPerTrack >= 6.0 * ourVibrato.meanPerTrack;
    std::printf ("targets (<= 0.012 core/track, p99 <= 2.5 ms, >= 6x cheaper): %s\n", pass ? "met" : "NOT met");
    // The exit code is 0 whether or not the targets were met; only the printed line tells.
    return 0;
}
