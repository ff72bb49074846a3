// The factory loops the build synthesizes into the bundle, read back with JUCE's own WAV reader.
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace
{
const juce::File samplesFolder{ TAVORIN_FACTORY_SAMPLES };
constexpr double defaultTempo = 110.0;

// Folder listings come in no fixed order; sorting lets the lists of two folders be compared
// directly and keeps the test order stable.
std::vector<juce::String> loopPaths (const juce::File& folder)
{
    std::vector<juce::String> paths;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*.wav"))
        paths.push_back (file.getRelativePathFrom (folder));
    std::sort (paths.begin(), paths.end());
    return paths;
}

struct DecodedLoop
{
    // The defaults double as the result for an unreadable file: no samples, which SetUp() turns
    // into a failure.
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    int channels = 0;
    juce::AudioBuffer<float> audio;
};

DecodedLoop decode (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream, and `true` has it deleted if the data is not a WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    DecodedLoop loop;
    if (reader == nullptr)
        return loop;
    loop.sampleRate = reader->sampleRate;
    loop.bitsPerSample = reader->bitsPerSample;
    loop.channels = static_cast<int> (reader->numChannels);
    loop.audio.setSize (loop.channels, static_cast<int> (reader->lengthInSamples));
    reader->read (&loop.audio, 0, loop.audio.getNumSamples(), 0, true, true);
    return loop;
}

/** The tempo a loop's name states (" - 90bpm"), or the default set's tempo. */
double statedTempo (const juce::String& path)
{
    // The leading slash only makes the path absolute, as juce::File expects; the file is not
    // opened. From "Bass/Deep - 90bpm.wav" the name is "Deep - 90bpm", and the number is read from
    // "90bpm".
    const auto name = juce::File::createFileWithoutCheckingPath ("/" + path).getFileNameWithoutExtension();
    if (name.endsWith ("bpm") && name.contains (" - "))
        return name.fromLastOccurrenceOf (" - ", false, false).getDoubleValue();
    return defaultTempo;
}

double decibels (double gain)
{
    // The floor turns silence into -240 dB instead of minus infinity.
    return 20.0 * std::log10 (std::max (gain, 1.0e-12));
}

// GoogleTest accepts only letters, digits and underscores here, so "Bass/Deep - 90bpm.wav" becomes
// "Bass_Deep___90bpm_wav". Two paths that differ only in punctuation would end up with the same
// name, which it rejects.
std::string testName (const testing::TestParamInfo<juce::String>& info)
{
    std::string name;
    for (const auto c : info.param.toStdString())
        name += std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
    return name;
}

// Decodes the loop anew for each test. The fatal assertion in SetUp() keeps the test body from
// running on an empty buffer.
class FactoryLoop : public testing::TestWithParam<juce::String>
{
protected:
    void SetUp() override
    {
        loop = decode (samplesFolder.getChildFile (GetParam()));
        ASSERT_GT (loop.audio.getNumSamples(), 0) << "unreadable: " << GetParam();
    }

    DecodedLoop loop;
};

// Other checks rest on this format: bar lengths and pitches are computed with a fixed 44100, and
// several loops read channel 1 without asking.
TEST_P (FactoryLoop, IsStereo24BitAt44k)
{
    EXPECT_EQ (loop.sampleRate, 44100.0);
    EXPECT_EQ (loop.bitsPerSample, 24u);
    EXPECT_EQ (loop.channels, 2);
}

TEST_P (FactoryLoop, LastsOneOrTwoBarsAtItsTempoToTheSample)
{
    const auto tempo = statedTempo (GetParam());
    // Text without a number before "bpm" parses as 0, which must not reach the division below.
    ASSERT_GT (tempo, 40.0);
    // At 110 bpm a bar is 96218.18 samples, so 96218 passes. Two bars are rounded as a whole: at
    // 130 bpm they are 162830.77, so 162831 passes, not twice the rounded bar of 81415.
    const auto bar = 4.0 * 60.0 / tempo * 44100.0;
    const auto length = loop.audio.getNumSamples();
    EXPECT_TRUE (length == std::lround (bar) || length == std::lround (2.0 * bar))
        << length << " samples at " << tempo << " bpm";
}

TEST_P (FactoryLoop, WrapsAroundWithoutAClick)
{
    const auto n = loop.audio.getNumSamples();
    for (int ch = 0; ch < loop.audio.getNumChannels(); ++ch)
    {
        const auto* x = loop.audio.getReadPointer (ch);
        std::vector<float> steps;
        for (int i = 0; i + 1 < n; ++i)
            steps.push_back (std::abs (x[i + 1] - x[i]));

        // Local steps just before and after the seam: a continuous signal does not jump there.
        float local = 0.0f;
        for (int i = 0; i < 64; ++i)
            local =
                std::max ({ local, steps[static_cast<size_t> (i)], steps[steps.size() - 1 - static_cast<size_t> (i)] });

        auto sorted = steps;
        // The step at the 99.9th percentile: of 96217 steps, index 96120 is taken, so about a
        // hundred sharp attacks cannot raise the limit.
        const auto rank = sorted.begin() + static_cast<long> (static_cast<double> (sorted.size()) * 0.999);
        std::nth_element (sorted.begin(), rank, sorted.end());
        const auto typical = *rank;

        // The jump heard when playback goes from the last sample to the first. It must pass both
        // limits, the one for the whole loop and the one for its surroundings; the 1.0e-6 keeps
        // them above zero in silence.
        const auto seam = std::abs (x[0] - x[n - 1]);
        EXPECT_LE (seam, std::max (typical, 1.0e-6f)) << "channel " << ch;
        EXPECT_LE (seam, 2.0f * local + 1.0e-6f) << "channel " << ch;
    }
}

TEST_P (FactoryLoop, PeaksAtMinusOneDbfsOrBelowAndIsClearlyAudible)
{
    const auto& audio = loop.audio;
    double sumOfSquares = 0.0;
    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto s = audio.getSample (ch, i);
            sumOfSquares += static_cast<double> (s) * s;
            peak = std::max (peak, std::abs (s));
        }
    // Pooled over both channels. One silent channel would lower this by only about 3 dB, which is
    // why each is also checked by itself below.
    const auto rms = std::sqrt (sumOfSquares / (audio.getNumChannels() * audio.getNumSamples()));

    // Loops are levelled as parts of a mix: the loudest category peaks at -6 dBFS, the quietest
    // at -8, so six of them on a preset's tracks stay below -1 dBFS on the main bus.
    EXPECT_LE (decibels (peak), -5.9);
    // With the limit above, the peak has to lie between about 0.39 and 0.51 of full scale.
    EXPECT_GE (decibels (peak), -8.2);
    EXPECT_GT (decibels (rms), -50.0);
    EXPECT_LT (decibels (rms), -4.0);

    // Both channels carry the loop.
    EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 0.0f);
    EXPECT_GT (audio.getRMSLevel (1, 0, audio.getNumSamples()), 0.0f);
}

