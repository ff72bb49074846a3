#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test executable starts JUCE's message manager on the main thread (headless), so that
// message-thread code and asynchronous deliveries behave as in the plug-in.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps blocks of its own configuration that it never frees and no longer points to;
// they are the library's, made once a process, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif
