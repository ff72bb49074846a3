// The built bundle's editor in a real window, hosted through JUCE's VST3 hosting as a host shows
// it, opened and closed over and over while the plug-in plays.
#include "shared/KVGlobal.h"
#include "tests/gui/editor/window/DisplayEvents.h"
#include "tests/gui/editor/window/HostedBundle.h"
#include "tests/gui/editor/window/WindowGrab.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/PluginLoads.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::File bundle()
{
    return juce::File (TAVORIN_VST3_BUNDLE);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count (sanitizer/allocator_interface.h, not shipped with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

/** The memory the process holds, in bytes: its resident size. Under AddressSanitizer the resident
    size also holds the freed blocks the sanitizer keeps back to catch late uses (its quarantine,
    up to 256 MB), so the allocator's count of live bytes is taken instead. */
juce::int64 heldBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return (juce::int64)__sanitizer_get_current_allocated_bytes();
#else
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (juce::int64)resident * (juce::int64)sysconf (_SC_PAGESIZE);
#endif
}

class KVEditorBundleWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = KVPluginHost::load (bundle(), sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (plugin->hasEditor());
        plugin->setPlayHead (&head);
        plugin->prepareToPlay (sampleRate, blockSize);

        // The default factory preset, as a project saved right after loading it holds it.
        const auto preset = bundle()
                                .getChildFile ("Contents/Resources/Factory Content/Presets/Factory")
                                .getChildFile (KVGlobal::defaultPreset.substring (1) + KVGlobal::presetFileExtension);
        const auto document = juce::XmlDocument::parse (preset);
        ASSERT_NE (document, nullptr) << preset.getFullPathName();
        KVPluginHost::setOwnState (*plugin,
                                   KVDemoState::toBlob (*KVDemoState::fromPreset (*document, KVGlobal::defaultPreset)));
        // The samples load in the background and report back on the message thread.
        KVTest::waitForPluginLoads (*plugin);
        KVTest::deliverDisplayEvents();
    }

    void TearDown() override
    {
        audio.reset();
        if (plugin != nullptr)
        {
            plugin->releaseResources();
            plugin->setPlayHead (nullptr);
        }
        plugin.reset();
    }

    /** Opens the editor in a window, lets it paint, then `whileOpen`, and closes both as a host does. */
    void openAndClose (const std::function<void (KVTest::HostWindow&)>& whileOpen = {})
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto window = std::make_unique<KVTest::HostWindow> (*editor);
        ASSERT_TRUE (window->waitUntilShowing());
        ASSERT_TRUE (waitUntilDrawn (*window));
        if (whileOpen)
            whileOpen (*window);
        editor.reset();
        window.reset();
        KVTest::deliverDisplayEvents();
    }

    /** Waits until the display shows the editor drawn over all of its window, at the window's size. */
    static bool waitUntilDrawn (KVTest::HostWindow& window)
    {
        return KVTest::runMessageLoopUntil (
            [&]
            {
                KVTest::deliverDisplayEvents();
                const auto image = KVTest::grabWindow (window.getPeer()->getNativeHandle());
                return image.getBounds() == window.getLocalBounds() && KVTest::hostFillShare (image) < 0.01;
            });
    }

    /** The window as the display shows it, saved under `name`; it must show more than a blank. */
    void grab (KVTest::HostWindow& window, const juce::String& name)
    {
        const auto image = KVTest::grabHostWindow (window, name);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getBounds(), window.getLocalBounds());

        // The host's own fill must not show through, and the editor drew more than one colour.
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                colours.insert (image.getPixelAt (x, y).getARGB());
        EXPECT_LT (KVTest::hostFillShare (image), 0.01) << name << ": the editor does not cover the window";
        EXPECT_GT (colours.size(), 1u) << name << ": the editor drew nothing";
    }

    KVPluginHost::FixedPlayHead head{ sampleRate, 110.0, true, 0 };
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<KVTest::HostAudioThread> audio;
};

TEST_F (KVEditorBundleWindow, OpensAndClosesFiftyTimesWhilePlayingWithoutGrowing)
{
    audio = std::make_unique<KVTest::HostAudioThread> (*plugin, head, sampleRate, blockSize);

    // The first openings load fonts and images and size the caches that stay for the process.
    openAndClose ([&] (KVTest::HostWindow& w) { grab (w, "window-bundle-editor-800"); });
    for (int i = 0; i < 4; ++i)
        openAndClose();

    const auto before = heldBytes();
    const auto blocksBefore = audio->blocks.load();

    for (int i = 0; i < 50; ++i)
    {
        SCOPED_TRACE (i);
        openAndClose();
        if (HasFatalFailure())
            return;
    }

    const auto growth = heldBytes() - before;
    std::printf ("memory held over 50 openings: %.2f MB -> %.2f MB (%+lld KB)\n", (double)before / 1048576.0,
                 (double)(before + growth) / 1048576.0, (long long)(growth / 1024));
    EXPECT_LT (growth, 4 * 1024 * 1024);
    EXPECT_GT (audio->blocks.load() - blocksBefore, 500) << "the plug-in did not play along";

    // The window a host resizes to the smaller height: the editor follows at 4:3.
    openAndClose (
        [&] (KVTest::HostWindow& w)
        {
            w.editor.setSize (800, 600);
            EXPECT_TRUE (KVTest::runMessageLoopUntil ([&] { return w.getBounds().getHeight() == 600; }));
            EXPECT_TRUE (waitUntilDrawn (w));
            EXPECT_EQ (w.getBounds().getHeight(), 600);
            grab (w, "window-bundle-editor-600");
        });
}
} // namespace
