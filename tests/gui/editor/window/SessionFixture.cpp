#include "tests/gui/editor/window/SessionFixture.h"

#include "tests/gui/support/GuiTestSupport.h"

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
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr)
        return false;
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (sampleRate, blockSize);
    audio = std::make_unique<KVTest::HostAudioThread> (*plugin, head, sampleRate, blockSize);
    return true;
}

void SessionFixture::stopHost()
{
    closeEditor();
    audio.reset();
    if (plugin != nullptr)
    {
        plugin->releaseResources();
        plugin->setPlayHead (nullptr);
    }
    plugin.reset();
    idle (20);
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
    idle (200);
    return showing;
}

void SessionFixture::closeEditor()
{
    editor.reset();
    window.reset();
    idle (20);
}

juce::Image SessionFixture::grab (const juce::String& name)
{
    auto image = KVTest::grabHostWindow (*window, name);
    EXPECT_TRUE (image.isValid()) << name;
    if (image.isValid())
        EXPECT_LT (KVTest::hostFillShare (image), 0.01) << name << ": the editor does not cover its window";
    return image;
}

void SessionFixture::idle (int ms)
{
    KVTest::runMessageLoopUntil ([] { return false; }, ms);
}

bool SessionFixture::waitFor (const std::function<bool()>& condition, int ms)
{
    return KVTest::runMessageLoopUntil (condition, ms);
}
