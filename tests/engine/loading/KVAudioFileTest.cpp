/*
 * Loads generated samples into an audio file on track 3 and compares what it plays with the signal
 * that was written. The fixture's load() starts a load and runs the message loop until loading has
 * ended, whether it succeeded or not; render() then prepares the file and pulls blocks at explicit
 * read positions. A listener counts notifications and a popup service collects error messages, so
 * the tests can check what was reported as well as what was heard. Cases with superseded or
 * abandoned loads first wait for the pool to run empty and then deliver queued messages, so that a
 * late result would still be noticed.
 */
#include "engine/loading/KVAudioFile.h"
#include "tests/engine/loading/AudioFileTestAccess.h"
#include "tests/engine/loading/SampleFiles.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/DeliverQueued.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

using KVTest::SampleFormat;

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Counts the notifications of one audio file and what the callbacks saw when they ran. */
struct Recorder : KVAudioFile::Listener
{
    void fileUpdated() override { ++fileUpdates; }
    void waveformUpdated() override { ++waveformUpdates; }
    int fileUpdates = 0;
    int waveformUpdates = 0;
};

class AudioFileFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stereo is the starting point for every track; the fold-down and allocation tests change
        // track 3 afterwards, before they load.
        for (size_t t = 0; t < KVPlayheadBase::numTracks; ++t)
            playhead.setTrackChannels (t, 2);
        audioFile.addListener (&recorder);
    }

    // The recorder is declared after audioFile and so is destroyed before it. It has to leave the
    // listener list here, while both still exist.
    void TearDown() override { audioFile.removeListener (&recorder); }

    // Returns true once loading has ended, which includes a load that failed: the bad-file tests
    // rely on that. A caller that needs a playable sample must also check isLoaded(). False means
    // that the wait ran out.
    bool load (const juce::File& f, bool callOnJobLoaded = false)
    {
        audioFile.loadFromFile (vek::File (f), callOnJobLoaded);
        return KVTest::runMessageLoopUntil ([this] { return !audioFile.isLoading(); }, 30000);
    }

    /** Renders `total` samples from read position `start` in blocks of `blockSize`, as the chain pulls. */
    juce::AudioBuffer<float> render (int total, int blockSize, juce::int64 start = 0, int channels = 2)
    {
        // Preparing on each render picks up whatever was loaded since the last one, so tests can
        // load and render in turn without a step between.
        audioFile.prepare();
        juce::AudioBuffer<float> out (channels, total);
        out.clear();
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::int64 position = start;
        for (int done = 0; done < total; done += blockSize)
        {
            // The last block may be short: 1000 samples in blocks of 256 are pulled as 256, 256,
            // 256 and 232.
            const int n = std::min (blockSize, total - done);
            // The scratch block is reused, so it is cleared first. A channel that the file does
            // not write then shows up as zeros rather than as samples of the previous block.
            block.clear();
            // The position keeps counting past the end of the file and is not reduced here.
            // Wrapping it into the loop is left to the audio file, which is part of what the tests
            // check.
            audioFile.setReadPosition (position);
            audioFile.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, n));
            for (int c = 0; c < channels; ++c)
                out.copyFrom (c, done, block, c, 0, n);
            position += n;
        }
        return out;
    }

    int missingSamplesReports() const
    {
        int n = 0;
        for (auto& m : popups.getOpenMessages())
            if (m.type == KVPopupType::missingSamples)
                n += juce::StringArray::fromLines (m.text).size();
        return n;
    }

    // Checks the getters and then the sound. render() hands over a cleared block, so a magnitude
    // of exactly zero shows that an empty unit adds nothing to it.
    void expectEmpty()
    {
        EXPECT_FALSE (audioFile.isLoaded());
        EXPECT_FALSE (audioFile.isLoading());
        EXPECT_EQ (audioFile.getFile().file, juce::File());
        EXPECT_EQ (audioFile.getLengthInSamples(), 0);
        EXPECT_EQ (audioFile.getNumChannels(), 0);
        const auto out = render (512, 512);
        EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    }

    // Order matters here: audioFile is built from the playhead, the pool and the popups, so it
    // stands after them and is destroyed before them.
    KVTest::TempFolder temp;
    KVPlayheadBase playhead;
    vek::ThreadPool pool;
    KVPopupService popups;
    // Index 3 is the track this file plays on. Tests that change the track's channels or read its
    // map entry must use the same index.
    KVAudioFile audioFile{ 3, playhead, pool, &popups };
    Recorder recorder;
};

/** Envelope of one loop pass: 32-sample fade into the start and out of the end. */
float passGain (juce::int64 p, juce::int64 length)
{
    return (float)std::min (1.0, p / 32.0) * (float)std::min (1.0, (length - p) / 32.0);
}

// At 441 Hz and 44100 samples a second one period is exactly 100 samples. The channels differ in
// both level and sign, so swapped, copied or mixed channels would not match the expected values.
float testTone (int channel, int i)
{
    return (channel == 0 ? 0.5f : -0.3f) * (float)std::sin (2.0 * pi * 441.0 * i / 44100.0);
}

//==============================================================================
struct FormatCase
{
    SampleFormat format;
    const char* label;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class AudioFileFormats : public AudioFileFixture, public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P (AudioFileFormats, LoadsAndLoopsSeamlesslyWithEndFades)
{
    const auto format = GetParam().format;
    constexpr int frames = 4410; // 100 ms, ten periods of the tone
    const auto file = KVTest::writeSample (format, temp.get(), "loop", KVTest::makeSignal (2, frames, testTone));
    ASSERT_TRUE (file.existsAsFile());

    ASSERT_TRUE (load (file));
    ASSERT_TRUE (audioFile.isLoaded());
    EXPECT_TRUE (audioFile.isInMemory());
    EXPECT_EQ (audioFile.getName(), "loop");
    EXPECT_EQ (audioFile.getNumChannels(), 2);
    EXPECT_DOUBLE_EQ (audioFile.getFileSampleRate(), 44100.0);
    EXPECT_EQ (recorder.fileUpdates, 1);
    EXPECT_TRUE (popups.getOpenMessages().empty());

    // From here on the loaded length is used instead of `frames`, because a lossy file may come
    // back longer or shorter than what was written.
    const auto length = audioFile.getLengthInSamples();
    if (KVTest::isLossy (format))
        EXPECT_NEAR ((double)length, frames, 2400.0); // encoder delay and padding
    else
        EXPECT_EQ (length, frames);

    audioFile.prepare();
    EXPECT_EQ (playhead.getMap (3).fileLength, length);
    EXPECT_EQ (playhead.getMap (3).fileChannels, 2);

    // For a lossless file of 4410 frames, blocks of 441 end exactly on the loop point, while
    // blocks of 64 and 4096 have it inside a block. With 4096 the second block covers samples 4096
    // to 8191 and so contains the join at 4410.
    for (const int blockSize : { 64, 441, 4096 })
    {
        SCOPED_TRACE (blockSize);
        // Two full passes and 700 samples of a third: with 4410 frames that is 9520 samples, with
        // passes starting at 0, 4410 and 8820.
        const int total = (int)length * 2 + 700;
        const auto out = render (total, blockSize, 0);

        // Every pass starts from silence and ends in silence.
        for (juce::int64 pass = 0; pass * length < total; ++pass)
        {
            const auto at = (int)(pass * length);
            EXPECT_EQ (out.getSample (0, at), 0.0f);
            // The last sample of a pass has a gain of 1/32, so the 0.5 tone can reach about 0.016
            // there. The limit of about 0.039 leaves room for coding error in the lossy formats.
            // The first pass has no sample before it.
            if (at > 0)
                EXPECT_LE (std::abs (out.getSample (0, at - 1)), 0.6f / 32.0f + 0.02f);
        }
        // The loop repeats sample for sample, whatever the block boundaries.
        for (int i = 0; i + (int)length < total; i += 7)
            ASSERT_FLOAT_EQ (out.getSample (1, i), out.getSample (1, i + (int)length)) << i;

        // Encoder delay moves the tone along the file, so lossy formats cannot be compared sample
        // by sample. Their level is measured over the middle half of the first pass instead, clear
        // of both fades; a sine of peak 0.5 has an RMS of about 0.354.
        if (KVTest::isLossy (format))
        {
            // The tone is there at its level in the middle of the pass.
            const float rms = out.getRMSLevel (0, (int)length / 4, (int)length / 2);
            EXPECT_NEAR (rms, 0.5f / std::sqrt (2.0f), 0.06f);
        }
        else
        {
            for (int i = 0; i < total; ++i)
            {
                // Maps the output sample back to its frame in the pass. With a length of 4410,
                // sample 4420 is frame 10, so channel 0 should be testTone (0, 10), about 0.294,
                // times a gain of 10/32, which is about 0.092.
                const auto p = (juce::int64)i % length;
                for (int c = 0; c < 2; ++c)
                    ASSERT_NEAR (out.getSample (c, i), testTone (c, (int)p) * passGain (p, length), 2.0e-4)
                        << "channel " << c << " sample " << i;
            }
        }
    }
}

// The label becomes the end of the test's name, so it must be unique in this list and made of
// characters that GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P (
    AllFormats, AudioFileFormats,
    ::testing::Values (FormatCase{ SampleFormat::wav16, "wav16" }, FormatCase{ SampleFormat::wav24, "wav24" },
                       FormatCase{ SampleFormat::wavFloat, "wavFloat" }, FormatCase{ SampleFormat::bwf, "bwf" },
                       FormatCase{ SampleFormat::aiff, "aiff" }, FormatCase{ SampleFormat::flac, "flac" },
                       FormatCase{ SampleFormat::ogg, "ogg" }, FormatCase{ SampleFormat::mp3, "mp3" }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
TEST_F (AudioFileFixture, NegativeAndFarReadPositionsWrapIntoTheFile)
{
    // Each sample's value is its own frame number divided by 1000, so the output tells directly
    // which frame was played.
    const auto signal = KVTest::makeSignal (1, 1000, [] (int, int i) { return (float)i / 1000.0f; });
    ASSERT_TRUE (load (KVTest::writeSample (SampleFormat::wavFloat, temp.get(), "ramp", signal)));

    // All three starts mean frame 500 of 1000. For -1500 a plain C++ remainder would give -500, so
    // the wrap has to bring negative results back into range. Frames 500 to 509 lie outside the
    // fades and play at full level.
    for (const juce::int64 start : { (juce::int64)-1500, (juce::int64)100500, (juce::int64)500 })
    {
        const auto out = render (10, 10, start);
        EXPECT_NEAR (out.getSample (0, 0), 0.5f, 1e-6) << start;
        EXPECT_NEAR (out.getSample (0, 9), 0.509f, 1e-6) << start;
    }
}

TEST_F (AudioFileFixture, MonoFileOnStereoTrackFillsChannelZeroOnly)
{
    const auto signal = KVTest::makeSignal (1, 2000, [] (int, int) { return 0.25f; });
    ASSERT_TRUE (load (KVTest::writeSample (SampleFormat::wav16, temp.get(), "mono", signal)));
    EXPECT_EQ (audioFile.getNumChannels(), 1);

    // Frames 200 to 1199 of 2000 avoid the fades and the loop point, so the constant 0.25 should
    // arrive unchanged on channel 0 while channel 1 stays as render() cleared it.
    const auto out = render (1000, 256, 200);
    EXPECT_NEAR (out.getSample (0, 500), 0.25f, 1e-4);
    EXPECT_EQ (out.getMagnitude (1, 0, 1000), 0.0f);
}

TEST_F (AudioFileFixture, StereoFileOnMonoTrackIsFoldedInChunks)
{
    playhead.setTrackChannels (3, 1);
    // The right channel alternates between 0 and 0.2, so the folded average is 0.3 on even file
    // frames and 0.4 on odd ones. A frame lost or repeated where two chunks meet would swap the
    // two and fail the comparison.
    const auto signal = KVTest::makeSignal (2, 5000, [] (int c, int i) { return c == 0 ? 0.6f : 0.2f * (i % 2); });
    ASSERT_TRUE (load (KVTest::writeSample (SampleFormat::wavFloat, temp.get(), "stereo", signal)));

    const auto out = render (3000, 3000, 100, 1); // one block longer than the 1024-sample fold chunks
    for (int i = 0; i < 3000; ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.5f * (0.6f + 0.2f * ((i + 100) % 2)), 1e-6) << i;
}

TEST_F (AudioFileFixture, FileWithMoreChannelsPlaysItsFirstTwo)
{
    // The four channels hold 0.1, 0.2, 0.3 and 0.4, so the output shows which ones were taken.
    // Exactly 0.1 and 0.2 also proves that the other two are not mixed in.
    const auto signal = KVTest::makeSignal (4, 1000, [] (int c, int) { return 0.1f * (float)(c + 1); });
    ASSERT_TRUE (load (KVTest::writeSample (SampleFormat::wavFloat, temp.get(), "quad", signal)));
    EXPECT_EQ (audioFile.getNumChannels(), 2);

    const auto out = render (100, 100, 400);
    EXPECT_NEAR (out.getSample (0, 50), 0.1f, 1e-6);
    EXPECT_NEAR (out.getSample (1, 50), 0.2f, 1e-6);
}

TEST_F (AudioFileFixture, FilesTooLargeForMemoryAreStreamedWithoutTheAudioThreadReadingTheDisk)
{
    // A limit of zero bytes makes even this short file count as too large. It is set before the
    // load, so that the load below streams.
    KVAudioFileTestAccess::setMaxInMemoryBytes (audioFile, 0);
    const auto signal = KVTest::makeSignal (2, 3000, [] (int c, int i) { return testTone (c, i); });
    ASSERT_TRUE (load (KVTest::writeSample (SampleFormat::flac, temp.get(), "big", signal)));
    ASSERT_TRUE (audioFile.isLoaded());
    EXPECT_FALSE (audioFile.isInMemory());

    // The read-ahead fills in the background; until then the audio thread plays silence.
    juce::AudioBuffer<float> out;
    EXPECT_TRUE (KVTest::runMessageLoopUntil (
        [&]
        {
            // The whole file is rendered again on each try and kept in `out`, so the comparison
            // after the wait looks at the same render that passed. The tone peaks at 0.5, so more
            // than 0.4 in samples 1000 to 1999 means that audio has arrived there.
            out = render (3000, 512);
            return out.getMagnitude (0, 1000, 1000) > 0.4f;
        }));
    // Leaves out the 32-sample fades at both ends of the 3000 frames, where the output is quieter
    // than the tone.
    for (int i = 32; i < 2968; ++i)
        ASSERT_NEAR (out.getSample (0, i), testTone (0, i), 2e-4) << i;
}

TEST_F (AudioFileFixture, RenderingAllocatesNothingOnceLoadedAndPrepared)
{
    struct Case
    {
        SampleFormat format;
        int channels, trackChannels;
        juce::int64 limit;
    };
    // The cases take different routes: stereo held in memory, stereo folded to a mono track, a
    // mono file on a stereo track, and, with a limit of 0, a stream.
    const Case cases[] = { { SampleFormat::wav16, 2, 2, 1 << 30 },
                           { SampleFormat::flac, 2, 1, 1 << 30 },
                           { SampleFormat::ogg, 1, 2, 1 << 30 },
                           { SampleFormat::flac, 2, 2, 0 } };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (n);
        KVAudioFileTestAccess::setMaxInMemoryBytes (audioFile, c.limit);
        playhead.setTrackChannels (3, (uint8_t)c.trackChannels);
        const auto signal = KVTest::makeSignal (c.channels, 3000, testTone);
        // The counter gives each case its own file name. Loading a path that is already loaded
        // does nothing, so a repeated name could leave the previous case's sample in place.
        ASSERT_TRUE (load (KVTest::writeSample (c.format, temp.get(), "alloc" + juce::String (n++), signal)));
        ASSERT_TRUE (audioFile.isLoaded());

        juce::AudioBuffer<float> block (2, 2048);
        {
            // Counting starts here, after the load and after the block's own buffer was allocated,
            // so that neither is counted. prepare() is inside the counted part on purpose: it must
            // not allocate either.
            KVTest::AllocationCounter counter;
            audioFile.prepare();
            for (int i = 0; i < 8; ++i)
            {
                // Positions run from -3000 to 11000 in steps of 2000 while blocks are 2048 long,
                // so each call jumps back by 48 samples. This covers negative positions, positions
                // past the end and blocks that cross the loop point.
                audioFile.setReadPosition (i * 2000 - 3000);
                audioFile.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 2048));
            }
            EXPECT_EQ (counter.count(), 0u);
        }
    }
}

