// "slibrary.kvx": its exact layout, reading it back with an independent reader, damaged files,
// and every way of loading a sample being remembered across a restart.
#include "tests/library/SampleLibraryFixture.h"
#include "tests/support/LibraryTestAccess.h"

using namespace KVTest;

namespace
{
// Runs the script in a python3 child process, with the argument's full path as sys.argv[1], and
// hands back all its output. JUCE's ChildProcess captures the error stream too by default, so a
// Python traceback ends up in the compared text and shows up in the failure message. When start()
// reports failure, the marker text makes the comparison fail with a readable reason.
juce::String runPython (const juce::String& script, const juce::File& argument)
{
    juce::ChildProcess python;
    if (!python.start (juce::StringArray{ "python3", "-c", script, argument.getFullPathName() }))
        return "<python3 did not start>";
    return python.readAllProcessOutput();
}

// An independent reader: the root's tag and attributes, then each child's tag and entry texts.
const char* const dumpScript = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.tag, sorted(root.attrib.items()))
for child in root:
    print(child.tag, [(e.tag, e.text) for e in child])
)";
} // namespace

// Checks one saved file twice: first as raw text, which pins line ends, indentation and order,
// then through Python's parser, which shows that a reader sharing no code with JUCE gets the same
// entries.
TEST (SampleLibraryFile, IsWrittenInTheDocumentLayout)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    TempFolder temp;
    const auto root = temp / "Library";
    const auto a = temp / "Loops/Loop 10.wav", b = temp / "Loops/Loop 2.wav";
    const auto upper = temp / "Loops/Kick.wav", lower = temp / "Loops/kick.wav";
    // The starting file has a root and folders but no User or Favorite list. "/data/one" stands
    // there twice on purpose: the folder list must come back out in its given order with the
    // repeat kept, unlike the sorted sample lists.
    f.writeLibraryFile ("<" + KVGlobal::sampleLibraryXmlTag + " path=\"" + root.getFullPathName()
                        + "\"><Directories><D>/data/one</D><D>/data/two</D><D>/data/one</D></Directories>"
                          "</"
                        + KVGlobal::sampleLibraryXmlTag + ">");

    // Added as Loop 10, Loop 2, Kick, kick but expected as Kick, kick, Loop 2, Loop 10. So the
    // order written is not the order of adding: numbers compare by value (2 before 10), and names
    // that differ just in case stay two entries, with the capital first. The files do not exist on
    // disk, which adding them must accept.
    for (const auto& file : { a, b, upper, lower })
        f.samples->addToUserSamples (vek::File (file));
    f.samples->setFavorite (vek::File (b), true);
    // The save happens after the calls above return, so the file may be read only once this wait
    // succeeds.
    ASSERT_TRUE (f.waitForSave());

    const auto t = temp.get().getFullPathName();
    // The exact layout: CRLF line ends, an empty line after the declaration, two spaces of
    // indentation per level, one entry per line, and the lists in the order User, Favorite,
    // Directories.
    const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                  "<"
                                  + KVGlobal::sampleLibraryXmlTag + " path=\"" + root.getFullPathName()
                                  + "\">\r\n"
                                    "  <User>\r\n"
                                    "    <U>"
                                  + t
                                  + "/Loops/Kick.wav</U>\r\n"
                                    "    <U>"
                                  + t
                                  + "/Loops/kick.wav</U>\r\n"
                                    "    <U>"
                                  + t
                                  + "/Loops/Loop 2.wav</U>\r\n"
                                    "    <U>"
                                  + t
                                  + "/Loops/Loop 10.wav</U>\r\n"
                                    "  </User>\r\n"
                                    "  <Favorite>\r\n"
                                    "    <F>"
                                  + t
                                  + "/Loops/Loop 2.wav</F>\r\n"
                                    "  </Favorite>\r\n"
                                    "  <Directories>\r\n"
                                    "    <D>/data/one</D>\r\n"
                                    "    <D>/data/two</D>\r\n"
                                    "    <D>/data/one</D>\r\n"
                                    "  </Directories>\r\n"
                                    "</"
                                  + KVGlobal::sampleLibraryXmlTag + ">\r\n";
    EXPECT_EQ (KVSampleManagerTestAccess::libraryFile (*f.samples).loadFileAsString(), expected);

    // The script prints the sorted attributes of the root and then one line per list, so
    // whitespace between elements drops out here and just tags, texts and their order are
    // compared.
    const auto dump = runPython (dumpScript, KVSampleManagerTestAccess::libraryFile (*f.samples));
    EXPECT_EQ (dump, KVGlobal::sampleLibraryXmlTag + " [('path', '" + root.getFullPathName() + "')]\n" + "User [('U', '"
                         + t + "/Loops/Kick.wav'), ('U', '" + t + "/Loops/kick.wav'), ('U', '" + t
                         + "/Loops/Loop 2.wav'), ('U', '" + t + "/Loops/Loop 10.wav')]\n" + "Favorite [('F', '" + t
                         + "/Loops/Loop 2.wav')]\n"
                         + "Directories [('D', '/data/one'), ('D', '/data/two'), ('D', '/data/one')]\n");
}

