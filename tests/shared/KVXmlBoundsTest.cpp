// The pre-scan that keeps deep and oversized XML from JUCE's recursive parser: what it steps over,
// what it refuses rather than guesses, its limits to the byte and level, and that JUCE never
// builds a deeper tree from text the scan passed.
#include "shared/KVXmlBounds.h"
#include "shared/KVStateXml.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XmlTreeDepth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Verdict = KVXmlBounds::Verdict;

namespace
{
// Opens the tag depth times and then closes it as often: nested (2) is "<a><a></a></a>".
std::string nested (int depth, const std::string& tag = "a")
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<" + tag + ">";
    for (int i = 0; i < depth; ++i)
        s += "</" + tag + ">";
    return s;
}

// Gives a failed comparison a word to print instead of a number. The switch has no default, so a
// compiler can warn when a verdict is added; the last return covers values outside the enum.
const char* nameOf (Verdict v)
{
    switch (v)
    {
        case Verdict::within:
            return "within";
        case Verdict::tooDeep:
            return "tooDeep";
        case Verdict::tooLarge:
            return "tooLarge";
        case Verdict::malformed:
            return "malformed";
    }
    return "?";
}
} // namespace

// Each text is scanned with a limit of three levels and 1024 bytes. Markup that has to be stepped
// over holds four open tags, so a scan that wrongly looks inside counts too many levels and its
// verdict changes.
TEST (KVXmlBounds, FollowsMarkupAsJuceReadsIt)
{
    struct Case
    {
        const char* name;
        std::string text;
        Verdict expected;
    };

    // Limit 3: four nested elements anywhere they would count make a case tooDeep.
    const std::string four = "<b><b><b><b>";
    // An element that closes itself still takes up a level: c in "<a><b><c/>" is the third and
    // allowed, while d one further in is the fourth. Siblings add nothing. Close tags only lower
    // the count, whatever their names, and the scan ends with the outer element, so the eight open
    // tags after "<a/>" are not counted.
    const Case cases[] = {
        { "three levels", nested (3), Verdict::within },
        { "four levels", nested (4), Verdict::tooDeep },
        { "self-closing at the limit", "<a><b><c/></b></a>", Verdict::within },
        { "self-closing past the limit", "<a><b><c><d/></c></b></a>", Verdict::tooDeep },
        { "wide at the limit", "<a><b><c/><c x='1'/><c></c></b><b/></a>", Verdict::within },
        { "declaration and white space", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n" + nested (3),
          Verdict::within },
        { "comment holding tags", "<a><!-- " + four + " < > --></a>", Verdict::within },
        { "comment before the outer element", "<!--" + four + "-->" + nested (3), Verdict::within },
        { "unterminated comment", "<a><!-- " + four, Verdict::malformed },
        { "CDATA holding tags", "<a><![CDATA[" + four + " ]] ]> ]]></a>", Verdict::within },
        { "unterminated CDATA", "<a><![CDATA[" + four, Verdict::malformed },
        { "processing instruction holding tags", "<a><?p " + four + " ?></a>", Verdict::within },
        { "unterminated processing instruction", "<a><?p " + four, Verdict::malformed },
        { "attributes holding '>' and '/'", "<a x=\"/>\" y='>'><b z=\"</a>\" w = '/' /></a>", Verdict::within },
        { "attribute holding tags", "<a x=\"" + four + "\" y='" + four + "'/>", Verdict::within },
        { "other quote inside a value", "<a x=\"it's\" y='say \"hi\"'/>", Verdict::within },
        { "text holding '>', '/' and quotes", "<a>x > y / \"z ' </a>", Verdict::within },
        { "entities", "<a x=\"&amp;&quot;&apos;&lt;&gt;&#10;&#x1F600;&#X41;\">&lt;b&gt;&#128512;</a>",
          Verdict::within },
        { "DOCTYPE before the outer element", "<!DOCTYPE a [<!ENTITY e \"x\">]>" + nested (3), Verdict::within },
        { "only the first element is read", "<a/>" + four + four, Verdict::within },
        { "close tag names are not matched", "<a><b></c></d>", Verdict::within },
        // Forms JUCE reads leniently or oddly are refused, never guessed at.
        { "stray quote in a tag", "<r><a \">" + four + "\"/></r>", Verdict::malformed },
        { "unquoted value", "<a x=1>" + four, Verdict::malformed },
        { "attribute without value", "<a x>", Verdict::malformed },
        { "space after '<'", "< a></a>", Verdict::malformed },
        { "comment inside a tag", "<a <!-- c --> ></a>", Verdict::malformed },
        { "name outside ASCII", "<\xc3\xa9/>", Verdict::malformed },
        { "unknown entity", "<a>&x; " + four + "</a>", Verdict::malformed },
        { "unknown entity in a value", "<a x=\"&x;\"/>", Verdict::malformed },
        { "entity without ';'", "<a>&amp</a>", Verdict::malformed },
        { "character reference swallowing a quote", "<a x=\"&#1\"" + four + "\"/>", Verdict::malformed },
        { "character reference zero", "<a>&#0;</a>", Verdict::malformed },
        { "character reference past Unicode", "<a>&#x110000;</a>", Verdict::malformed },
        { "character reference of a surrogate", "<a>&#xD800;</a>", Verdict::malformed },
        { "character reference too long", "<a>&#0000000000065;</a>", Verdict::malformed },
        { "DOCTYPE inside an element", "<a><!DOCTYPE a></a>", Verdict::malformed },
        { "close tag first", "</a>", Verdict::malformed },
        { "cut off inside an element", "<a><b></b>", Verdict::malformed },
        { "cut off inside a tag", "<a x=\"1\"", Verdict::malformed },
        { "no element", "just text", Verdict::malformed },
        { "empty", "", Verdict::malformed },
        { "zero byte", std::string ("<a>\0</a>", 8), Verdict::malformed },
    };

    for (const auto& c : cases)
    {
        // Small limits given here keep the cases short and independent of the defaults.
        const auto verdict = KVXmlBounds::scan (c.text, { 3, 1024 });
        // Compared by name, so that a failure reads "tooDeep" against "within".
        EXPECT_STREQ (nameOf (verdict), nameOf (c.expected)) << c.name;

        // What the scan passes, JUCE reads no deeper than the scan counted.
        if (verdict == Verdict::within)
            if (auto root =
                    juce::XmlDocument (juce::String::fromUTF8 (c.text.data(), (int)c.text.size())).getDocumentElement())
                EXPECT_LE (KVTest::xmlTreeDepth (*root), 3) << c.name;
    }
}

