#pragma once

#include "tools/hosting/KVPluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <thread>

namespace KVTest
{
/** A host's audio thread: blocks at the real-time pace under the plug-in's callback lock, the
    transport moving on between them, MIDI queued by `sendMidi` delivered in the next block. Made
    and destroyed on the message thread around the prepared plug-in; `blocks` may be read on any
    thread. */
class HostAudioThread
{
public:
    HostAudioThread (juce::AudioPluginInstance& plugin, KVPluginHost::FixedPlayHead& head, double sampleRate,
                     int blockSize);
    ~HostAudioThread();

    /** Any thread: delivered at the start of the next block. */
    void sendMidi (const juce::MidiMessage& message);
    /** Any thread: the peak of the main output over the blocks since the last call. */
    float takePeak();

    std::atomic<int> blocks{ 0 };

private:
    void run();

    juce::AudioPluginInstance& plugin;
    KVPluginHost::FixedPlayHead& head;
    const double sampleRate;
    const int blockSize;
    juce::CriticalSection midiLock;
    juce::MidiBuffer pending;
    std::atomic<float> peak{ 0.0f };
    std::atomic<bool> running{ true };
    std::thread thread;
};

/** A host's plug-in window: holds the editor at its size, at `topLeft` on the screen. The editor
    goes before the window, as a host closes it. Message thread. */
class HostWindow : public juce::Component
{
public:
    explicit HostWindow (juce::AudioProcessorEditor& editor, juce::Point<int> topLeft = { 40, 40 });

    void paint (juce::Graphics& g) override;
    void childBoundsChanged (juce::Component*) override;
    /** False when the window never shows. */
    bool waitUntilShowing();
    /** A point of the editor, in screen coordinates, for the pointer: where the display shows it,
        which the toolkit may learn only after a first event once a window manager has framed the
        window. */
    juce::Point<int> toScreen (juce::Point<int> inEditor) const;

    inline static const juce::Colour fill{ 0xffff00ffu }; // a colour no editor shows across its window
    juce::AudioProcessorEditor& editor;

private:
    juce::Point<int> home; // where the window was asked to be
};

/** The window as the display shows it (the server's pixels, the embedded editor included) once
    every event sent so far was handled, saved as a snapshot under `name`; invalid when it cannot be
    grabbed. A repaint may still be on its way: a caller that needs one waits until the grab shows
    it. Message thread. */
juce::Image grabHostWindow (HostWindow& window, const juce::String& name);

/** The share of a grabbed window's pixels (every other one sampled) that show the host's fill: an
    editor that covers its window shows none. */
double hostFillShare (const juce::Image& image);

/** The share of pixels in `area` (every other one sampled) that differ noticeably between two grabs
    of the same window. */
double changedShare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);
} // namespace KVTest