// A root equal to the default is left out of the file as an attribute, while the three list
// elements are written even with nothing in them.
TEST (SampleLibraryFile, DefaultRootIsNotWrittenAndEmptyListsAre)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    TempFolder temp;
    // Setting and clearing the same favourite gives the library a reason to save, yet leaves each
    // list empty.
    f.samples->setFavorite (vek::File (temp / "x.wav"), true);
    f.samples->setFavorite (vek::File (temp / "x.wav"), false);
    ASSERT_TRUE (f.waitForSave());
    // The first "[]" is the root's empty attribute list; the other three are lists without
    // entries.
    EXPECT_EQ (runPython (dumpScript, KVSampleManagerTestAccess::libraryFile (*f.samples)),
               KVGlobal::sampleLibraryXmlTag + " []\nUser []\nFavorite []\nDirectories []\n");
}

// Reading is more lenient than writing: the root tag and the "user" list are accepted in lower
// case, and an entry counts by its text, whatever its own tag is.
TEST (SampleLibraryFile, ReadingTakesEveryEntryTextWhateverItsTag)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    f.writeLibraryFile ("<zentrova.tavorin_samplelibrary><user><U>/a/1.wav</U><X> /a/2.wav </X><U></U></user>"
                        "<Favorite><F>/a/2.wav</F></Favorite><Directories><D>/d</D><D>/d</D></Directories>"
                        "</zentrova.tavorin_samplelibrary>");
    // Three entries give two samples: the one tagged X counts like the others, and the empty one
    // is dropped.
    EXPECT_EQ (f.samples->getUserSamples().size(), 2u);
    // The text was " /a/2.wav ", so this holds only if the spaces around an entry are trimmed.
    EXPECT_EQ (f.samples->getUserSamples().count (vek::File (juce::File ("/a/2.wav"))), 1u);
    EXPECT_EQ (f.samples->getFavoriteSamples().size(), 1u);
    // Samples form a set, but folders are a plain list: the repeated "/d" counts twice.
    EXPECT_EQ (f.samples->getDirectories().size(), 2u);
    EXPECT_EQ (f.samples->getRootFolder(), KVSampleManager::getDefaultRoot());
    const auto types = f.popupTypes();
    // Neither a missing path attribute nor an empty entry is damage, so nothing is reported. The
    // default root simply applies.
    EXPECT_EQ (std::count (types.begin(), types.end(), KVPopupType::sampleLocationFailed), 0);
    EXPECT_EQ (std::count (types.begin(), types.end(), KVPopupType::missingSamples), 0);
}

