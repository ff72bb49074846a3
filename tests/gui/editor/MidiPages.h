#pragma once

#include "gui/editor/KVEditor.h"
#include "shared/vek/FileUtils.h"
#include "tests/core/FreshStorage.h"
#include "tests/gui/editor/OpenEditor.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#define MIDI_PAGES_NEED_STORAGE()                                                                                      \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"

namespace KVTest
{
/** Counts the times "defaults.kvx" is written in the storage folder from now on: each write ends
    with the file renamed into place (or, failing that, written and closed). */
class DefaultsWrites
{
public:
    DefaultsWrites()
    {
        folder.createDirectory();
        fd = inotify_init1 (IN_NONBLOCK);
        if (fd >= 0)
            inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~DefaultsWrites()
    {
        if (fd >= 0)
            close (fd);
    }

    bool watching() const { return fd >= 0; }

    /** Writes since the last call. */
    int take()
    {
        int count = 0;
        alignas (inotify_event) char buffer[4096];
        for (ssize_t n; (n = read (fd, buffer, sizeof (buffer))) > 0;)
        {
            for (ssize_t at = 0; at < n;)
            {
                const auto* e = reinterpret_cast<const inotify_event*> (buffer + at);
                if (e->len > 0 && juce::String (e->name) == "defaults.kvx")
                    ++count;
                at += (ssize_t)sizeof (inotify_event) + e->len;
            }
        }
        return count;
    }

private:
    juce::File folder = vek::FileUtils::storagePath;
    int fd = -1;
};

/** An editor at its default size (1066 x 800) on a real processor, with the settings page and the
    MIDI-learn overlay within reach. */
struct MidiPages
{
    FreshStorage storage;
    KVProcessor processor;
    bool quiet = (answerStartupMessages (processor), true);
    KVEditorModel& model = processor.getEditorModel();
    std::unique_ptr<KVEditor> editor = openEditor (processor);

    KVSettingsPanel& page() { return editor->getSettingsPanel(); }
    KVMappingPanel& overlay() { return editor->getMappingPanel(); }

    /** A click from code on a header or page button, and what it posted. */
    void click (juce::Button& b)
    {
        b.triggerClick();
        flushMessages();
    }
    void openSettings() { click (editor->getHeader().getSettingsButton()); }
    void toggleMidiLearn() { click (editor->getHeader().getMidiButton()); }

    /** A controller change from the host, delivered as the plug-in wrapper delivers a block. */
    void sendController (int controller, int value)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
        const juce::ScopedLock sl (processor.getCallbackLock());
        processor.processBlock (buffer, midi);
    }

    /** The row component of mapping row `row`, when it is on screen. */
    KVSettingsPanel::MidiMappingsListItem* mappingRow (int row)
    {
        return dynamic_cast<KVSettingsPanel::MidiMappingsListItem*> (
            page().getMappingList().getComponentForRowNumber (row));
    }
    /** The mapping row's visible number: its controller or its note combo's text. */
    juce::String shownNumber (int row)
    {
        auto* r = mappingRow (row);
        if (r == nullptr)
            return "(off screen)";
        return r->ccCombo->isVisible() ? r->ccCombo->getText() : r->noteCombo->getText();
    }
};
} // namespace KVTest