//==============================================================================
struct BadFile
{
    const char* label;
    // A function rather than a finished file, because the parameters are created before a test has
    // its temporary folder. Each test calls it with its own folder.
    std::function<juce::File (const juce::File& folder)> make;
};

class AudioFileBadFiles : public AudioFileFixture, public ::testing::WithParamInterface<BadFile>
{
};

juce::File writeBytes (const juce::File& f, const juce::MemoryBlock& bytes)
{
    // Empty content needs its own branch: JUCE's replaceWithData deletes the file when it is given
    // zero bytes, and the case would then test a missing file instead of an empty one.
    if (bytes.isEmpty())
        f.create(); // an existing file of zero bytes
    else
        f.replaceWithData (bytes.getData(), bytes.getSize());
    return f;
}

/** A minimal 16-bit mono PCM WAV header whose data chunk announces `dataBytes`, followed by `actual`
    bytes: zeros, or with `value` every 16-bit frame holds it. */
juce::MemoryBlock wavWithDataSize (juce::uint32 dataBytes, int actual, short value = 0)
{
    juce::MemoryOutputStream o;
    o.write ("RIFF", 4);
    // The 36 bytes are the WAVE tag (4), the fmt chunk with its header (24) and the data chunk's
    // header (8). The sum is unsigned 32-bit and wraps for a huge size: 0xfffffff0 gives 20.
    o.writeInt ((int)(36 + dataBytes));
    o.write ("WAVEfmt ", 8);
    // A 16-byte fmt chunk: PCM, one channel, 44100 frames a second, 88200 bytes a second, 2 bytes
    // a frame, 16 bits. The JUCE stream writes these little-endian, as WAV requires.
    o.writeInt (16);
    o.writeShort (1);
    o.writeShort (1);
    o.writeInt (44100);
    o.writeInt (88200);
    o.writeShort (2);
    o.writeShort (16);
    o.write ("data", 4);
    o.writeInt ((int)dataBytes);
    for (int i = 0; i < actual / 2; ++i)
        o.writeShort (value);
    if (actual % 2 != 0)
        o.writeByte (0);
    return o.getMemoryBlock();
}

