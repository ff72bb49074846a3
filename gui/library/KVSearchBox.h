#pragma once

#include "gui/common/KVDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The library page's search field: a rounded outline with a placeholder, a borderless text editor
    that takes only file-name characters, and a clear button shown while there is text. Every
    change of the text is reported whole through `onSearch`. Message thread only.
*/
class KVSearchBox : public juce::Component
{
public:
    /** Message thread. */
    KVSearchBox();
    ~KVSearchBox() override;

    /** Called with the whole text after every change; set before the user can type. */
    std::function<void (juce::String)> onSearch;

    /** Message thread. The current text. */
    juce::String getText() const { return editor->getText(); }
    /** Message thread. For tests and the owner: the field and its clear button. */
    juce::TextEditor& getEditor() noexcept { return *editor; }
    juce::Button& getClearButton() noexcept { return *clearButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::TextEditor> editor;
    std::unique_ptr<KVDrawableButton> clearButton;
    juce::String reported; // the text onSearch last saw

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVSearchBox)
};
