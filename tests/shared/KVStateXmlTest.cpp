/*
 * Checks the reading and writing of XML documents, from single attribute values up to whole files
 * on disk. The value tests build elements in memory and compare what the readers return for
 * absent, odd and out-of-range text. The file tests write through writeDocument into a temporary
 * folder, then look at the raw bytes, the parsed result and the folder's content. That last look
 * matters because a write has to replace its target whole or leave it as it was, with no temporary
 * file in either case.
 */
#include "shared/KVStateXml.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

// Text is read as far as it forms a number: " -7x" gives -7 and "4.9" gives 4. Values beyond int
// stop at its ends instead of wrapping.
TEST (KVStateXml, ReadsIntegersLikeAtoiAndSaturates)
{
    struct Case
    {
        const char* text;
        int expected;
    };

    const Case cases[] = {
        { "12", 12 },
        { " -7x", -7 },
        { "+3", 3 },
        { "abc", 0 },
        { "", 0 },
        { "4.9", 4 },
        { "99999999999999", std::numeric_limits<int>::max() },
        { "-99999999999999", std::numeric_limits<int>::min() },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement e ("E");
        e.setAttribute ("a", c.text);
        // The fallback 55 is none of the expected results, so "abc" and "" giving 0 shows that an
        // attribute that is present but unreadable does not count as absent.
        EXPECT_EQ (KVStateXml::readInt (e, "a", 55), c.expected) << c.text;
    }

    juce::XmlElement empty ("E");
    EXPECT_EQ (KVStateXml::readInt (empty, "a", 55), 55);
    // The range applies to the fallback as well: 55 is limited to 5.
    EXPECT_EQ (KVStateXml::readInt (empty, "a", 55, 0, 5), 5);

    juce::XmlElement big ("E");
    big.setAttribute ("a", "300");
    // A value outside the range goes to the nearer end, 300 to 5, and is not replaced by the
    // fallback 3.
    EXPECT_EQ (KVStateXml::readInt (big, "a", 3, 0, 5), 5);
    big.setAttribute ("a", "-300");
    EXPECT_EQ (KVStateXml::readInt (big, "a", 3, 0, 5), 0);
}

// A value that overflows to infinity is treated like a missing one and gives the fallback.
TEST (KVStateXml, ReadsOnlyFiniteDoubles)
{
    juce::XmlElement e ("E");
    e.setAttribute ("a", 0.1234567890123);
    // Compared exactly, so the digits must survive the way through the attribute's text.
    EXPECT_EQ (KVStateXml::readDouble (e, "a", 9.0), 0.1234567890123);

    for (auto text : { "1e999", "-1e999" })
    {
        e.setAttribute ("a", text);
        EXPECT_EQ (KVStateXml::readDouble (e, "a", 9.0), 9.0) << text;
    }

    EXPECT_EQ (KVStateXml::readDouble (e, "missing", 9.0), 9.0);
}

// Whatever the two attributes hold, the result is a range with some length inside 0 to 1.
TEST (KVStateXml, ReadsRangesThatPlay)
{
    struct Case
    {
        const char* left;
        const char* right;
        double start, end;
    };

    // nullptr leaves the attribute out. Each end falls back by itself, so "1e999" with "0.5" gives
    // 0 to 0.5. Ends that are fine alone but make no range together, such as 0.6 and 0.2, give the
    // whole of 0 to 1.
    const Case cases[] = {
        { "0.25", "0.75", 0.25, 0.75 }, { nullptr, nullptr, 0.0, 1.0 }, { "0.5", nullptr, 0.5, 1.0 },
        { "0.6", "0.2", 0.0, 1.0 }, // ends before it starts
        { "0.5", "0.5", 0.0, 1.0 }, // empty
        { "-3", "7", 0.0, 1.0 },        { "1e999", "0.5", 0.0, 0.5 },   { "0.9", "1e999", 0.9, 1.0 },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement e ("Playhead");
        if (c.left != nullptr)
            e.setAttribute ("range-l", c.left);
        if (c.right != nullptr)
            e.setAttribute ("range-r", c.right);
        const auto r = KVStateXml::readRange (e);
        EXPECT_EQ (r.getStart(), c.start) << (c.left ? c.left : "-") << " " << (c.right ? c.right : "-");
        EXPECT_EQ (r.getEnd(), c.end) << (c.left ? c.left : "-") << " " << (c.right ? c.right : "-");
    }
}

TEST (KVStateXml, FindsChildrenByTagIgnoringCaseAndByPosition)
{
    // Positions count from 0 over all children: a, Midi, MIDI, b. Two tags differ only in case,
    // and x tells which of them was found.
    auto root = juce::parseXML ("<R><a/><Midi x='1'/><MIDI x='2'/><b/></R>");
    ASSERT_NE (root, nullptr);

    const auto* midi = KVStateXml::findChild (root.get(), "midi");
    ASSERT_NE (midi, nullptr);
    // With two matches the first in document order wins.
    EXPECT_EQ (midi->getIntAttribute ("x"), 1);
    EXPECT_EQ (KVStateXml::findChild (root.get(), "none"), nullptr);
    EXPECT_EQ (KVStateXml::findChild (nullptr, "midi"), nullptr);

    // Position 3 is the last child; 4 and -1 lie just outside on either side and give nullptr.
    EXPECT_EQ (KVStateXml::childAt (root.get(), 3)->getTagName(), "b");
    EXPECT_EQ (KVStateXml::childAt (root.get(), 4), nullptr);
    EXPECT_EQ (KVStateXml::childAt (root.get(), -1), nullptr);
    EXPECT_EQ (KVStateXml::childAt (nullptr, 0), nullptr);
}