TEST_P (AudioFileBadFiles, AreReportedAndLeaveTheTrackEmpty)
{
    // A good sample first: a failed load must still leave the track empty, without a crash.
    const auto good = KVTest::makeSignal (1, 1000, [] (int, int) { return 0.5f; });
    ASSERT_TRUE (load (KVTest::writeSample (SampleFormat::wav16, temp.get(), "good", good)));
    ASSERT_TRUE (audioFile.isLoaded());

    const auto bad = GetParam().make (temp.get());
    // This succeeds because the load ends, not because the file is good.
    ASSERT_TRUE (load (bad));
    expectEmpty();
    ASSERT_EQ (popups.getOpenMessages().size(), 1u);
    EXPECT_EQ (popups.getOpenMessages()[0].type, KVPopupType::missingSamples);
    EXPECT_EQ (popups.getOpenMessages()[0].text, bad.getFullPathName());
    // One update came from installing the good sample and the second from the failed load emptying
    // the track.
    EXPECT_EQ (recorder.fileUpdates, 2);
}

INSTANTIATE_TEST_SUITE_P (
    Damaged, AudioFileBadFiles,
    ::testing::Values (
        BadFile{ "empty", [] (const juce::File& d) { return writeBytes (d.getChildFile ("empty.wav"), {}); } },
        BadFile{ "noData", [] (const juce::File& d)
                 { return writeBytes (d.getChildFile ("nodata.wav"), wavWithDataSize (0, 0)); } },
        BadFile{ "hugeHeader", [] (const juce::File& d)
                 { return writeBytes (d.getChildFile ("huge.wav"), wavWithDataSize (0xfffffff0u, 64)); } },
        BadFile{ "directory",
                 [] (const juce::File& d)
                 {
                     auto folder = d.getChildFile ("folder.wav");
                     folder.createDirectory();
                     return folder;
                 } },
        BadFile{ "garbageFlac",
                 [] (const juce::File& d)
                 {
                     juce::MemoryBlock noise (4096);
                     // The fixed seed gives the same bytes on each run, so a failure can be
                     // repeated.
                     juce::Random r (7);
                     r.fillBitsRandomly (noise.getData(), noise.getSize());
                     return writeBytes (d.getChildFile ("noise.flac"), noise);
                 } },
        BadFile{ "garbageOgg",
                 [] (const juce::File& d)
                 {
                     juce::MemoryBlock noise (4096);
                     juce::Random r (8);
                     r.fillBitsRandomly (noise.getData(), noise.getSize());
                     return writeBytes (d.getChildFile ("noise.ogg"), noise);
                 } },
        BadFile{ "aiffWithCommentsPastItsChunk",
                 [] (const juce::File& d)
                 {
                     // 38 bytes whose comment chunk counts 65535 notes: the format reader would
                     // loop over them all before refusing the file.
                     juce::MemoryOutputStream o;
                     o.write ("FORM", 4);
                     o.writeIntBigEndian (30);
                     o.write ("AIFFCOMM", 8);
                     // The COMM chunk's 18 bytes are the channel count (2), the frame count (4),
                     // the bit depth (2) and the sample rate (10).
                     o.writeIntBigEndian (18);
                     o.writeShortBigEndian (1);
                     o.writeIntBigEndian (0);
                     o.writeShortBigEndian (16);
                     const unsigned char rate[10] = { 0x40, 0x0e, 0xac, 0x44 };
                     o.write (rate, 10);
                     o.write ("COMT", 4);
                     // Two bytes hold just the note count itself, so none of the 65535 notes it
                     // announces has data inside the chunk.
                     o.writeIntBigEndian (2);
                     o.writeShortBigEndian ((short)0xffff);
                     return writeBytes (d.getChildFile ("comments.aif"), o.getMemoryBlock());
                 } },
        BadFile{ "unknownExtension",
                 [] (const juce::File& d)
                 {
                     // The content is an ordinary WAV and the extension is the one thing changed,
                     // so the refusal must come from the file's name and not from damaged audio.
                     const auto signal = KVTest::makeSignal (1, 100, [] (int, int) { return 0.1f; });
                     auto f = KVTest::writeSample (SampleFormat::wav16, d, "coreaudio", signal);
                     auto caf = d.getChildFile ("coreaudio.caf");
                     f.moveFileTo (caf);
                     return caf;
                 } }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST_F (AudioFileFixture, WavShorterThanItsHeaderPlaysTheFramesThatAreThere)
{
    // A recorder that stopped mid-take leaves a header announcing more than the file holds.
    struct Case
    {
        const char* label;
        juce::uint32 announcedBytes;
        int presentFrames;
    };

    // The headers announce 10000, 2000 and 1000000 frames of two bytes each, while 100, 1 and
    // 30000 are present.
    for (const auto& c :
         { Case{ "truncated", 20000, 100 }, Case{ "oneFrame", 4000, 1 }, Case{ "longTake", 2000000, 30000 } })
    {
        // A frame is two bytes, hence the doubled count, and a 16-bit value of 16384 plays as 0.5.
        const auto f = writeBytes (temp.get().getChildFile (juce::String (c.label) + ".wav"),
                                   wavWithDataSize (c.announcedBytes, c.presentFrames * 2, 16384));
        ASSERT_TRUE (load (f)) << c.label;
        EXPECT_TRUE (audioFile.isLoaded()) << c.label;
        EXPECT_EQ (audioFile.getLengthInSamples(), c.presentFrames) << c.label;
        EXPECT_TRUE (popups.getOpenMessages().empty()) << c.label;

        // The loop is the frames that are there, at their level, between its 32-sample fades.
        const auto out = render (4 * c.presentFrames, 64);
        // The middle of the second pass is clear of both fades when the file has more than 64
        // frames: with 100 frames, sample 150 is frame 50, at full gain. A single frame sits at
        // the silent start of its fade, so just the upper limit below applies to it.
        if (c.presentFrames > 64)
            EXPECT_NEAR (out.getSample (0, c.presentFrames + c.presentFrames / 2), 0.5f, 1.0e-4f) << c.label;
        EXPECT_LE (out.getMagnitude (0, 0, out.getNumSamples()), 0.5f + 1.0e-4f) << c.label;
    }
}

/** Writes `bytes` over `file` in place, as cp or an editor saving over it does: the same inode,
    cut to nothing first, then filled. */
void overwriteInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Opening without O_CREAT and truncating keeps the inode. Replacing the file by a rename would
    // leave the old inode's data intact for whoever has it open, and the test would then prove
    // nothing.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC);
    ASSERT_GE (fd, 0);
    EXPECT_EQ (::write (fd, bytes.getData(), bytes.getSize()), (ssize_t)bytes.getSize());
    ::close (fd);
}

TEST_F (AudioFileFixture, FileChangedInPlaceByAnotherProgramKeepsPlayingWhatWasLoaded)
{
    // Another program (an audio editor, cp, a second host sharing the library) may cut or rewrite a
    // sample file in place while a track plays it. Had the track kept the file mapped, the pages
    // cut away would kill the host with SIGBUS on its next block; a rewrite would change the sound.
    struct Case
    {
        const char* label;
        SampleFormat format;
        std::function<void (const juce::File& file, const juce::MemoryBlock& otherAudio)> change;
    };
    const auto cutTo = [] (juce::int64 bytes)
    {
        // The size is captured by value because the returned function runs long after cutTo() has
        // returned.
        return [bytes] (const juce::File& file, const juce::MemoryBlock&)
        { ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t)bytes), 0); };
    };
    const Case cases[] = { { "wavCutToNothing", SampleFormat::wav16, cutTo (0) },
                           { "wavCutInsideItsFrames", SampleFormat::wav24, cutTo (20000) },
                           { "aiffCutToNothing", SampleFormat::aiff, cutTo (0) },
                           { "wavRewritten", SampleFormat::wav16, overwriteInPlace },
                           { "aiffRewritten", SampleFormat::aiff, overwriteInPlace } };

    constexpr int frames = 3 * 44100; // many pages of the file
    const auto loaded = KVTest::makeSignal (2, frames, testTone);
    // Same length and format but three times the frequency, half the level and inverted, so even a
    // few samples read from the rewritten file would differ.
    const auto other = KVTest::makeSignal (2, frames, [] (int c, int i) { return -0.5f * testTone (c, i * 3); });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = KVTest::writeSample (c.format, temp.get(), c.label, loaded);
        juce::MemoryBlock otherBytes;
        ASSERT_TRUE (KVTest::writeSample (c.format, temp.get(), juce::String (c.label) + "-other", other)
                         .loadFileAsData (otherBytes));
        ASSERT_TRUE (load (file));
        ASSERT_TRUE (audioFile.isLoaded());
        ASSERT_EQ (audioFile.getLengthInSamples(), frames);
        // The reference render is taken before the change. Both renders read the same loaded audio
        // from position 0 in equal blocks, so the comparison below can demand exact equality.
        const auto before = render (frames, 4096);

        c.change (file, otherBytes);
        const auto after = render (frames, 4096);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ (after.getSample (ch, i), before.getSample (ch, i)) << "channel " << ch << " sample " << i;
        // Guards against two silent renders counting as equal: the tone's RMS is about 0.354.
        EXPECT_GT (after.getRMSLevel (0, 0, frames), 0.3f);
    }
}

