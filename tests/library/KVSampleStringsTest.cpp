// Sample strings: how a document's "s0".."s5" turn into files and back, with the library root at
// its default place and moved elsewhere, for both document versions.
#include "tests/library/SampleLibraryFixture.h"

using namespace KVTest;

namespace
{
// Chooses the folder that the expected text of a case is joined to.
enum class Base
{
    none,        // the expected text is the whole path
    defaultRoot, // relative to the default root
    movedRoot    // relative to the moved root
};

struct StringCase
{
    const char* name;
    bool moved;
    const char* sampleString; // "<default>" stands for the default root's full path
    uint8_t version;
    Base base;
    const char* expected;
};

// Relative strings below "Factory Samples" stay with the default root even after a move, and other
// relative strings follow the current root. A full path inside the default root is carried over to
// the moved root in version 1, except for factory samples, and is taken literally in version 2.
// Backslashes become slashes, so "C:\Samples\kick.wav" is read as a relative path.
const StringCase stringCases[] = {
    { "RelativeFactoryDefaultRoot", false, "Factory Samples/Drums/Kick 01.wav", 2, Base::defaultRoot,
      "Factory Samples/Drums/Kick 01.wav" },
    { "RelativeFactoryMovedRootV2", true, "Factory Samples/Drums/Kick 01.wav", 2, Base::defaultRoot,
      "Factory Samples/Drums/Kick 01.wav" },
    { "RelativeFactoryMovedRootV1", true, "Factory Samples/Drums/Kick 01.wav", 1, Base::defaultRoot,
      "Factory Samples/Drums/Kick 01.wav" },
    { "RelativeOtherMovedRoot", true, "Imported Samples/Pack/a.wav", 2, Base::movedRoot,
      "Imported Samples/Pack/a.wav" },
    { "RelativeOtherDefaultRoot", false, "Loops/a.wav", 1, Base::defaultRoot, "Loops/a.wav" },
    { "V1InsideDefaultFollowsMove", true, "<default>/Loops/a.wav", 1, Base::movedRoot, "Loops/a.wav" },
    { "V2InsideDefaultStays", true, "<default>/Loops/a.wav", 2, Base::defaultRoot, "Loops/a.wav" },
    { "V1FactoryStaysInDefault", true, "<default>/Factory Samples/Bass/b.wav", 1, Base::defaultRoot,
      "Factory Samples/Bass/b.wav" },
    { "V1AtDefaultRootNotRewritten", false, "/srv/samples/x.wav", 1, Base::none, "/srv/samples/x.wav" },
    { "V1OutsideDefaultMoved", true, "/srv/samples/x.wav", 1, Base::none, "/srv/samples/x.wav" },
    { "WindowsStyleInsideRoot", false, "C:\\Samples\\kick.wav", 2, Base::defaultRoot, "C:/Samples/kick.wav" },
    { "WindowsStyleMovedRoot", true, "Loops\\Sub\\k.wav", 2, Base::movedRoot, "Loops/Sub/k.wav" },
    { "FactoryNameIsExact", true, "factory samples/k.wav", 2, Base::movedRoot, "factory samples/k.wav" },
};

// GoogleTest finds this function by argument lookup and uses it to show the parameter in failure
// messages, where it would otherwise print raw bytes.
void PrintTo (const StringCase& c, std::ostream* os)
{
    *os << c.name;
}

// Only the TEST_P below uses this class. The plain TEST cases share its name but derive from the
// default GoogleTest class.
class SampleStrings : public ::testing::TestWithParam<StringCase>
{
};
} // namespace

