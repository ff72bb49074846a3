#include "gui/library/KVFileNameFilter.h"

#include <gtest/gtest.h>

namespace
{
struct FilterCase
{
    const char* typed;
    const char* inserted;
};

const FilterCase filterCases[] = {
    { "a/b c", "ab c" },                                // a pasted slash goes, the space stays
    { "x:y!", "xy" },                                   // colons and exclamation marks go
    { "/:!", "" },                                      // only dropped characters: nothing
    { "Beat (Take 2)-_", "Beat (Take 2)-_" },           // the extra characters stay
    { "Caf\xc3\xa9 \xd9\xa3", "Caf\xc3\xa9 \xd9\xa3" }, // accented letters and other scripts' digits
    { "a\\b*c?d\"e<f>g|h.i", "abcdefghi" },
};

TEST (KVFileNameFilter, KeepsLettersDigitsAndTheExtraCharacters)
{
    KVFileNameFilter filter (" -_()");
    juce::TextEditor editor;

    for (const auto& c : filterCases)
        EXPECT_EQ (filter.filterNewText (editor, juce::String::fromUTF8 (c.typed)), juce::String::fromUTF8 (c.inserted))
            << c.typed;
}

TEST (KVFileNameFilter, AnEditorKeepsItsTextWhenEverythingTypedIsDropped)
{
    juce::TextEditor editor;
    editor.setInputFilter (new KVFileNameFilter (" -_()"), true);
    editor.setText ("Name", false);
    editor.moveCaretToEnd();
    editor.insertTextAtCaret ("/:!");
    EXPECT_EQ (editor.getText(), "Name");
    editor.insertTextAtCaret ("a/b c");
    EXPECT_EQ (editor.getText(), "Nameab c");
}
} // namespace