TEST_F (AudioFileFixture, MissingPathIsReportedAtOnceAndChangesNothing)
{
    const auto good = KVTest::makeSignal (1, 1000, [] (int, int) { return 0.5f; });
    const auto goodFile = KVTest::writeSample (SampleFormat::wav16, temp.get(), "good", good);
    ASSERT_TRUE (load (goodFile));
    const int updates = recorder.fileUpdates;

    for (const auto& path : { temp.get().getChildFile ("gone.wav"), juce::File() })
    {
        audioFile.loadFromFile (vek::File (path), false);
        // Checked without running the message loop in between: a missing path is refused inside
        // loadFromFile itself, and the good sample stays loaded.
        EXPECT_FALSE (audioFile.isLoading());
        EXPECT_TRUE (audioFile.isLoaded());
        EXPECT_EQ (audioFile.getFile().file, goodFile);
    }
    KVTest::deliverQueued(); // anything on its way
    EXPECT_EQ (recorder.fileUpdates, updates);
    ASSERT_EQ (popups.getOpenMessages().size(), 1u); // both paths in one list
    EXPECT_EQ (popups.getOpenMessages()[0].text, temp.get().getChildFile ("gone.wav").getFullPathName());
}

TEST_F (AudioFileFixture, PathsCompareExactly)
{
    // The two names differ only in case, so this needs a file system that tells them apart. The
    // lengths of 1000 and 2000 frames show which file was loaded.
    const auto upper = KVTest::writeSample (SampleFormat::wav16, temp.get(), "Kick",
                                            KVTest::makeSignal (1, 1000, [] (int, int) { return 0.5f; }));
    const auto lower = KVTest::writeSample (SampleFormat::wav16, temp.get(), "kick",
                                            KVTest::makeSignal (1, 2000, [] (int, int) { return 0.25f; }));
    ASSERT_TRUE (load (upper));
    EXPECT_EQ (audioFile.getLengthInSamples(), 1000);

    // The same path again changes nothing and notifies nothing.
    const int updates = recorder.fileUpdates;
    audioFile.loadFromFile (vek::File (upper), false);
    EXPECT_FALSE (audioFile.isLoading());
    KVTest::deliverQueued(); // anything on its way
    EXPECT_EQ (recorder.fileUpdates, updates);

    // Another spelling is another file.
    ASSERT_TRUE (load (lower));
    EXPECT_EQ (audioFile.getName(), "kick");
    EXPECT_EQ (audioFile.getLengthInSamples(), 2000);
}