TEST_P (SampleStrings, ResolveToTheExpectedFile)
{
    // This has to come before the fixture is built, as the fixture empties the home folder. The
    // macro leaves the test when no test home is available.
    SKIP_WITHOUT_TEST_HOME();
    const auto& c = GetParam();
    SampleLibraryFixture f;
    TempFolder moved;
    // The new root is only named in the library file and is not created here, since the test
    // compares paths and opens no sample.
    if (c.moved)
        f.moveRoot (moved / "Library");

    const auto& defaultRoot = KVSampleManager::getDefaultRoot();
    // The default root is known only at run time, so the table holds a placeholder that is filled
    // in here.
    const auto sampleString = juce::String (c.sampleString).replace ("<default>", defaultRoot.getFullPathName());
    const auto expected = c.base == Base::none          ? juce::File (c.expected)
                          : c.base == Base::defaultRoot ? defaultRoot.getChildFile (c.expected)
                                                        : (moved / "Library").getChildFile (c.expected);

    // Comparing the path text makes letter case count on every platform, whereas juce::File
    // equality follows the case rule of the file system.
    EXPECT_EQ (f.samples->getFileFromSampleString (sampleString, c.version).file.getFullPathName(),
               expected.getFullPathName());
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores, which
// limits what a new table row may be called.
INSTANTIATE_TEST_SUITE_P (Cases, SampleStrings, ::testing::ValuesIn (stringCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (SampleStrings, EmptyStringGivesAnEmptyFile)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    const auto file = f.samples->getFileFromSampleString ({}, 2);
    // An empty string must not be treated as a relative path, which would resolve to the root
    // folder itself.
    EXPECT_EQ (file.file, juce::File());
    EXPECT_TRUE (file.url.isEmpty());
}

TEST (SampleStrings, RootDifferingOnlyInCaseIsAnotherFolder)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    const auto& defaultRoot = KVSampleManager::getDefaultRoot();
    // The default root's name needs at least one capital letter for this to be a different path.
    const auto other = defaultRoot.getSiblingFile (defaultRoot.getFileName().toLowerCase());
    f.moveRoot (other);

    EXPECT_EQ (f.samples->getRootFolder(), other);
    EXPECT_EQ (f.samples->getFileFromSampleString ("Loops/a.wav", 2).file, other.getChildFile ("Loops/a.wav"));
    // A version 1 path inside the default root is carried over to the current root. It only
    // changes here if the two spellings are compared exactly.
    EXPECT_EQ (f.samples->getFileFromSampleString (defaultRoot.getChildFile ("Loops/a.wav").getFullPathName(), 1).file,
               other.getChildFile ("Loops/a.wav"));
}

// What a document stores for a file, and that reading it back finds the same file, at both roots.
TEST (SampleStrings, WrittenStringsReadBackToTheSameFile)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    TempFolder temp;
    const auto& defaultRoot = KVSampleManager::getDefaultRoot();
    const auto moved = temp / "Moved";

    struct Case
    {
        bool moved;
        juce::File file;
        juce::String stored;
    };
    // A file is stored relative only if reading that text back finds it again. "Factory
    // Samples/Own.wav" below the moved root keeps its full path, because the relative form would
    // be looked up in the default root. "MovedOld" begins with the same letters as the root
    // "Moved" but lies outside it, so the check must respect whole folder names.
    const Case cases[] = {
        { false, defaultRoot.getChildFile ("Factory Samples/Drums/K.wav"), "Factory Samples/Drums/K.wav" },
        { false, defaultRoot.getChildFile ("Exported Loops/L.wav"), "Exported Loops/L.wav" },
        { false, temp / "Elsewhere/E.wav", (temp / "Elsewhere/E.wav").getFullPathName() },
        { true, defaultRoot.getChildFile ("Factory Samples/Drums/K.wav"), "Factory Samples/Drums/K.wav" },
        { true, moved.getChildFile ("Imported Samples/P/I.wav"), "Imported Samples/P/I.wav" },
        { true, moved.getChildFile ("Factory Samples/Own.wav"),
          moved.getChildFile ("Factory Samples/Own.wav").getFullPathName() },
        { true, defaultRoot.getChildFile ("Loops/Old.wav"),
          defaultRoot.getChildFile ("Loops/Old.wav").getFullPathName() },
        { true, temp / "MovedOld/x.wav", (temp / "MovedOld/x.wav").getFullPathName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName() + (c.moved ? " (moved root)" : ""));
        // The cases share one fixture, so each sets its own root. A library file without a path
        // attribute brings back the default root.
        if (c.moved)
            f.moveRoot (moved);
        else
            f.writeLibraryFile ("<" + KVGlobal::sampleLibraryXmlTag + "/>");

        const auto stored = f.samples->getSampleString (c.file);
        EXPECT_EQ (stored, c.stored);
        // Version 2 matters here: version 1 would carry the full path of "Loops/Old.wav" in the
        // default root over to the moved root and find another file.
        EXPECT_EQ (f.samples->getFileFromSampleString (stored, 2).file, c.file);
    }
}

// The state document stores these strings for loaded samples and resolves them when read.
TEST (SampleStrings, StateDocumentRoundTripAfterTheRootMoved)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    TempFolder temp;
    const auto factory = KVStorage::getInstance().getFactorySamplesFolder().getChildFile ("Drums/Beat.wav");
    const auto moved = temp / "Moved";
    const auto imported = moved.getChildFile ("Imported Samples/P/Imp.wav");
    // Loading waits until the track has read its file, so both must be real WAV files on disk.
    ASSERT_TRUE (writeWav (factory));
    ASSERT_TRUE (writeWav (imported));
    f.moveRoot (moved);

    ASSERT_TRUE (f.load (0, factory));
    ASSERT_TRUE (f.load (1, imported));
    juce::XmlElement state (KVGlobal::stateXmlTag);
    f.model->saveStateToXml (&state, false);
    EXPECT_EQ (state.getStringAttribute ("s0"), "Factory Samples/Drums/Beat.wav");
    EXPECT_EQ (state.getStringAttribute ("s1"), "Imported Samples/P/Imp.wav");

    // Both tracks are cleared first, otherwise the waits below could succeed on the samples loaded
    // earlier without the document being read.
    f.model->getSequencer().clearTrack (0);
    f.model->getSequencer().clearTrack (1);
    f.model->loadStateFromXml (&state, false);
    // Loading from the document finishes later on the message loop, so the test waits for the file
    // instead of checking at once.
    EXPECT_TRUE (f.waitForTrack (0, factory));
    EXPECT_TRUE (f.waitForTrack (1, imported));
}
