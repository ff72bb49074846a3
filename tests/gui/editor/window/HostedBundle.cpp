/*
 * Plays the host around a loaded plug-in: a paced audio thread, a desktop window for the editor,
 * and measurements on grabs of that window. MIDI reaches the audio thread through a locked queue,
 * and the block count and peak level come back through atomics. The two share functions turn grabs
 * into ratios from 0 to 1.
 */
#include "tests/gui/editor/window/HostedBundle.h"

#include "tests/gui/editor/window/DisplayEvents.h"
#include "tests/gui/editor/window/WindowGrab.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <chrono>

namespace KVTest
{
// The thread is the last member, so all that run() reads is initialised before it starts.
HostAudioThread::HostAudioThread (juce::AudioPluginInstance& p, KVPluginHost::FixedPlayHead& h, double rate, int block)
    : plugin (p), head (h), sampleRate (rate), blockSize (block), thread ([this] { run(); })
{
}

HostAudioThread::~HostAudioThread()
{
    // The join waits out the current block and its sleep, so the plug-in and play head must
    // outlive this object.
    running = false;
    thread.join();
}

void HostAudioThread::sendMidi (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (midiLock);
    pending.addEvent (message, 0);
}

float HostAudioThread::takePeak()
{
    return peak.exchange (0.0f);
}

void HostAudioThread::run()
{
    juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const auto period = std::chrono::microseconds ((int)(1.0e6 * blockSize / sampleRate));
    auto next = std::chrono::steady_clock::now();

    while (running)
    {
        buffer.clear();
        {
            const juce::ScopedLock sl (midiLock);
            // Swapping keeps the lock short: the queue takes over the emptied buffer, and a sender
            // never waits for processBlock.
            midi.swapWith (pending);
        }
        {
            const juce::ScopedLock sl (plugin.getCallbackLock());
            plugin.processBlock (buffer, midi);
        }
        // Left uncleared, these events would go back into the queue at the next swap and be played
        // again one block later.
        midi.clear();
        const auto level = buffer.getMagnitude (0, 0, blockSize);
        if (level > peak.load())
            peak = level;
        head.advance (blockSize);
        ++blocks;
        // The deadline may lag by one period at most, so a long stall is not followed by a burst
        // of catch-up blocks. With 512 samples at 48 kHz a period is 10666 microseconds.
        next = std::max (next + period, std::chrono::steady_clock::now() - period);
        std::this_thread::sleep_until (next);
    }
}

HostWindow::HostWindow (juce::AudioProcessorEditor& e, juce::Point<int> topLeft) : editor (e)
{
    setOpaque (true);
    addAndMakeVisible (editor);
    setSize (editor.getWidth(), editor.getHeight());
    setTopLeftPosition (home = topLeft);
    addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
    setVisible (true);
    toFront (true);
}

void HostWindow::paint (juce::Graphics& g)
{
    g.fillAll (fill);
}

void HostWindow::childBoundsChanged (juce::Component*)
{
    // Asked for at its first place each time: the toolkit's own position is the framed one, a title
    // bar lower, and a window manager that frames it again would move it down on every resize.
    setBounds (home.x, home.y, editor.getWidth(), editor.getHeight());
}

bool HostWindow::waitUntilShowing()
{
    return runMessageLoopUntil ([this] { return getPeer() != nullptr && isShowing(); });
}

juce::Point<int> HostWindow::toScreen (juce::Point<int> inEditor) const
{
    // The display's own origin for the window is preferred; the toolkit's idea of the position
    // serves only when there is no peer or no origin.
    const auto inWindow = getLocalPoint (&editor, inEditor);
    if (auto* peer = getPeer())
        if (const auto origin = windowOrigin (peer->getNativeHandle()))
            return *origin + inWindow;
    return localPointToGlobal (inWindow);
}

juce::Image grabHostWindow (HostWindow& window, const juce::String& name)
{
    deliverDisplayEvents();
    auto image = grabWindow (window.getPeer()->getNativeHandle());
    if (image.isValid())
        saveSnapshot (image, name);
    return image;
}

double hostFillShare (const juce::Image& image)
{
    int host = 0, pixels = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2, ++pixels)
            host += isNear (image.getPixelAt (x, y), HostWindow::fill) ? 1 : 0;
    // An invalid image has no pixels and counts as all host fill, so a failed grab cannot pass for
    // a covered window.
    return pixels == 0 ? 1.0 : (double)host / pixels;
}

double changedShare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int changed = 0, pixels = 0;
    for (int y = area.getY(); y < area.getBottom(); y += 2)
        for (int x = area.getX(); x < area.getRight(); x += 2, ++pixels)
            changed += isNear (a.getPixelAt (x, y), b.getPixelAt (x, y), 12) ? 0 : 1;
    // An empty area counts as wholly changed.
    return pixels == 0 ? 1.0 : (double)changed / pixels;
}
} // namespace KVTest
