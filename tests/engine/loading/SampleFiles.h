/*
 * Turns a generated signal into an audio file on disk, so that loading tests decode real files. A
 * test builds a buffer with makeSignal() and passes it to writeSample(), which picks the JUCE
 * format and bit depth and leaves the writing to writeWith(). MP3 takes a detour through a
 * temporary WAV and an external encoder. Failures come back as a false or a nonexistent file, with
 * no exception or assertion here, so the caller has to check.
 */
#pragma once

// Writes real sample files for the sample-loading tests, in every format the engine reads.

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace KVTest
{
enum class SampleFormat
{
    wav16,
    wav24,
    wavFloat,
    bwf,
    aiff,
    flac,
    ogg,
    mp3
};

inline const char* extensionOf (SampleFormat f)
{
    switch (f)
    {
        case SampleFormat::bwf:
            return ".bwf";
        case SampleFormat::aiff:
            return ".aiff";
        case SampleFormat::flac:
            return ".flac";
        case SampleFormat::ogg:
            return ".ogg";
        case SampleFormat::mp3:
            return ".mp3";
        // The three plain WAV depths share one extension, so writing two of them with the same
        // folder and stem replaces the first file.
        default:
            return ".wav";
    }
}

inline bool isLossy (SampleFormat f)
{
    return f == SampleFormat::ogg || f == SampleFormat::mp3;
}

/** A buffer of `frames` frames whose channel c, frame i holds gen (c, i). */
inline juce::AudioBuffer<float> makeSignal (int channels, int frames, const std::function<float (int, int)>& gen)
{
    juce::AudioBuffer<float> b (channels, frames);
    // Samples are generated one whole channel after the other, which matters to a `gen` that keeps
    // state, such as a random generator.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, gen (c, i));
    return b;
}

// Returns false if the file cannot be opened, if the format refuses this rate, channel count or
// depth, or if writing fails. `quality` is an index into the format's own list of quality options.
inline bool writeWith (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& data,
                       double rate, int bits, int quality = 0, const juce::StringPairArray& metadata = {})
{
    // JUCE opens an existing file for appending, so an old one has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int)data.getNumChannels(), bits, metadata, quality));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it exists. Releasing earlier would leak the stream when
    // createWriterFor() returns null; not releasing would delete it twice.
    stream.release();
    // The writer is destroyed on return, which completes and closes the file before the caller
    // opens it.
    return writer->writeFromAudioSampleBuffer (data, 0, data.getNumSamples());
}

/** Writes `data` as `folder`/`stem` + the format's extension; returns the file, or a nonexistent one. */
inline juce::File writeSample (SampleFormat f, const juce::File& folder, const juce::String& stem,
                               const juce::AudioBuffer<float>& data, double rate = 44100.0)
{
    const auto file = folder.getChildFile (stem + extensionOf (f));
    bool ok = false;
    switch (f)
    {
        case SampleFormat::wav16:
        {
            juce::WavAudioFormat w;
            ok = writeWith (w, file, data, rate, 16);
            break;
        }
        case SampleFormat::wav24:
        {
            juce::WavAudioFormat w;
            ok = writeWith (w, file, data, rate, 24);
            break;
        }
        case SampleFormat::wavFloat:
        {
            juce::WavAudioFormat w;
            ok = writeWith (w, file, data, rate, 32);
            break;
        }
        case SampleFormat::bwf:
        {
            juce::WavAudioFormat w;
            const auto meta = juce::WavAudioFormat::createBWAVMetadata ("test loop", "tavorin tests", "",
                                                                        juce::Time::getCurrentTime(), 0, "");
            // Written as 24-bit WAV with broadcast metadata. That holds the current time, so the
            // file's bytes can differ from run to run while the audio stays the same.
            ok = writeWith (w, file, data, rate, 24, 0, meta);
            break;
        }
        case SampleFormat::aiff:
        {
            juce::AiffAudioFormat a;
            ok = writeWith (a, file, data, rate, 16);
            break;
        }
        case SampleFormat::flac:
        {
            juce::FlacAudioFormat fl;
            ok = writeWith (fl, file, data, rate, 24);
            break;
        }
        case SampleFormat::ogg:
        {
            juce::OggVorbisAudioFormat o;
            // The last quality option is the highest bitrate, which keeps the coding loss small.
            ok = writeWith (o, file, data, rate, 16, o.getQualityOptions().size() - 1);
            break;
        }
        case SampleFormat::mp3:
        {
            // Encoded with Debian's lame from a 16-bit WAV, at test time.
            const auto wav = folder.getChildFile (stem + "-source.wav");
            juce::WavAudioFormat w;
            if (!writeWith (w, wav, data, rate, 16))
                return {};
            juce::ChildProcess lame;
            // Passing the arguments as an array keeps paths with spaces whole.
            juce::StringArray args{ "lame", "--quiet", "-b", "192", wav.getFullPathName(), file.getFullPathName() };
            // The exit code is read only if the encoder started and ended within 60 seconds; a
            // machine without it gets a nonexistent file.
            ok = lame.start (args) && lame.waitForProcessToFinish (60000) && lame.getExitCode() == 0;
            // The intermediate WAV goes whether or not encoding worked.
            wav.deleteFile();
            break;
        }
    }
    return ok ? file : juce::File();
}
} // namespace KVTest