TEST_F (AudioFileFixture, CallbacksRunOnlyWhereAsked)
{
    const auto file = KVTest::writeSample (SampleFormat::wav16, temp.get(), "cb",
                                           KVTest::makeSignal (1, 1000, [] (int, int) { return 0.5f; }));
    std::vector<juce::String> events;
    // The length is read when the callback runs, so the event "job 1000" also proves that the
    // sample was already installed by then.
    audioFile.setOnJobLoaded ([&] { events.push_back ("job " + juce::String (audioFile.getLengthInSamples())); });
    audioFile.setOnFileLoaded ([&] (const vek::File& f) { events.push_back ("file " + f.file.getFileName()); });
    struct Order : KVAudioFile::Listener
    {
        std::vector<juce::String>& e;
        explicit Order (std::vector<juce::String>& ev) : e (ev) {}
        void fileUpdated() override { e.push_back ("updated"); }
    } order (events);
    audioFile.addListener (&order);

    ASSERT_TRUE (load (file, true));
    EXPECT_EQ (events, (std::vector<juce::String>{ "job 1000", "file cb.wav", "updated" }));

    events.clear();
    // Clearing is needed because loading the same path again would do nothing. It notifies
    // listeners itself, which is the first "updated" in the list below; without the flag, no job
    // event follows.
    audioFile.clearFile();
    ASSERT_TRUE (load (file, false));
    EXPECT_EQ (events, (std::vector<juce::String>{ "updated", "file cb.wav", "updated" }));
    // `order` is local while audioFile belongs to the fixture, so the listener must be removed
    // before the test body ends.
    audioFile.removeListener (&order);
}

