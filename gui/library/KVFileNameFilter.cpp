#include "gui/library/KVFileNameFilter.h"

juce::String KVFileNameFilter::filterNewText (juce::TextEditor&, const juce::String& newInput)
{
    juce::String kept;
    kept.preallocateBytes (newInput.getNumBytesAsUTF8());

    for (auto p = newInput.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (juce::CharacterFunctions::isLetterOrDigit (c) || allowed.containsChar (c))
            kept += c;
    }

    return kept;
}