// Tries both limits on the last value allowed and on the first one refused.
TEST (KVXmlBounds, RefusesExactlyPastTheDefaultLimits)
{
    EXPECT_EQ (KVXmlBounds::scan (nested (KVXmlBounds::maxDepth)), Verdict::within);
    EXPECT_EQ (KVXmlBounds::scan (nested (KVXmlBounds::maxDepth + 1)), Verdict::tooDeep);

    // The two tags take 3 + 4 = 7 bytes and filler makes up the rest, so the text ends exactly at
    // the limit with a depth of one.
    auto atLimit = "<a>" + std::string (KVXmlBounds::maxBytes - 7, 'x') + "</a>";
    ASSERT_EQ (atLimit.size(), KVXmlBounds::maxBytes);
    EXPECT_EQ (KVXmlBounds::scan (atLimit), Verdict::within);
    // Position 3 is just behind "<a>". The extra byte is plain text, so size is the one thing that
    // changes.
    atLimit.insert (3, "y");
    EXPECT_EQ (KVXmlBounds::scan (atLimit), Verdict::tooLarge);

    // Depth is found at the first level too many, however far the nesting goes on.
    EXPECT_EQ (KVXmlBounds::scan (nested (1000000)), Verdict::tooDeep);
    // These two verdicts mean that a limit was passed; malformed text is a different refusal and
    // is not counted with them.
    EXPECT_TRUE (KVXmlBounds::isOutOfBounds (Verdict::tooDeep));
    EXPECT_TRUE (KVXmlBounds::isOutOfBounds (Verdict::tooLarge));
    EXPECT_FALSE (KVXmlBounds::isOutOfBounds (Verdict::malformed));
}

