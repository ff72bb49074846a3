#pragma once

#include "tests/gui/editor/window/HostedBundle.h"
#include "tests/gui/editor/window/XInput.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

/** A musician's session with the built bundle: a home of its own (a first start), the plug-in
    loaded through JUCE's VST3 hosting as a host loads it, playing on a host audio thread with host
    sync off, its editor in a real window on the virtual display, driven by the display's pointer
    and keyboard. Message thread. */
class SessionFixture : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    /** The host's tempo, which the plug-in follows whether or not it syncs its start. */
    static constexpr double tempo = 110.0;

    void SetUp() override;
    void TearDown() override;

    /** Loads the bundle in the fixture's home and starts its audio thread; false with a failure. */
    bool startHost();
    /** Ends the audio thread and unloads the plug-in, its editor first, as a host that quits. */
    void stopHost();
    /** Opens the editor in a host window at `topLeft` and waits until the display shows it drawn
        over the whole window; false with a failure. */
    bool openEditor (juce::Point<int> topLeft = { 40, 40 });
    /** Closes the editor and its window, as a host does. */
    void closeEditor();

    /** A point of the editor (its own coordinates at its current size) on the screen. */
    juce::Point<int> at (int x, int y) const { return window->toScreen ({ x, y }); }
    /** The window as the display shows it, saved under `name`; fails when the editor does not
        cover it. */
    juce::Image grab (const juce::String& name);
    /** The window as the display shows it once everything sent so far was handled; not saved. */
    juce::Image look() const;
    /** Waits until the display shows `area` of the window (its own coordinates; all of it when
        empty) changed from `from` (a look taken before the action), then the same in three looks in
        a row: a page that slides or a row that opens has moved and come to rest. */
    bool waitUntilStill (const juce::Image& from, juce::Rectangle<int> area = {});
    /** Returns once every sample the plug-in has begun to load has loaded and what the loads
        reported has been handled; the host's audio thread pauses meanwhile. */
    void waitForLoads();
    /** Waits until the host window has the editor's size, the window manager has framed it, and
        the display shows the editor over all of it: an opening or a resize has reached the screen. */
    bool waitUntilFollowed();
    /** Runs the message loop until `condition` holds, at most `ms`. */
    static bool waitFor (const std::function<bool()>& condition, int ms = KVTest::generousTimeoutMs);

    KVTest::ScopedTempHome home;
    KVTest::XInput input;
    KVPluginHost::FixedPlayHead head{ sampleRate, tempo, false, 0 };
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<KVTest::HostAudioThread> audio;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<KVTest::HostWindow> window;
};
