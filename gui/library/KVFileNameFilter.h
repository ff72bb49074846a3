#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The input filter of the library's name fields: names become file and folder names, so only
    letters and digits (of any script) and the owner's few extra characters get through. No length
    limit. Message thread only.
*/
class KVFileNameFilter : public juce::TextEditor::InputFilter
{
public:
    /** Message thread. `allowedCharacters` are kept besides letters and digits. */
    explicit KVFileNameFilter (const juce::String& allowedCharacters) : allowed (allowedCharacters) {}

    /** Message thread. `newInput` without the characters that are not allowed. */
    juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override;

private:
    const juce::String allowed;
};
