#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The input filter of the library's name fields: names become file and folder names, so only
    letters and digits (of any script) and the owner's few extra characters get through, and,
    when the owner gives one, no more UTF-8 bytes than the file system stores in a name. Message
    thread only.
*/
class KVFileNameFilter : public juce::TextEditor::InputFilter
{
public:
    /** Message thread. `allowedCharacters` are kept besides letters and digits; a positive
        `maxBytes` limits the field's whole text to that many UTF-8 bytes. */
    explicit KVFileNameFilter (const juce::String& allowedCharacters, int maxBytes = 0)
        : allowed (allowedCharacters), byteLimit (maxBytes)
    {
    }

    /** Message thread. `newInput` without the characters that are not allowed, cut (at a whole
        character) to the bytes the field has left once it replaces its selection. */
    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override;

private:
    const juce::String allowed;
    const int byteLimit;
};