// Pins the layout on disk (declaration, line breaks, wrapping), then reads the file back to see
// that the layout cost no content.
TEST (KVStateXml, WritesTheStoredDocumentFormat)
{
    KVTest::TempFolder temp;
    // The folder "sub" does not exist yet, so the write has to create it.
    const auto file = temp / "sub/defaults.kvx";

    juce::XmlElement root ("Zentrova.Tavorin_Defaults");
    root.setAttribute ("pv", "1.2.0");
    auto* midi = root.createNewChildElement ("Midi");
    // Twelve attributes come to more than 200 characters, enough to need several rows.
    for (int i = 0; i < 12; ++i)
        midi->setAttribute ("attribute" + juce::String (i), i * 1000);

    ASSERT_TRUE (KVStateXml::writeDocument (root, file));

    juce::MemoryBlock raw;
    ASSERT_TRUE (file.loadFileAsData (raw));
    const auto text = raw.toString();

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n")) << text;
    EXPECT_FALSE (text.contains ("DOCTYPE"));

    // Every line break is CRLF, and the long element is wrapped between its attributes.
    int lines = 0;
    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] == '\n')
        {
            EXPECT_TRUE (i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
            ++lines;
        }
    }
    EXPECT_GT (lines, 4);

    // A line breaks before the first attribute that would start beyond 60 columns of content.
    juce::StringArray rows;
    rows.addLines (text);
    int wrapped = 0;
    for (const auto& row : rows)
    {
        if (!row.containsChar ('='))
            continue;
        const auto indent = row.length() - row.trimStart().length();
        // Values here hold no spaces, so the last space in a row is the one before its last
        // attribute. Measured from the indent, that is where the attribute starts; its own length
        // may run past column 60.
        const auto lastAttribute = row.trimEnd().lastIndexOfChar (' ');
        EXPECT_LE (lastAttribute - indent, 60) << row;
        // Counts indented rows with attributes. The declaration and the outer element start at
        // column 0 and are left out, so two or more means that Midi was split.
        wrapped += row.startsWithChar (' ') ? 1 : 0;
    }
    EXPECT_GE (wrapped, 2);

    auto back = KVStateXml::readDocument (file);
    ASSERT_NE (back, nullptr);
    // false makes the order of the attributes count as well.
    EXPECT_TRUE (back->isEquivalentTo (&root, false));

    // Nothing but the document is left in the folder.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (
                   juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"),
               1);
    // Without the hidden-files flag a leftover temporary with a leading dot would be counted too.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST (KVStateXml, ReplacesAnOldFileWholeAndLeavesNoTemporaryFiles)
{
    KVTest::TempFolder temp;
    const auto file = temp / "doc.kvx";
    // Far longer than the new document, so writing over it without cutting it off would leave
    // "old" at the end.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old ", 5000)));

    juce::XmlElement root ("Short");
    ASSERT_TRUE (KVStateXml::writeDocument (root, file));

    EXPECT_FALSE (file.loadFileAsString().contains ("old"));
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (KVStateXml, AFailedWriteKeepsWhatWasThere)
{
    KVTest::TempFolder temp;

    // The target is a folder: the write fails and the folder with its content stays.
    const auto folder = temp / "doc.kvx";
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("keep").replaceWithText ("x"));
    juce::XmlElement root ("R");
    // The folder is not empty, and the file kept inside shows that the write did not clear it away
    // to make room.
    EXPECT_FALSE (KVStateXml::writeDocument (root, folder));
    EXPECT_TRUE (folder.getChildFile ("keep").existsAsFile());

    // The target's folder cannot exist because a file has its name.
    const auto blocker = temp / "blocker";
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (KVStateXml::writeDocument (root, blocker.getChildFile ("doc.kvx")));
    EXPECT_EQ (blocker.loadFileAsString(), "x");
    EXPECT_EQ (
        temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    // The two entries are the folder and the blocker; the search is not recursive, so "keep" is
    // not among them. This second count includes hidden files.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "no temporary left";
}

// The outer element comes with its attributes but without its children, which is enough to learn a
// document's tag and version.
TEST (KVStateXml, ReadsTheOuterElementAlone)
{
    KVTest::TempFolder temp;
    const auto file = temp / "p.kvq";
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\r\n<Zentrova.Tavorin_Preset pv=\"1.2.0\" t0=\"3\">"
                                       "<State a=\"1\"/></Zentrova.Tavorin_Preset>"));

    auto outer = KVStateXml::readOuterElement (file);
    ASSERT_NE (outer, nullptr);
    EXPECT_EQ (outer->getTagName(), "Zentrova.Tavorin_Preset");
    EXPECT_EQ (outer->getStringAttribute ("pv"), "1.2.0");
    // State is in the file but not in the result.
    EXPECT_EQ (outer->getNumChildElements(), 0);

    EXPECT_EQ (KVStateXml::readOuterElement (temp / "missing.kvq"), nullptr);
    EXPECT_EQ (KVStateXml::readDocument (temp / "missing.kvq"), nullptr);

    ASSERT_TRUE (file.replaceWithText ("not xml at all"));
    EXPECT_EQ (KVStateXml::readDocument (file), nullptr);
}