// The folder is listed when GoogleTest registers the tests, so the loops must have been built by
// then.
INSTANTIATE_TEST_SUITE_P (Bundle, FactoryLoop, testing::ValuesIn (loopPaths (samplesFolder)), testName);

// Groups by the first part of the path. A file lying directly in the folder has no slash, so its
// whole name becomes a category, which the test for loose files recognises by ".wav".
std::map<juce::String, std::vector<juce::String>> byCategory (const std::vector<juce::String>& paths)
{
    std::map<juce::String, std::vector<juce::String>> categories;
    for (const auto& path : paths)
        categories[path.upToFirstOccurrenceOf ("/", false, false)].push_back (path);
    return categories;
}

/** Correlation of the mono mixes of two loops of the same length, -1..1. */
double correlation (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        const double x = a.getSample (0, i) + a.getSample (1, i);
        const double y = b.getSample (0, i) + b.getSample (1, i);
        ab += x * y, aa += x * x, bb += y * y;
    }
    // The floor gives 0 rather than a division by zero when either loop is silent.
    return ab / std::sqrt (std::max (aa * bb, 1.0e-30));
}
} // namespace

TEST (FactorySamples, AtLeastSixCategoriesOfFourLoops)
{
    const auto categories = byCategory (loopPaths (samplesFolder));
    EXPECT_GE (categories.size(), 6u) << samplesFolder.getFullPathName();
    for (const auto& [category, paths] : categories)
    {
        EXPECT_FALSE (category.contains ("/") || category.endsWith (".wav")) << "loose file " << category;
        EXPECT_GE (paths.size(), 4u) << category;
    }
}

TEST (FactorySamples, LoopsWithinACategoryDiffer)
{
    for (const auto& [category, paths] : byCategory (loopPaths (samplesFolder)))
    {
        std::vector<DecodedLoop> loops;
        for (const auto& path : paths)
            loops.push_back (decode (samplesFolder.getChildFile (path)));

        for (size_t i = 0; i < loops.size(); ++i)
            for (size_t j = i + 1; j < loops.size(); ++j)
            {
                const auto& a = loops[i].audio;
                const auto& b = loops[j].audio;
                // Correlation pairs samples by index, so loops of unequal length are taken as
                // different.
                if (a.getNumSamples() != b.getNumSamples())
                    continue;
                // The absolute value also catches a copy with its polarity inverted.
                EXPECT_LT (std::abs (correlation (a, b)), 0.9) << paths[i] << " vs " << paths[j];
            }
    }
}

