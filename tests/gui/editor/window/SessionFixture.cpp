/*
 * Plays the host's part around the plug-in and judges by the window's pixels when the display has
 * caught up. startHost makes the plug-in and then its audio thread; openEditor needs that plug-in,
 * and the grabs and waits need the window it makes. Stopping closes the editor, ends the audio
 * thread and only then releases the plug-in. The waits run the message loop between tries, so the
 * editor keeps painting while its pixels are compared.
 */
#include "tests/gui/editor/window/SessionFixture.h"

#include "tests/gui/editor/window/DisplayEvents.h"
#include "tests/gui/editor/window/WindowGrab.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/PluginLoads.h"

void SessionFixture::SetUp()
{
    ASSERT_TRUE (input.isOpen()) << "the display's test extension is needed";
    ASSERT_TRUE (startHost());
}

void SessionFixture::TearDown()
{
    stopHost();
}

bool SessionFixture::startHost()
{
    juce::String error;
    plugin = KVPluginHost::load (juce::File (TAVORIN_VST3_BUNDLE), sampleRate, blockSize, error);
    // ASSERT cannot stand in a function that returns bool, so the failure is recorded here and
    // SetUp's own ASSERT ends the test on false.
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr)
        return false;
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (sampleRate, blockSize);
    audio = std::make_unique<KVTest::HostAudioThread> (*plugin, head, sampleRate, blockSize);
    return true;
}

// Works from any stage of a start: GoogleTest calls TearDown even after SetUp failed, when the
// plug-in may be null.
void SessionFixture::stopHost()
{
    closeEditor();
    audio.reset();
    if (plugin != nullptr)
    {
        // Only after the audio thread is gone, which was given the plug-in by reference.
        plugin->releaseResources();
        plugin->setPlayHead (nullptr);
    }
    plugin.reset();
    KVTest::deliverDisplayEvents();
}

bool SessionFixture::openEditor (juce::Point<int> topLeft)
{
    editor.reset (plugin->createEditorIfNeeded());
    EXPECT_NE (editor, nullptr);
    if (editor == nullptr)
        return false;
    window = std::make_unique<KVTest::HostWindow> (*editor, topLeft);
    const auto showing = window->waitUntilShowing();
    EXPECT_TRUE (showing) << "the editor's window never showed";
    // A window that never showed skips the second wait and its timeout.
    const auto drawn = showing && waitUntilFollowed();
    EXPECT_TRUE (drawn) << "the display never showed the editor over its window";
    return drawn;
}

void SessionFixture::closeEditor()
{
    editor.reset();
    window.reset();
    KVTest::deliverDisplayEvents();
}

juce::Image SessionFixture::grab (const juce::String& name)
{
    juce::Image image;
    waitFor (
        [&]
        {
            image = KVTest::grabHostWindow (*window, name);
            return image.isValid() && KVTest::hostFillShare (image) < 0.01;
        });
    // The wait's result is dropped because these checks tell its two failures apart: no image at
    // all, or one with 1% or more of host fill.
    EXPECT_TRUE (image.isValid()) << name;
    if (image.isValid())
        EXPECT_LT (KVTest::hostFillShare (image), 0.01) << name << ": the editor does not cover its window";
    return image;
}

void SessionFixture::waitForLoads()
{
    {
        const juce::ScopedLock sl (plugin->getCallbackLock());
        KVTest::waitForPluginLoads (*plugin);
    }
    KVTest::deliverDisplayEvents();
}

juce::Image SessionFixture::look() const
{
    KVTest::deliverDisplayEvents();
    return KVTest::grabWindow (window->getPeer()->getNativeHandle());
}

bool SessionFixture::waitUntilStill (const juce::Image& from, juce::Rectangle<int> area)
{
    // A null earlier image or a changed size counts as different, so the first look never matches
    // the empty `last`.
    const auto differs = [&] (const juce::Image& a, const juce::Image& b)
    {
        const auto part = area.isEmpty() ? b.getBounds() : area.getIntersection (b.getBounds());
        return !a.isValid() || a.getBounds() != b.getBounds() || KVTest::changedShare (a, b, part) > 0.0;
    };
    juce::Image last;
    bool moved = false;
    int same = 0;
    return waitFor (
        [&]
        {
            auto now = look();
            if (!now.isValid())
                return false;
            moved = moved || differs (from, now);
            // Two matches in a row mean three equal looks. With A before the action, looks A, B,
            // C, C, C give same = 0, 0, 0, 1, 2. `moved` stays set, so a picture that returns to A
            // still counts.
            same = moved && !differs (last, now) ? same + 1 : 0;
            last = now;
            return same >= 2;
        });
}

bool SessionFixture::waitUntilFollowed()
{
    return waitFor (
        [&]
        {
            if (window->getBounds().getHeight() != editor->getHeight()
                || window->getBounds().getWidth() != editor->getWidth())
                return false;
            if (!KVTest::isFramed (window->getPeer()->getNativeHandle()))
                return false;
            const auto image = look();
            // The size is compared too: the server's window can lag behind the toolkit's bounds
            // after a resize.
            return image.getBounds() == window->getLocalBounds() && KVTest::hostFillShare (image) < 0.01;
        });
}

bool SessionFixture::waitFor (const std::function<bool()>& condition, int ms)
{
    return KVTest::runMessageLoopUntil (condition, ms);
}
