// A FIFO, a link to a device or a loop of links where a library file belongs, or a kernel file that
// is no document where the sample library belongs: the model starts promptly beside it, sets it
// aside once with the message other refused library files get, and starts from the factory state. Each start runs in a
// process of its own (this executable again, with a memory limit), so that a start that blocks on a FIFO or reads a
// device without end fails the test instead of hanging it or exhausting the machine's memory.
#include "core/KVProcessor.h"
#include "shared/KVStateXml.h"
#include "shared/KVStorage.h"
#include "shared/vek/FileUtils.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/OpenMessages.h"
#include "tests/core/StateDocument.h"
#include "tests/support/ReturnsUnaided.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const fileVariable = "TAVORIN_HOSTILE_FILE";

struct Place
{
    const char* name;
    juce::File (*file)();
};

const Place places[] = {
    { "slibrary", [] { return vek::FileUtils::storagePath.getChildFile ("slibrary.kvx"); } },
    { "defaults", [] { return vek::FileUtils::storagePath.getChildFile ("defaults.kvx"); } },
    { "presetLibrary", [] { return KVStorage::getInstance().getPresetsFolder().getChildFile ("library.kvx"); } },
    { "init",
      []
      {
          return KVStorage::getInstance().getPresetsFolder().getChildFile ("Factory/" + KVGlobal::initPresetName
                                                                           + KVGlobal::presetFileExtension);
      } },
};

struct Kind
{
    const char* name;
    bool (*make) (const juce::File&);
};

const Kind kinds[] = {
    { "fifo", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; } },
    { "zero", [] (const juce::File& f) { return ::symlink ("/dev/zero", f.getFullPathName().toRawUTF8()) == 0; } },
    { "urandom",
      [] (const juce::File& f) { return ::symlink ("/dev/urandom", f.getFullPathName().toRawUTF8()) == 0; } },
    { "loop", [] (const juce::File& f)
      { return ::symlink (f.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0; } },
};

// A readable file whose content changes at every read and is no document; only the sample
// library reports a damaged file, the others pass over it quietly.
const Kind procStatus{ "procStatus", [] (const juce::File& f)
                       { return ::symlink ("/proc/self/status", f.getFullPathName().toRawUTF8()) == 0; } };