namespace
{
/** Energy per pitch class (0 = C) of a loop's mono mix, from Hann-windowed Goertzel filters
    tuned to every note from E2 to E7. */
std::array<double, 12> pitchClassProfile (const juce::AudioBuffer<float>& audio)
{
    // 44100 / 16384 gives about 2.7 Hz of resolution, finer than the 4.9 Hz between E2 and F2.
    // Frames do not overlap and a short remainder is dropped: 96218 samples make five frames and
    // leave 14298 unused.
    constexpr int frame = 16384;
    std::array<double, 12> profile{};
    std::vector<double> windowed (frame);
    for (int start = 0; start + frame <= audio.getNumSamples(); start += frame)
    {
        for (int i = 0; i < frame; ++i)
        {
            // Fading each frame to zero at its ends keeps a note's energy from spreading over its
            // neighbours.
            const auto hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / frame);
            windowed[static_cast<size_t> (i)] =
                (audio.getSample (0, start + i) + audio.getSample (1, start + i)) * hann;
        }
        for (int note = 40; note <= 100; ++note)
        {
            // Note numbers are MIDI's, with 69 at 440 Hz; 57 gives 220 Hz and falls in class 57 %
            // 12 = 9, A.
            const auto hz = 440.0 * std::pow (2.0, (note - 69) / 12.0);
            const auto coefficient = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * hz / 44100.0);
            double s1 = 0.0, s2 = 0.0;
            for (const auto x : windowed)
            {
                const auto s0 = x + coefficient * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            // The filter's final two states give the power at this pitch without its phase. It is
            // summed over octaves and frames.
            profile[static_cast<size_t> (note % 12)] += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        }
    }
    return profile;
}

/** Share of the energy in the seven notes of the natural minor scale on `tonic` (0 = C). */
double minorScaleShare (const std::array<double, 12>& profile, int tonic)
{
    static const int steps[] = { 0, 2, 3, 5, 7, 8, 10 };
    double inScale = 0.0, total = 0.0;
    for (const auto e : profile)
        total += e;
    // For tonic 9 this picks classes 9, 11, 0, 2, 4, 5 and 7: A B C D E F G.
    for (const auto step : steps)
        inScale += profile[static_cast<size_t> ((tonic + step) % 12)];
    return inScale / std::max (total, 1.0e-30);
}

// Chosen by folder name, so a melodic category with another name must be added here to have its
// key tested.
std::vector<juce::String> melodicLoopPaths()
{
    std::vector<juce::String> paths;
    for (const auto& path : loopPaths (samplesFolder))
        if (path.startsWith ("Bass/") || path.startsWith ("Chords/") || path.startsWith ("Leads/"))
            paths.push_back (path);
    return paths;
}

// A type of its own lets the key test run on melodic loops alone while reusing the decoding.
class MelodicFactoryLoop : public FactoryLoop
{
};
} // namespace

// Every melodic loop of the set is in A minor: nearly all of its energy lies on that scale's
// notes (noise would put 7/12 there), far more than on the scales a semitone away. A loop may use
// only some of the notes, so keys that share them (D or E minor) can fit as well.
TEST_P (MelodicFactoryLoop, IsInAMinor)
{
    const auto profile = pitchClassProfile (loop.audio);
    constexpr int a = 9;
    const auto share = minorScaleShare (profile, a);
    EXPECT_GT (share, 0.85);
    // G sharp minor shares only B and E with A minor, and A sharp minor only C and F, so a loop in
    // tune scores low on both.
    EXPECT_GT (share, minorScaleShare (profile, a - 1) + 0.3);
    EXPECT_GT (share, minorScaleShare (profile, a + 1) + 0.3);
}

INSTANTIATE_TEST_SUITE_P (Bundle, MelodicFactoryLoop, testing::ValuesIn (melodicLoopPaths()), testName);

TEST (FactorySamples, GeneratorWritesTheSameBitsAgain)
{
    KVTest::TempFolder temp;
    const auto output = temp / "Factory Samples";
    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray{ TAVORIN_FACTORY_SAMPLE_TOOL, output.getFullPathName() }));
    // Draining the output until it closes keeps the generator from stalling on a full pipe before
    // its exit code is read.
    generator.readAllProcessOutput();
    ASSERT_EQ (KVTest::exitCodeOnceEnded (generator), 0u);

    const auto built = loopPaths (samplesFolder);
    // Equal lists come first, so the comparison below can neither miss an extra file nor meet an
    // absent one. It covers whole files, headers included.
    ASSERT_EQ (loopPaths (output), built);
    for (const auto& path : built)
    {
        juce::MemoryBlock first, second;
        ASSERT_TRUE (samplesFolder.getChildFile (path).loadFileAsData (first));
        ASSERT_TRUE (output.getChildFile (path).loadFileAsData (second));
        EXPECT_TRUE (first == second) << path;
    }
}
