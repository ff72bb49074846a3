// No clicks through the whole processor: at every transport and engine event, no sample-to-sample
// step on any bus exceeds twice the largest step of the source material the bus plays over the
// same span; the engine's own fades are the only edges allowed beyond that.
//
// The reference is the source file, not a render of the same state without the event: a stretcher
// that has run for a while renders sharp edges of the material (the demo's bass) softer than the
// file has them, while a freshly re-seated one renders them as sharp as the file, so a comparison
// with the running render would call the file's own edges clicks.
#include "core/KVProcessor.h"
#include "engine/sequencer/KVStepClock.h"
#include "engine/track/KVTrack.h"
#include "tests/core/DemoProcessor.h"
#include "tests/core/FreshStorage.h"
#include "tests/engine/sequencer/SequencerModelAccess.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct Host : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setTimeInSamples (sample);
        return info;
    }

    juce::int64 sample = 0;
    double bpm = 120.0;
    bool playing = true;
};

enum class Event
{
    start,
    stop,
    loopEnd,
    sampleChange,
    tempoResync,
    hostJump,
    bypassOn,
    bypassOff,
    presetChange,
    undo
};

struct ClickCase
{
    const char* label;
    Event event;
    int block;
};

void PrintTo (const ClickCase& c, std::ostream* os)
{
    *os << c.label << " at block size " << c.block;
}

/** A source file as the track reads it, and which of its frames the measured span reaches. */
struct Source
{
    juce::File file;
    juce::AudioBuffer<float> audio;
    std::vector<bool> reached;
};

/** What one track plays during one block: enough to find the file frames behind its output. */
struct TrackView
{
    int source = -1; // index into the sources; -1 with nothing to play
    int64_t fileStart = 0, hostSliceLength = 1, fileSliceLength = 1;
    double ratio = 1.0;     // host samples per file frame
    float gain = 0.0f;      // the track volume's gain
    double rateRatio = 1.0; // file rate over host rate: the stretcher resamples by it
    int8_t pitch = 0;       // the track's transposition in semitones
    bool slicePitch = true; // the slice pitches transpose too
    int usedSlices = 1;
    std::array<KVPlayheadTrackBase::Slice, KVPlayheadTrackBase::maxSlices> slices{};

    bool operator== (const TrackView&) const = default;
};

/** One rendered block: where the loop was and what every track played. */
struct BlockTrace
{
    int64_t loopStart = 0, rangeLength = 1;
    double stepLength = 1.0;
    int gateRamp = 1;
    std::array<TrackView, 6> tracks;
};

constexpr int fadeInLength = 16; // the start fade of the sequencer

// How far from the frame it plays the stretcher may read: an output sample overlaps 4096-sample
// synthesis windows centred within half a window of it (plus a 128-sample chunk), each analysing
// 4096 input frames around its centre, which an onset moves back by less than a hop of 1024.
constexpr int stretchReachFrames = 3072;
constexpr int stretchReachOutput = 2048 + 128;

class ProcessorClickTest : public ::testing::TestWithParam<ClickCase>
{
protected:
    void SetUp() override
    {
        if (!FreshStorage::available())
            GTEST_SKIP() << "needs the test runner's HOME";
        storage = std::make_unique<FreshStorage>();
    }

    void TearDown() override { storage.reset(); }

    int sourceOf (const juce::File& file)
    {
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i].file == file)
                return (int)i;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return -1;

        Source s;
        s.file = file;
        s.audio.setSize ((int)reader->numChannels, (int)reader->lengthInSamples);
        reader->read (&s.audio, 0, (int)reader->lengthInSamples, 0, true, true);
        s.reached.assign ((size_t)reader->lengthInSamples, false);
        sources.push_back (std::move (s));
        return (int)sources.size() - 1;
    }

    BlockTrace trace (KVProcessor& p, int n)
    {
        BlockTrace b;
        const auto& ph = p.getPlayhead();
        b.rangeLength = juce::jmax ((int64_t)1, ph.getRangeLength());
        b.loopStart = ((ph.getLoopPosition() - ph.getRangeStart() - n) % b.rangeLength + b.rangeLength) % b.rangeLength;
        b.stepLength = juce::jmax (1.0, ph.getStepLengthExact());
        b.gateRamp = KVStepClock::rampLengthFor (ph.getStepLength(), p.getSequencer().getSmooth());

        for (size_t t = 0; t < b.tracks.size(); ++t)
        {
            const auto& track = *p.getSequencer().getTracks()[t];
            const auto& map = track.getMap();
            auto& v = b.tracks[t];

            if (!track.getAudioFile().isLoaded() || map.fileLength <= 0 || map.fileSliceLength <= 0)
                continue;

            v.source = sourceOf (track.getAudioFile().getFile().file);
            v.fileStart = (int64_t)map.segment * (int64_t)map.fileLoopLength + map.offset * map.fileSliceLength;
            v.hostSliceLength = juce::jmax ((int64_t)1, map.hostSliceLength);
            v.fileSliceLength = map.fileSliceLength;
            v.ratio = track.getStretchRatio();
            v.gain = KVTrack::volumeToGain (map.volume);
            v.rateRatio = map.rateRatio;
            v.pitch = map.pitch;
            v.slicePitch = map.pitchMode != KVPitchMode::formantsOnly && track.areEffectsEnabled();
            v.usedSlices = map.usedSlices();
            v.slices = map.slices;
        }

        return b;
    }

    /** Marks the file frames the track may play from over loop positions [from, to) (unwrapped) and
        returns the largest gain times transposition of the slices they lie in. */
    double reach (const TrackView& v, int64_t rangeLength, int64_t from, int64_t to)
    {
        auto& s = sources[(size_t)v.source];
        const auto frames = (int64_t)s.reached.size();
        const auto extra = (int64_t)std::ceil (stretchReachFrames * v.ratio) + stretchReachOutput;
        std::vector<bool> slicesReached ((size_t)v.usedSlices, false);

        for (auto q = from - extra; q < to + extra; ++q)
        {
            const auto position = (q % rangeLength + rangeLength) % rangeLength;
            const auto i = (int)juce::jmin ((int64_t)v.usedSlices - 1, position / v.hostSliceLength);
            const auto& slice = v.slices[(size_t)i];
            const auto inSlice = (double)(position - i * v.hostSliceLength);
            slicesReached[(size_t)i] = true;

            // A reversed slice reads the same frames backwards: the steps are the same.
            for (auto f = (int64_t)(inSlice / v.ratio); f <= (int64_t)((inSlice + 1.0) / v.ratio); ++f)
            {
                const auto offset = slice.reverse ? v.fileSliceLength - 1 - f : f;
                const auto frame = v.fileStart + (int64_t)slice.target * v.fileSliceLength + offset;
                s.reached[(size_t)((frame % frames + frames) % frames)] = true;
            }
        }

        double worst = 0.0;
        for (int i = 0; i < v.usedSlices; ++i)
        {
            if (!slicesReached[(size_t)i])
                continue;

            // Transposing up by t compresses the waveform in time: its steps grow by up to t.
            const auto& slice = v.slices[(size_t)i];
            const auto semitones = (double)v.pitch + (v.slicePitch ? (double)slice.pitch : 0.0);
            const auto transpose = juce::jmax (1.0, v.rateRatio * std::exp2 (semitones / 12.0));
            worst = juce::jmax (worst, v.gain * slice.volume * 0.01 * transpose);
        }

        return worst;
    }

    /** The largest step track t's bus may carry over rendered samples [from, to) without an edge of
        its own: its sources' largest steps there, scaled by its gain and transposition. */
    float sourceStep (size_t t, const std::vector<BlockTrace>& traces, const juce::AudioBuffer<float>& out,
                      std::array<int, 2> bus, int n, int from, int to)
    {
        // Blocks that play on from one another with the same view make one run of loop positions.
        struct Run
        {
            const BlockTrace* trace;
            int64_t from, to;
        };
        std::vector<Run> runs;

        for (int b = from / n; b <= (to - 1) / n; ++b)
        {
            const auto& trace = traces[(size_t)b];
            const auto first = juce::jmax (from, b * n), last = juce::jmin (to, (b + 1) * n);

            // A silent stretch (stopped, bypassed, gated) plays nothing from the file.
            const auto silent = out.getMagnitude (bus[0], first, last - first) == 0.0f
                                && out.getMagnitude (bus[1], first, last - first) == 0.0f;
            if (silent || trace.tracks[t].source < 0)
                continue;

            const auto start = trace.loopStart + (first - b * n), end = start + (last - first);
            if (!runs.empty() && runs.back().trace->tracks[t] == trace.tracks[t]
                && runs.back().trace->rangeLength == trace.rangeLength && runs.back().to == start)
                runs.back().to = end;
            else
                runs.push_back ({ &trace, start, end });
        }

        std::vector<double> scale (sources.size(), 0.0);
        for (const auto& r : runs)
        {
            const auto& v = r.trace->tracks[t];
            if ((size_t)v.source >= scale.size())
                scale.resize ((size_t)v.source + 1, 0.0);
            scale[(size_t)v.source] =
                juce::jmax (scale[(size_t)v.source], reach (v, r.trace->rangeLength, r.from, r.to));
        }

        float step = 0.0f;
        for (size_t i = 0; i < scale.size(); ++i)
            step = juce::jmax (step, (float)scale[i] * largestReachedStep (sources[i]));
        return step;
    }

    /** The largest step between neighbouring reached frames of a source, over all its channels;
        clears the marks. */
    float largestReachedStep (Source& s)
    {
        float step = 0.0f;

        for (int c = 0; c < s.audio.getNumChannels(); ++c)
        {
            const auto* d = s.audio.getReadPointer (c);
            for (size_t i = 1; i < s.reached.size(); ++i)
                if (s.reached[i] && s.reached[i - 1])
                    step = juce::jmax (step, std::abs (d[i] - d[i - 1]));
        }

        std::fill (s.reached.begin(), s.reached.end(), false);
        return step;
    }

    std::unique_ptr<FreshStorage> storage;
    std::vector<Source> sources;
};
} // namespace

