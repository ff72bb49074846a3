// The plug-in's own message thread serves an instance whose editor is closed (no host run loop is
// attached then). Patched to sleep on its event sources instead of polling, it must still wake for
// each of them: a message posted from another thread, and an event from the display.
// GoogleTest comes before the display's headers, whose macros (None, Bool, Status) clash with it.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include TAVORIN_PATCHED_MESSAGE_THREAD

#include "tests/plugin/XClient.h"

namespace
{
/** Generous: a delivery waits for nothing but the thread's wake-up, even on a loaded machine. */
constexpr int promptMs = 2000;
constexpr int giveUpMs = 20000;

/** Runs `fn` on the message thread and waits until it has run. */
bool runOnMessageThread (std::function<void()> fn)
{
    juce::WaitableEvent done;
    juce::MessageManager::callAsync (
        [&]
        {
            fn();
            done.signal();
        });
    return done.wait (giveUpMs);
}

/** A top-level window that counts the requests to close it. */
struct CloseCounter : juce::Component
{
    void userTriedToCloseWindow() override { closeRequested.signal(); }
    juce::WaitableEvent closeRequested;
};

double millisecondsSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace

// One test: the thread, once stopped, leaves the message manager refusing further posts (it asks
// the dispatch loop to quit), so a second thread in this process could not be reached.
TEST (PluginMessageThread, DeliversAPostedMessageAndAnEventFromTheDisplayPromptly)
{
    juce::SharedResourcePointer<juce::MessageThread> thread;
    // Settled into its wait first: what follows must wake it, not find it awake.
    ASSERT_TRUE (runOnMessageThread ([] {}));

    juce::WaitableEvent delivered;
    bool onPluginThread = false;
    auto start = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::callAsync (
        [&]
        {
            auto* t = juce::Thread::getCurrentThread();
            onPluginThread = t != nullptr && t->getThreadName() == "JUCE Plugin Message Thread";
            delivered.signal();
        });
    ASSERT_TRUE (delivered.wait (giveUpMs)) << "the posted message never ran";
    EXPECT_LT (millisecondsSince (start), promptMs);
    EXPECT_TRUE (onPluginThread);

    std::unique_ptr<CloseCounter> window;
    unsigned long handle = 0;
    ASSERT_TRUE (runOnMessageThread (
        [&]
        {
            window = std::make_unique<CloseCounter>();
            window->setSize (200, 120);
            window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            window->setVisible (true);
            if (auto* peer = window->getPeer())
                handle = (unsigned long)(juce::pointer_sized_uint)peer->getNativeHandle();
        }));
    ASSERT_NE (handle, 0u) << "no window (no display?)";
    ASSERT_TRUE (runOnMessageThread ([] {})); // the window's own first events are handled

    start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (sendCloseRequest (handle)) << "the test could not reach the display";
    ASSERT_TRUE (window->closeRequested.wait (giveUpMs)) << "the display's event never reached the window";
    EXPECT_LT (millisecondsSince (start), promptMs);

    ASSERT_TRUE (runOnMessageThread ([&] { window.reset(); }));
    // The test's main thread takes the message manager back before the thread stops.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}