TEST_F (AudioFileFixture, LoadingHoldsUntilTheResultIsInPlace)
{
    // An offline render waits while a unit is loading, and a host may read the state on a thread of
    // its own: neither may see a unit whose load counts as done while its sample is not installed
    // yet, or while a failed load still names its file.
    const auto good = KVTest::writeSample (SampleFormat::wav16, temp.get(), "held",
                                           KVTest::makeSignal (1, 1000, [] (int, int) { return 0.5f; }));
    std::vector<bool> loadingWhenInstalling;
    audioFile.setOnInstalling ([&] (int) { loadingWhenInstalling.push_back (audioFile.isLoading()); });
    ASSERT_TRUE (load (good));
    // One entry means that installing ran once, and its value that isLoading() was still true at
    // that moment.
    EXPECT_EQ (loadingWhenInstalling, std::vector<bool>{ true });
    EXPECT_TRUE (audioFile.isLoaded());
    EXPECT_EQ (audioFile.getFile().file, good);

    // A folder passes the existence check and fails in the job: the unit ends empty.
    const auto folder = temp.get().getChildFile ("not a sample.wav");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (load (folder));
    EXPECT_FALSE (audioFile.isLoaded());
    EXPECT_EQ (audioFile.getFile().file, juce::File());
    // The list keeps growing across loads, so a size that is still 1 shows that the failed load
    // did not reach the installing callback.
    EXPECT_EQ (loadingWhenInstalling.size(), 1u);
}