bool isRegular (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

/** What stands at the path is itself a regular file (not a link to one). */
bool isRegularItself (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool standsThere (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

std::vector<KVPopupService::Message> setAsideMessagesOf (KVProcessor& p)
{
    return messagesOf (p, KVPopupType::libraryFileSetAside);
}

// The test's name says which case it is; gtest would print the cases' bytes.
void PrintTo (const Place& place, std::ostream* os)
{
    *os << place.name;
}

void PrintTo (const Kind& kind, std::ostream* os)
{
    *os << kind.name;
}

using Case = std::tuple<Place, Kind>;

class HostileFiles : public ::testing::TestWithParam<Case>
{
};
} // namespace

// The start itself, run only as the child process the test below starts: the file it names is
// already in place, in the home the parent holds.
TEST (HostileFilesChild, DISABLED_StartsBesideTheFile)
{
    const auto* path = std::getenv (fileVariable);
    ASSERT_NE (path, nullptr) << "run by HostileFiles only";
    const juce::File file{ juce::String (juce::CharPointer_UTF8 (path)) };
    const auto aside = file.getSiblingFile (file.getFileName() + ".damaged");

    {
        KVProcessor p;
        p.getManager().getSampleManager().updateContent(); // the library browser opening
        const auto told = setAsideMessagesOf (p);
        ASSERT_EQ (told.size(), 1u);
        EXPECT_EQ (told[0].text, aside.getFileName());
        EXPECT_TRUE (messagesOf (p, KVPopupType::sampleLocationFailed).empty());
        EXPECT_TRUE (standsThere (aside) && !isRegularItself (aside)) << "kept as it was, for the user to look at";
        EXPECT_FALSE (standsThere (file.getSiblingFile (file.getFileName() + ".damaged2"))) << "one copy";

        // The factory state.
        auto& manager = p.getManager();
        EXPECT_EQ (manager.getPresetManager().getLoadedPreset(), "F" + KVGlobal::initPresetName);
        EXPECT_EQ (manager.getSampleManager().getRootFolder(), KVSampleManager::getDefaultRoot());
    } // a library write still waiting is done when the model goes

    EXPECT_TRUE (isRegular (file)) << "written anew";
    EXPECT_NE (KVStateXml::readOuterElement (file), nullptr);

    KVProcessor next;
    EXPECT_TRUE (setAsideMessagesOf (next).empty());
}

TEST_P (HostileFiles, TheModelStartsBesideAFifoOrDeviceAndSetsItAside)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";

    const auto& [place, kind] = GetParam();
    FreshStorage storage;
    const auto file = place.file();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (kind.make (file));

    // No core files, and a data limit far above a start's needs that a read without end reaches
    // in seconds.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess child;
    ASSERT_TRUE (
        child.start (juce::StringArray{ "/bin/sh", "-c",
                                        "ulimit -c 0 && ulimit -d 2097152 && exec env " + juce::String (fileVariable)
                                            + "=\"$1\" \"$0\""
                                              " --gtest_filter=HostileFilesChild.* --gtest_also_run_disabled_tests",
                                        self, file.getFullPathName() }));

    const auto ended = child.waitForProcessToFinish (KVTest::generousTimeoutMs);
    if (!ended)
        child.kill();

    EXPECT_TRUE (ended) << "the start never returned";
    // A child killed by a signal (an abort when memory runs out) reads as exit code 0: only its
    // own word that the test passed counts.
    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (ended && child.getExitCode() == 0 && output.contains ("[  PASSED  ] 1 test.")) << output;
}

const auto caseName = [] (const ::testing::TestParamInfo<Case>& info)
{ return std::string (std::get<0> (info.param).name) + "_" + std::get<1> (info.param).name; };

INSTANTIATE_TEST_SUITE_P (LibraryFiles, HostileFiles,
                          ::testing::Combine (::testing::ValuesIn (places), ::testing::ValuesIn (kinds)), caseName);
INSTANTIATE_TEST_SUITE_P (SampleLibraryFile, HostileFiles,
                          ::testing::Combine (::testing::Values (places[0]), ::testing::Values (procStatus)), caseName);

// A user preset is never moved: one that is a FIFO is refused at once as a damaged preset is, its
// load and its header's preload alike, and the state stays.
TEST (HostileFilesPresets, AFifoPresetIsRefusedAtOnceAndTheStateStays)
{
    if (!FreshStorage::available())
        GTEST_SKIP() << "needs the test runner's HOME";

    FreshStorage storage;
    KVProcessor p;
    const auto fifo = KVStorage::getInstance().getPresetsFolder().getChildFile ("User/Pipe.kvq");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    auto& presets = p.getManager().getPresetManager();
    p.getManager().setEditorHeight (900, true);
    const auto before = stateDocument (p.getManager(), false)->toString();

    EXPECT_TRUE (KVTest::returnsUnaided (
        [&]
        {
            p.getManager().loadPreset ("UPipe");
            presets.preloadPreset ("UPipe");
        },
        KVTest::openWriterOf (fifo)));

    EXPECT_EQ (stateDocument (p.getManager(), false)->toString(), before);
    EXPECT_EQ (presets.getLoadedPreset(), "F" + KVGlobal::initPresetName);
    KVTest::flushMessages();
    int refusals = 0;
    for (const auto& m : p.getManager().getPopupController().getOpenMessages())
        refusals += m.type == KVPopupType::presetLoadFailed && m.text == "Pipe" ? 1 : 0;
    EXPECT_EQ (refusals, 2);
    EXPECT_TRUE (standsThere (fifo)) << "a preset is never moved";
}