// Follows the verdicts into the reader's status: passed limits become outOfBounds, and everything
// else it cannot take becomes damaged.
TEST (KVXmlBounds, TheReaderSaysWhyItRefused)
{
    struct Case
    {
        const char* name;
        juce::String text;
        KVStateXml::ReadStatus expected;
    };

    // The third case is 100 levels inside A, 101 in all. Its outer element alone would be shallow,
    // but the limit holds for the whole text.
    const Case cases[] = {
        { "ours", "<?xml version=\"1.0\"?>\r\n<A x=\"1\"><B/></A>", KVStateXml::ReadStatus::ok },
        { "deep", juce::String (nested (30000)), KVStateXml::ReadStatus::outOfBounds },
        { "deep inside the outer element", "<A>" + juce::String (nested (100)) + "</A>",
          KVStateXml::ReadStatus::outOfBounds },
        { "malformed", "<A x=1/>", KVStateXml::ReadStatus::damaged },
        { "comment (the scan follows it, the reader refuses it)", "<A><!-- c --></A>",
          KVStateXml::ReadStatus::damaged },
    };

    for (const auto& c : cases)
    {
        // Asking for just the outer element must not soften the checks, so both ways have to give
        // the same status.
        for (const bool outerOnly : { false, true })
        {
            const auto read = KVStateXml::parseTextChecked (c.text, outerOnly);
            EXPECT_EQ (read.getStatus(), c.expected) << c.name << (outerOnly ? " (outer element)" : "");
            EXPECT_EQ (read.getRoot() != nullptr, c.expected == KVStateXml::ReadStatus::ok) << c.name;
        }
    }

    KVTest::TempFolder temp;
    const auto file = temp / "big.kvx";
    {
        // The inner block closes the stream, so all bytes are in the file before it is read.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        // One byte more than a document file may have. Blanks hold no element either, so the
        // expected status shows that the size is what decides.
        out.writeRepeatedByte (' ', (size_t)KVStateXml::maxDocumentFileSize + 1);
    }
    EXPECT_EQ (KVStateXml::readDocumentChecked (file).getStatus(), KVStateXml::ReadStatus::outOfBounds);
    EXPECT_EQ (KVStateXml::readDocumentChecked (temp / "missing.kvx").getStatus(), KVStateXml::ReadStatus::missing);
}

// Three rounds on the same path: each copy takes the first free name, without a number, then with
// 2, then with 3.
TEST (KVXmlBounds, SetsFilesAsideWithoutOverwritingEarlierOnes)
{
    KVTest::TempFolder temp;
    const auto file = temp / "library.kvx";

    for (const auto* expected : { "library.kvx.damaged", "library.kvx.damaged2", "library.kvx.damaged3" })
    {
        // The content names the copy it should end up in, so a mix-up or an overwritten copy shows
        // in the text.
        const juce::String content = juce::String ("content for ") + expected;
        ASSERT_TRUE (file.replaceWithText (content));
        const auto aside = KVStateXml::setAside (file);
        EXPECT_EQ (aside, temp / expected);
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (aside.loadFileAsString(), content);
    }

    // Looked at again after the later rounds, since those are what could have overwritten it.
    EXPECT_EQ ((temp / "library.kvx.damaged").loadFileAsString(), "content for library.kvx.damaged");
    // The last round moved the file away, so the path is empty and the answer is an empty File.
    EXPECT_EQ (KVStateXml::setAside (file), juce::File()) << "nothing to set aside";
}