TEST_F (AudioFileFixture, SupersededLoadsAreDroppedAndNeverInstalled)
{
    // A long FLAC takes a while to decode; the loads that replace it must not wait for it.
    const auto longSignal = KVTest::makeSignal (2, 44100 * 20, [] (int c, int i) { return testTone (c, i); });
    const auto slow = KVTest::writeSample (SampleFormat::flac, temp.get(), "slow", longSignal);
    const auto quick = KVTest::writeSample (SampleFormat::wav16, temp.get(), "quick",
                                            KVTest::makeSignal (1, 1000, [] (int, int) { return 0.5f; }));

    // Cleared while loading: stays empty.
    audioFile.loadFromFile (vek::File (slow), true);
    bool jobLoaded = false;
    audioFile.setOnJobLoaded ([&] { jobLoaded = true; });
    audioFile.clearFile();
    EXPECT_FALSE (audioFile.isLoading());
    // The pool must be empty before the queue is delivered. A job still running could post its
    // report after the delivery, and the checks would miss it.
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([this] { return pool.getNumJobs() == 0; }));
    KVTest::deliverQueued(); // what the jobs reported
    expectEmpty();
    EXPECT_FALSE (jobLoaded);

    // Replaced while loading: the newer file wins, whichever job ends first.
    audioFile.loadFromFile (vek::File (slow), false);
    ASSERT_TRUE (load (quick));
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([this] { return pool.getNumJobs() == 0; }));
    KVTest::deliverQueued(); // what the jobs reported
    EXPECT_TRUE (audioFile.isLoaded());
    EXPECT_EQ (audioFile.getName(), "quick");
    EXPECT_EQ (audioFile.getLengthInSamples(), 1000);
    // Being replaced is not an error, so the dropped loads must not show up as missing samples.
    EXPECT_TRUE (popups.getOpenMessages().empty());

    // The same file again while it is still loading starts again; one load completes.
    audioFile.clearFile();
    // Read after clearFile(), which sends an update of its own. The final count can then demand
    // exactly one more, although two loads were started.
    const int updates = recorder.fileUpdates;
    audioFile.loadFromFile (vek::File (slow), false);
    ASSERT_TRUE (load (slow));
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([this] { return pool.getNumJobs() == 0; }));
    KVTest::deliverQueued(); // what the jobs reported
    EXPECT_TRUE (audioFile.isLoaded());
    EXPECT_EQ (audioFile.getLengthInSamples(), 44100 * 20);
    EXPECT_EQ (recorder.fileUpdates, updates + 1);
}

TEST_F (AudioFileFixture, DestroyedWhileLoadingDeliversNothing)
{
    const auto longSignal = KVTest::makeSignal (2, 44100 * 5, [] (int c, int i) { return testTone (c, i); });
    const auto slow = KVTest::writeSample (SampleFormat::flac, temp.get(), "slow", longSignal);
    {
        // Destroyed at the end of this scope without the message loop having run, while the pool
        // and the popups live on. Its job may still be decoding then, and must not report to the
        // object that is gone.
        KVAudioFile other (1, playhead, pool, &popups);
        other.loadFromFile (vek::File (slow), false);
    }
    EXPECT_TRUE (KVTest::runMessageLoopUntil ([this] { return pool.getNumJobs() == 0; }));
    KVTest::deliverQueued(); // what the job might have reported
    EXPECT_TRUE (popups.getOpenMessages().empty());
}

TEST_F (AudioFileFixture, WaveformFollowsTheLoadedFile)
{
    const auto file =
        KVTest::writeSample (SampleFormat::flac, temp.get(), "wave",
                             KVTest::makeSignal (1, 20000, [] (int, int i) { return i < 10000 ? 0.5f : 0.25f; }));
    ASSERT_TRUE (load (file));
    // A second wait is needed because load() returns when the sample is in place, and the waveform
    // may become ready later.
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([this] { return audioFile.getWaveform().isReady(); }));
    EXPECT_GE (recorder.waveformUpdates, 1);
    // The file is 0.5 in its first half and 0.25 in its second, so these two points show that the
    // summary follows the file from start to end.
    EXPECT_NEAR (audioFile.getWaveform().getLevels()[0][0], 0.5f, 1e-4);
    EXPECT_NEAR (audioFile.getWaveform().getLevels()[0][383], 0.25f, 1e-4);

    audioFile.clearFile();
    // Checked right after clearing, without running the message loop: the old file's levels must
    // be gone at once.
    EXPECT_FALSE (audioFile.getWaveform().isReady());
    EXPECT_EQ (audioFile.getWaveform().getLevels()[0][0], 0.0f);
}
} // namespace