TEST_P (ProcessorClickTest, NoStepBeyondTwiceTheSourceMaterialsOwn)
{
    const auto c = GetParam();
    const auto n = c.block;
    const auto loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));

    KVProcessor p;
    // Every bus is checked: the track buses are switched on, as a host that routes them apart does.
    ASSERT_TRUE (p.enableAllBuses());
    Host head;
    p.setPlayHead (&head);
    loadDemoState (p, loops, n);

    const auto allLoaded = [&]
    {
        for (auto& t : p.getSequencer().getTracks())
            if (t->getAudioFile().isLoading())
                return false;
        return true;
    };
    ASSERT_TRUE (KVTest::runMessageLoopUntil (allLoaded));

    // The event falls a second into the render, once the stretchers have settled. In the demo's
    // 4-second loop the host sits in step 14, where five of the six tracks sound and no step edge
    // is near; a loop end falls inside a block at the wrap from step 15, where four tracks ramp.
    const bool loopEnd = c.event == Event::loopEnd;
    const int at = 44032 + (loopEnd ? 37 : 0), eventBlock = at / n, bypassBlocks = 2048 / n;
    const int blocks = (at + 4096) / n + 2;
    head.sample = (loopEnd ? 176400 : 155648) - at;

    juce::AudioBuffer<float> out (p.getTotalNumOutputChannels(), blocks * n);
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), n);
    juce::MidiBuffer midi;
    std::vector<BlockTrace> traces;
    traces.reserve ((size_t)blocks);
    int fadeLength = 0; // the fade the event itself applies, from `at`

    head.playing = c.event != Event::start;

    // The step an undo takes back: track 2's slices re-arranged anew.
    if (c.event == Event::undo)
    {
        p.getManager().getActionManager().startAction();
        p.getSequencer().getTracks()[1]->randomize (nullptr);
        p.getManager().getActionManager().endAction();
    }

    for (int b = 0; b < blocks; ++b)
    {
        if (b == eventBlock)
            switch (c.event)
            {
                case Event::start:
                    head.playing = true;
                    fadeLength = fadeInLength;
                    break;
                case Event::stop:
                    head.playing = false;
                    fadeLength = n;
                    break;
                case Event::loopEnd:
                    break;
                case Event::sampleChange:
                    p.getSequencer().getTracks()[2]->getAudioFile().loadFromFile (vek::File (loops[5]), false);
                    ASSERT_TRUE (KVTest::runMessageLoopUntil (allLoaded));
                    break;
                case Event::tempoResync:
                    head.bpm = 127.0;
                    break;
                case Event::hostJump:
                    head.sample += 4410;
                    break;
                case Event::bypassOn:
                    p.getBypassParameter()->setValue (1.0f);
                    fadeLength = n;
                    break;
                case Event::bypassOff:
                    p.getBypassParameter()->setValue (0.0f);
                    fadeLength = n;
                    break;
                case Event::presetChange:
                {
                    // The same samples in another pattern and slice order: no load in between.
                    auto pattern = KVDemoState::demoPattern();
                    for (auto& step : pattern)
                        step[3] = !step[3];
                    p.getManager().loadStateFromXml (KVDemoState::build (loops, pattern, 99).get(), true);
                    fadeLength = KVTrack::crossfadeLength;
                    break;
                }
                case Event::undo:
                    p.getManager().getActionManager().undo();
                    fadeLength = KVTrack::crossfadeLength;
                    break;
            }

        if (c.event == Event::bypassOff && b == eventBlock - bypassBlocks)
            p.getBypassParameter()->setValue (1.0f);

        buffer.clear();
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            p.processBlock (buffer, midi);
        }
        head.sample += n;
        traces.push_back (trace (p, n));

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.copyFrom (ch, b * n, buffer, ch, 0, n);
    }

    ASSERT_EQ (traces.front().rangeLength, 176400) << "the demo's loop";
    if (loopEnd)
        ASSERT_EQ (traces[(size_t)eventBlock].loopStart + (at - eventBlock * n), traces[0].rangeLength);

    const int from = at - 256, to = at + 4096;
    ASSERT_LE (to, blocks * n);

    // The source's largest step per track over the span, scaled by the track's gain and
    // transposition: the largest step the bus could carry without adding an edge of its own.
    std::array<float, 6> sourceSteps{};
    for (size_t t = 0; t < sourceSteps.size(); ++t)
        sourceSteps[t] = sourceStep (t, traces, out,
                                     { p.getChannelIndexInProcessBlockBuffer (false, (int)t + 1, 0),
                                       p.getChannelIndexInProcessBlockBuffer (false, (int)t + 1, 1) },
                                     n, from, to);

    // The engine's fades are the edges it may add: the step gates ramp towards every step edge and
    // after a re-seat, and the event may fade by itself. Inside a fade a step may exceed the bound
    // by the fade's slope times the level it fades.
    const auto fadeSlope = [&] (int i)
    {
        double slope = 0.0;
        const auto& trace = traces[(size_t)(i / n)];
        const auto position = (double)((trace.loopStart + i % n) % trace.rangeLength);
        const auto toEdge = std::ceil (position / trace.stepLength) * trace.stepLength - position;
        const auto pastEdge = position - std::floor (position / trace.stepLength) * trace.stepLength;

        if (toEdge <= trace.gateRamp + 2 || pastEdge <= 2 || (i >= at && i <= at + trace.gateRamp))
            slope = 1.0 / trace.gateRamp;
        if (i >= at && i <= at + fadeLength)
            slope = juce::jmax (slope, 1.0 / juce::jmax (1, fadeLength - 1));
        return slope;
    };

    const auto check = [&] (int channel, float bound, const juce::String& bus)
    {
        const auto* d = out.getReadPointer (channel);
        const auto peak = out.getMagnitude (channel, from, to - from);
        double worst = 0.0;
        int worstAt = from;

        for (int i = from + 1; i < to; ++i)
        {
            const auto excess = std::abs (d[i] - d[i - 1]) - fadeSlope (i) * peak;
            if (excess > worst)
            {
                worst = excess;
                worstAt = i;
            }
        }

        EXPECT_LE (worst, 2.0 * bound + 1.0e-5)
            << c.label << ", block " << n << ": " << bus << " steps to " << worst / juce::jmax (1.0e-9f, bound)
            << " times the source's largest step, " << worstAt - at << " samples after the event";
    };

    float mainBound = 0.0f;
    for (int t = 0; t < 6; ++t)
    {
        mainBound += sourceSteps[(size_t)t];
        for (int ch = 0; ch < 2; ++ch)
            check (p.getChannelIndexInProcessBlockBuffer (false, t + 1, ch), sourceSteps[(size_t)t],
                   "track " + juce::String (t + 1) + " channel " + juce::String (ch));
    }

    mainBound *= KVSequencerModelTestAccess::masterGain (p.getSequencer()).getTargetValue();
    for (int ch = 0; ch < 2; ++ch)
        check (p.getChannelIndexInProcessBlockBuffer (false, 0, ch), mainBound, "main channel " + juce::String (ch));

    p.releaseResources();
    p.setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (
    DemoState, ProcessorClickTest,
    ::testing::Values (
        ClickCase{ "start", Event::start, 64 }, ClickCase{ "start", Event::start, 512 },
        ClickCase{ "stop", Event::stop, 64 }, ClickCase{ "stop", Event::stop, 512 },
        ClickCase{ "loopEnd", Event::loopEnd, 64 }, ClickCase{ "loopEnd", Event::loopEnd, 512 },
        ClickCase{ "sampleChange", Event::sampleChange, 64 }, ClickCase{ "sampleChange", Event::sampleChange, 512 },
        ClickCase{ "tempoResync", Event::tempoResync, 64 }, ClickCase{ "tempoResync", Event::tempoResync, 512 },
        ClickCase{ "hostJump", Event::hostJump, 64 }, ClickCase{ "hostJump", Event::hostJump, 512 },
        ClickCase{ "bypassOn", Event::bypassOn, 64 }, ClickCase{ "bypassOn", Event::bypassOn, 512 },
        ClickCase{ "bypassOff", Event::bypassOff, 64 }, ClickCase{ "bypassOff", Event::bypassOff, 512 },
        ClickCase{ "presetChange", Event::presetChange, 64 }, ClickCase{ "presetChange", Event::presetChange, 512 },
        ClickCase{ "undo", Event::undo, 64 }, ClickCase{ "undo", Event::undo, 512 }),
    [] (const auto& info) { return std::string (info.param.label) + std::to_string (info.param.block); });