namespace
{
// One row of the damage table. Rows with setAside expect no other report, no kept samples and the
// default root, since nothing at all was read from such a file.
struct DamageCase
{
    // Becomes the end of the test's name, so GoogleTest needs it to be unique and made of letters
    // and digits.
    const char* name;
    // Written to disk up to the terminating zero, so a case cannot contain a zero byte. A hex
    // escape swallows all hex digits that follow it, so in a new case the character after one must
    // not be a hex digit.
    const char* text;
    // The exact sequence of library messages expected, order and repeats included. The set-aside
    // message is not listed here but follows from setAside.
    std::vector<KVPopupType> reported;
    // Also the number of User entries expected in the file after the next save.
    size_t userSamplesKept;
    bool rootKept; // the file's root (/good/root) applies
    bool setAside; // the file gives no library at all: moved to "slibrary.kvx.damaged"
};

const juce::String good = "<U>/good/a.wav</U>";
// Two kinds of damage. A file that cannot be read as a library document is refused as a whole,
// even if "/good/a.wav" is legible in it. In a readable document just the bad part is dropped: a
// bad root falls back to the default and the sample stays. RelativeAndClimbingEntries has a bad
// entry in each of two lists, yet expects a single missingSamples message.
const DamageCase damageCases[] = {
    { "Garbage", "\x01\x02 not xml at all <<<", {}, 0, false, true },
    { "OtherRootTag",
      "<Zentrova.Tavorin_PresetLibrary "
      "path=\"/good/root\"><User><U>/good/a.wav</U></User></Zentrova.Tavorin_PresetLibrary>",
      {},
      0,
      false,
      true },
    { "Truncated", "<Zentrova.Tavorin_SampleLibrary path=\"/good/root\"><User><U>/good/a.wa", {}, 0, false, true },
    { "RelativeRoot",
      "<Zentrova.Tavorin_SampleLibrary "
      "path=\"Music/Lib\"><User><U>/good/a.wav</U></User></Zentrova.Tavorin_SampleLibrary>",
      { KVPopupType::sampleLocationFailed },
      1,
      false,
      false },
    { "ClimbingRoot",
      "<Zentrova.Tavorin_SampleLibrary "
      "path=\"/good/../etc\"><User><U>/good/a.wav</U></User></Zentrova.Tavorin_SampleLibrary>",
      { KVPopupType::sampleLocationFailed },
      1,
      false,
      false },
    { "RelativeAndClimbingEntries",
      "<Zentrova.Tavorin_SampleLibrary path=\"/good/root\"><User><U>/good/a.wav</U><U>rel/b.wav</U></User>"
      "<Favorite><F>/good/../../c.wav</F></Favorite></Zentrova.Tavorin_SampleLibrary>",
      { KVPopupType::missingSamples },
      1,
      true,
      false },
    // Found by the sample_library fuzz target: JUCE's parser loops forever on a processing
    // instruction or comment followed by text inside an element, and decodes malformed UTF-8 past
    // the end of its buffer. Such files are damaged files now, refused before JUCE sees them.
    { "ProcessingInstructionInEntry",
      "<Zentrova.Tavorin_SampleLibrary path=\"/good/root\"><User><U>/good/<?xml version=\"1.0\"?>a.wav</U>"
      "</User></Zentrova.Tavorin_SampleLibrary>",
      {},
      0,
      false,
      true },
    { "CommentBeforeEntryText",
      "<Zentrova.Tavorin_SampleLibrary path=\"/good/root\"><User><U><!-- c -->/good/a.wav</U></User>"
      "</Zentrova.Tavorin_SampleLibrary>",
      {},
      0,
      false,
      true },
    { "OverlongUtf8",
      "<Zentrova.Tavorin_SampleLibrary path=\"/good/root\"><User><U>/good/a\xc0\xaf.wav</U></User>"
      "</Zentrova.Tavorin_SampleLibrary>",
      {},
      0,
      false,
      true },
    // Found by the sample_library fuzz target: "/good/b /" names "/good/b " once its last "/"
    // goes, which the library wrote as it is and, trimming entries, read back as "/good/b".
    { "EntryEndingInSpaceAndSlash",
      "<Zentrova.Tavorin_SampleLibrary path=\"/good/root\"><User><U>/good/a.wav</U><U>/good/b /</U></User>"
      "</Zentrova.Tavorin_SampleLibrary>",
      { KVPopupType::missingSamples },
      1,
      true,
      false },
    { "RelativeFolder",
      "<Zentrova.Tavorin_SampleLibrary path=\"/good/root\"><User><U>/good/a.wav</U></User>"
      "<Directories><D>folder</D></Directories></Zentrova.Tavorin_SampleLibrary>",
      { KVPopupType::customFolderRejected },
      1,
      true,
      false },
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes. It has to stay in the same namespace as DamageCase.
void PrintTo (const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Empty on purpose: the damaged file must be in place before the library fixture starts, so the
// test body sets up both itself, in that order.
class DamagedLibraryFile : public ::testing::TestWithParam<DamageCase>
{
};
} // namespace

// A damaged file is reported once, leaves a usable library (the defaults at start-up) and keeps
// every usable entry. One that gives no library at all is set aside whole with the library-file
// message and written anew from the library in force; any other is left untouched until the user
// changes something.
TEST_P (DamagedLibraryFile, IsReportedOnceAndNotOverwritten)
{
    SKIP_WITHOUT_TEST_HOME();
    const auto& c = GetParam();
    FreshStorage storage;
    const auto libraryFile = vek::FileUtils::storagePath.getChildFile ("slibrary.kvx");
    libraryFile.getParentDirectory().createDirectory();
    // Kept as raw bytes, because some cases are not valid UTF-8 and the later comparisons must see
    // exactly what was written.
    juce::MemoryBlock bytes (c.text, strlen (c.text));
    ASSERT_TRUE (libraryFile.replaceWithData (bytes.getData(), bytes.getSize()));

    SampleLibraryFixture f; // start-up reads the file twice
    f.samples->updateContent();
    f.samples->updateContent(); // the browser opening again

    // Popups of other kinds are ignored, so the comparison with the case's list covers the three
    // library messages alone.
    std::vector<KVPopupType> library;
    int setAsideMessages = 0;
    for (auto type : f.popupTypes())
    {
        if (type == KVPopupType::sampleLocationFailed || type == KVPopupType::customFolderRejected
            || type == KVPopupType::missingSamples)
            library.push_back (type);
        setAsideMessages += type == KVPopupType::libraryFileSetAside ? 1 : 0;
    }
    // Compares whole vectors: the same damage read again at start-up or by updateContent() would
    // add a second entry and fail here.
    EXPECT_EQ (library, c.reported);
    EXPECT_EQ (setAsideMessages, c.setAside ? 1 : 0);

    EXPECT_EQ (f.samples->getUserSamples().size(), c.userSamplesKept);
    EXPECT_EQ (f.samples->getRootFolder(), c.rootKept ? juce::File ("/good/root") : KVSampleManager::getDefaultRoot());
    // Holds for each case, because the one favourite in the table, "/good/../../c.wav", is itself
    // a refused entry.
    EXPECT_TRUE (f.samples->getFavoriteSamples().empty());
    // Gives pending work time to finish, so that an unwanted late save would show in the byte
    // comparison below.
    f.settle();
    const auto aside = libraryFile.getSiblingFile ("slibrary.kvx.damaged");
    juce::MemoryBlock after;
    if (c.setAside)
    {
        ASSERT_TRUE (aside.loadFileAsData (after));
        EXPECT_EQ (after, bytes) << "set aside whole, for the user to look at";
        // After the original has moved aside, a new file is written without any change by the
        // user, and it must parse under the current root tag.
        ASSERT_TRUE (f.waitForSave());
        const auto rewritten = juce::parseXML (libraryFile);
        ASSERT_NE (rewritten, nullptr);
        EXPECT_EQ (rewritten->getTagName(), KVGlobal::sampleLibraryXmlTag);
    }
    else
    {
        // Here the library in memory has already dropped the bad parts, but the file still holds
        // them byte for byte, so the user can repair it by hand.
        ASSERT_TRUE (libraryFile.loadFileAsData (after));
        EXPECT_EQ (after, bytes);
        EXPECT_FALSE (aside.exists());
    }

    // The first change writes a sound file, keeping what was usable.
    f.samples->setFavorite (vek::File (juce::File ("/good/fav.wav")), true);
    ASSERT_TRUE (f.waitForSave());
    const auto reread = juce::parseXML (libraryFile);
    ASSERT_NE (reread, nullptr);
    EXPECT_EQ (reread->getTagName(), KVGlobal::sampleLibraryXmlTag);
    // The save writes the library as it is in memory, so dropped entries are gone from now on.
    // RelativeAndClimbingEntries started with two User entries and ends with one.
    EXPECT_EQ (reread->getChildByName ("User")->getNumChildElements(), (int)c.userSamplesKept);
}

// The name generator gives tests that end in the case's name, such as "/Garbage", so a single case
// can be run with a filter.
INSTANTIATE_TEST_SUITE_P (Cases, DamagedLibraryFile, ::testing::ValuesIn (damageCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Reporting once applies to the same damage, not to the whole session: two files with the root
// "relative/one" give one message, and a change to "relative/two" gives a second.
TEST (SampleLibraryFile, ChangedDamageIsReportedAgain)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    const auto count = [&f]
    {
        const auto types = f.popupTypes();
        return std::count (types.begin(), types.end(), KVPopupType::sampleLocationFailed);
    };
    // Builds a document whose one fault is its relative root, so no other message can blur the
    // count.
    const auto withRoot = [] (const char* root)
    { return "<" + KVGlobal::sampleLibraryXmlTag + " path=\"" + root + "\"/>"; };
    f.writeLibraryFile (withRoot ("relative/one"));
    f.writeLibraryFile (withRoot ("relative/one"));
    EXPECT_EQ (count(), 1);
    f.writeLibraryFile (withRoot ("relative/two"));
    EXPECT_EQ (count(), 2);
}

namespace
{
// The routes by which a sample can reach a track. The two sibling ways need a sample on the track
// to start from; the others do not.
enum class Way
{
    loadSample,
    loadSamples,
    loadRandomSample,
    siblingStep,
    siblingDice,
    hostState,
    preset
};

struct WayCase
{
    const char* name;
    Way way;
};

const WayCase ways[] = { { "LoadSample", Way::loadSample },
                         { "LoadSamples", Way::loadSamples },
                         { "RandomFromFolder", Way::loadRandomSample },
                         { "SiblingStep", Way::siblingStep },
                         { "SiblingDice", Way::siblingDice },
                         { "HostState", Way::hostState },
                         { "PresetDocument", Way::preset } };

void PrintTo (const WayCase& c, std::ostream* os)
{
    *os << c.name;
}

class RememberedSample : public ::testing::TestWithParam<WayCase>
{
};
} // namespace

// Loads a file by one route, waits for the save, restarts, and expects the file among the user
// samples.
TEST_P (RememberedSample, AfterARestart)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    TempFolder temp;
    const auto first = temp / "Outside/A.wav", second = temp / "Outside/B.wav";
    ASSERT_TRUE (writeWav (first));
    ASSERT_TRUE (writeWav (second));
    // The folder holds just A and B. One step on from A gives B, and a dice roll that does not
    // repeat the current sample can also only give B, so even the random way has a known result.
    const auto wanted = GetParam().way == Way::siblingStep || GetParam().way == Way::siblingDice ? second : first;

    switch (GetParam().way)
    {
        case Way::loadSample:
            f.samples->loadSample (vek::File (first), 2);
            break;
        case Way::loadSamples:
            f.samples->loadSamples ({ first.getFullPathName() }, 2);
            break;
        // The pick may be A or B, so this way cannot share the checks after the switch. It looks
        // up what the track got and returns early.
        case Way::loadRandomSample:
        {
            f.samples->loadRandomSample (temp / "Outside", 2);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return f.audioFile (2).isLoaded(); }));
            ASSERT_TRUE (f.waitForSave());
            ASSERT_TRUE (f.samples->getUserSamples().count (vek::File (f.trackFile (2))) == 1);
            f.restart();
            // The size is exactly one: the picked file is remembered, not the whole folder it came
            // from.
            EXPECT_EQ (f.samples->getUserSamples().size(), 1u);
            return;
        }
        case Way::siblingStep:
        case Way::siblingDice:
            // Navigation starts from the track's current sample, so A must have arrived before the
            // step or roll is asked for.
            f.samples->loadSample (vek::File (first), 2);
            ASSERT_TRUE (f.waitForTrack (2, first));
            if (GetParam().way == Way::siblingStep)
                f.samples->loadSiblingSample (2, 1);
            else
                f.samples->randomSiblingSample (2);
            break;
        case Way::hostState:
        case Way::preset:
        {
            // Takes a real saved document and swaps in the path for track 2, so all other state is
            // what the model itself wrote. Saving and loading must be given the same preset flag.
            juce::XmlElement doc (GetParam().way == Way::preset ? KVGlobal::presetXmlTag : KVGlobal::stateXmlTag);
            f.model->saveStateToXml (&doc, GetParam().way == Way::preset);
            doc.setAttribute ("s2", first.getFullPathName());
            f.model->loadStateFromXml (&doc, GetParam().way == Way::preset);
            break;
        }
    }

    ASSERT_TRUE (f.waitForTrack (2, wanted));
    ASSERT_TRUE (f.waitForSave());
    f.restart();
    EXPECT_EQ (f.samples->getUserSamples().count (vek::File (wanted)), 1u);
}

INSTANTIATE_TEST_SUITE_P (Ways, RememberedSample, ::testing::ValuesIn (ways),
                          [] (const auto& info) { return std::string (info.param.name); });

// A change made just before the model goes away is still written.
TEST (SampleLibraryFile, ChangeRightBeforeShutDownIsKept)
{
    SKIP_WITHOUT_TEST_HOME();
    SampleLibraryFixture f;
    // There is deliberately no wait between these changes and the restart, so saves may still be
    // pending when the model goes. All fifty must survive, not just those that an earlier save
    // caught.
    for (int i = 0; i < 50; ++i)
        f.samples->setFavorite (vek::File (juce::File ("/fav/" + juce::String (i) + ".wav")), true);
    f.restart();
    EXPECT_EQ (f.samples->getFavoriteSamples().size(), 50u);
}
