// Files dropped from other programs are checked on the message thread before they load: a FIFO or
// a device among them is refused at once, never opened for reading.
#include "gui/common/KVDropCheck.h"
#include "tests/support/ReturnsUnaided.h"
#include "tests/support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Writes 441 silent samples, 10 ms of mono 16-bit sound at 44.1 kHz. False when no writer can be
// made or the write fails.
bool writeWav (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream from here and deletes it; left in the unique_ptr as well, it
    // would be deleted twice.
    stream.release();
    juce::AudioBuffer<float> buffer (1, 441);
    buffer.clear();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace

TEST (KVDropCheck, FifosAndDevicesAreRefusedAtOnce)
{
    KVTest::TempFolder temp;
    const auto fifo = temp / "pipe.wav";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = temp / "zero.wav";
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    const auto sound = temp / "sound.wav";
    ASSERT_TRUE (writeWav (sound));
    const auto linked = temp / "linked.wav";
    ASSERT_EQ (::symlink ("sound.wav", linked.getFullPathName().toRawUTF8()), 0);

    // The last three must pass: a plain file, a link to one, and a folder. zero.wav has a sound
    // file's name, so the check has to look through the link to the device.
    const juce::StringArray dropped{ fifo.getFullPathName(), zero.getFullPathName(), sound.getFullPathName(),
                                     linked.getFullPathName(), temp.get().getFullPathName() };
    juce::StringArray refused;
    EXPECT_TRUE (
        KVTest::returnsUnaided ([&] { refused = KVDropCheck::unusable (dropped); }, KVTest::openWriterOf (fifo)));
    // StringArray compares in order, so refusals must keep the order of the drop.
    const juce::StringArray expected{ fifo.getFullPathName(), zero.getFullPathName() };
    EXPECT_EQ (refused, expected);
}
