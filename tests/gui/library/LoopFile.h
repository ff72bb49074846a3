/*
 * Gives the tests real 16-bit WAV data to load: a quiet sine of 44100 samples, the right channel
 * copied from the left.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

/** Writes a one-second stereo loop at `file`, making its folder. Any thread. */
inline void writeLoop (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    /* A failed check returns from this function only; the calling test is marked failed but runs
       on. */
    ASSERT_NE (writer, nullptr);
    juce::AudioBuffer<float> buffer (2, 44100);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, 0.25f * std::sin ((float)i * 0.05f)), buffer.setSample (1, i, buffer.getSample (0, i));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
