// Pack archives, read back by Python's zip reader: entry order, stored entries, names, the header,
// each sample once; failed writes, removal of the pack and of the whole model while exporting.
#include "library/ExportPackJob.h"
#include "tests/library/packs/PackFixture.h"
#include "tests/library/presets/ReadOnlyFolder.h"
#include "tests/support/LibraryTestAccess.h"

#include <csignal>
#include <sys/resource.h>

namespace
{
// Fills the file from a seeded generator, so the same size and seed give the same bytes in every
// run, and different seeds tell one sample from another when archive entries are compared. The
// file is handed back so that the fixture can use the call as a member initialiser.
juce::File writeBytes (const juce::File& file, int size, int seed)
{
    juce::MemoryBlock data ((size_t)size);
    juce::Random random (seed);
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char)random.nextInt (256);
    EXPECT_TRUE (file.getParentDirectory().createDirectory());
    EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    return file;
}

// The path goes between the quotes without escaping, so it must hold no character that XML
// reserves, such as a quote, an ampersand or a less-than sign.
juce::String sampleAttribute (const juce::File& f)
{
    return "\"" + f.getFullPathName() + "\"";
}

// Two presets refer four times to two sample files: Ua names the loop twice, Ub names the loop and
// the kick. A full export therefore has six entries: the picture, two presets, two samples and the
// header. The folder is declared before the files, because their initialisers write into it.
struct ExportFixture : PackFixture
{
    KVTest::TempFolder temp;
    juce::File loop = writeBytes (temp / "samples/loop.wav", 3000, 1);
    juce::File kick = writeBytes (temp / "samples/kick.wav", 2000, 2);
    juce::File cover;

    ExportFixture()
    {
        cover = KVPresetManagerTestAccess::imageCacheFolder (presets).getChildFile ("cover.png");
        writePicture (cover, 30, 20);
        writePreset ("Ua", "s0=" + sampleAttribute (loop) + " s2=" + sampleAttribute (loop));
        writePreset ("Ub", "s1=" + sampleAttribute (loop) + " s4=" + sampleAttribute (kick));
        // The ids are given backwards on purpose: the tests expect Ua as p0, so the order has to
        // come from the set and not from this list.
        auto& pack = addPack ("Cover Pack", { "Ub", "Ua" });
        pack.author = "me";
        // The line break has to come back from the header unchanged. XML parsers turn a raw line
        // break inside an attribute into a space, so it survives only when written as a character
        // reference.
        pack.description = "two\nlines";
        // The image is named without its extension, while the file in the cache folder is
        // cover.png.
        pack.imageName = "cover";
    }

    /** Exports pack `index` and waits for its end; the completion's answer, or -1 without one. */
    int exportAndWait (short index, const juce::File& target)
    {
        int result = -1;
        // The completion writes to a local variable by reference, so this function must not return
        // while the job could still call it. The settling below also covers a wait that ended
        // without an answer.
        presets.exportPack (index, target, [&result] (bool written) { result = written ? 1 : 0; });
        KVTest::runMessageLoopUntil ([&] { return result >= 0; });
        settle();
        return result;
    }
};

// Puts each child on one line as tag, attributes and text, with a space between them even where a
// part is empty. A P element without text thus ends in a space, and an S element without
// attributes has two spaces before its file name. The child must have a list of children, as the
// pointer to it is not checked.
juce::StringArray childAttributes (const juce::var& header, int child)
{
    juce::StringArray lines;
    for (const auto& e : *header["children"][child]["children"].getArray())
        lines.add (e["tag"].toString() + " " + ArchiveContents::attributes (e).joinIntoString (" ") + " "
                   + e["text"].toString());
    return lines;
}
} // namespace

TEST (PackExport, TheArchiveHoldsImagePresetsSamplesAndHeaderInOrder)
{
    NEEDS_STORAGE();
    ExportFixture f;
    // The test does not make the "out" folder itself, so the export has to cope with a target
    // whose parent is missing.
    const auto target = f.temp / "out/Cover Pack.tvpack";
    ASSERT_EQ (f.exportAndWait (0, target), 1);

    const auto archive = ArchiveContents::read (target);
    ASSERT_TRUE (archive.error.isEmpty()) << archive.error;
    EXPECT_TRUE (archive.bad.isEmpty());
    EXPECT_EQ (archive.names(), juce::StringArray ({ "cover.png", "_presets/p0.kvq", "_presets/p1.kvq", "_samples/s0",
                                                     "_samples/s1", "pack.kvx" }));
    // Method 0 is the zip format's number for data kept without compression.
    for (const auto& e : archive.entries)
        EXPECT_EQ (e.method, 0) << e.name << " is stored";

    EXPECT_EQ (archive.find ("cover.png")->data, bytesOf (f.cover));
    EXPECT_EQ (archive.find ("_presets/p0.kvq")->data, bytesOf (f.presets.getPresetFile ("Ua")));
    EXPECT_EQ (archive.find ("_presets/p1.kvq")->data, bytesOf (f.presets.getPresetFile ("Ub")));
    EXPECT_EQ (archive.find ("_samples/s0")->data, bytesOf (f.loop));
    EXPECT_EQ (archive.find ("_samples/s1")->data, bytesOf (f.kick));

    const auto& header = archive.header;
    EXPECT_EQ (header["tag"].toString(), "Zentrova.Tavorin_Pack");
    EXPECT_EQ (ArchiveContents::attributes (header),
               juce::StringArray (
                   { "v=1", "pv=1.2.0", "name=Cover Pack", "author=me", "description=two\nlines", "image=cover" }));
    EXPECT_EQ (header["children"][0]["tag"].toString(), "Presets");
    // Sample paths are replaced by numbers given at first use, and the ids lose their leading U.
    // Ua comes first and names the loop twice, so s0 and s2 are both 0; in Ub the loop is 0 again
    // and the kick, being new, becomes 1.
    EXPECT_EQ (childAttributes (header, 0), juce::StringArray ({ "P name=a s0=0 s2=0 ", "P name=b s1=0 s4=1 " }));
    EXPECT_EQ (header["children"][1]["tag"].toString(), "Samples");
    EXPECT_EQ (childAttributes (header, 1), juce::StringArray ({ "S  loop.wav", "S  kick.wav" }));

    // The header also stays in the temporary folder, as the archive holds it.
    const auto headerFile = KVPresetManager::ExportPackJob::headerFileFor ("Cover Pack");
    EXPECT_EQ (headerFile.getFileName(), "_zvrq_Cover Pack_pack");
    EXPECT_EQ (bytesOf (headerFile), archive.find ("pack.kvx")->data);
}

TEST (PackExport, SamplesAreComparedByExactPathAndMissingPiecesAreLeftOut)
{
    NEEDS_STORAGE();
    ExportFixture f;
    // The name differs from loop.wav in case alone, which needs a file system that tells the two
    // apart; otherwise this write would replace the loop.
    const auto upper = writeBytes (f.temp / "samples/LOOP.wav", 100, 3);
    // Two of the four references lead to no sample: s2 names a file that does not exist, and s3
    // names a folder. Both attributes must be absent from the header, while s0 and s1 stay.
    f.writePreset ("Uc", "s0=" + sampleAttribute (upper) + " s1=" + sampleAttribute (f.loop)
                             + " s2=\"/no/such/file.wav\" s3=" + sampleAttribute (f.temp.get()));
    f.writePreset ("Ud");
    // This one is well-formed XML with a foreign root element, so it is left out for its content,
    // whereas Ud is left out because its file is gone.
    ASSERT_TRUE (f.presets.getPresetFile ("Uforeign").replaceWithText ("<Other/>"));
    ASSERT_TRUE (f.presets.getPresetFile ("Ud").deleteFile());
    KVPresetManagerTestAccess::packs (f.presets)[0]->ids = { "Uc", "Ud", "Uforeign", "Ua" };
    ASSERT_TRUE (f.cover.deleteFile()); // the image name stays, its file is gone

    const auto target = f.temp / "two.tvpack";
    ASSERT_EQ (f.exportAndWait (0, target), 1);
    const auto archive = ArchiveContents::read (target);
    ASSERT_TRUE (archive.error.isEmpty()) << archive.error;
    EXPECT_EQ (archive.names(),
               juce::StringArray ({ "_presets/p0.kvq", "_presets/p1.kvq", "_samples/s0", "_samples/s1", "pack.kvx" }));
    // The pack still has an image name, but the header must not promise a picture that the archive
    // does not hold.
    EXPECT_FALSE (ArchiveContents::attributes (archive.header).joinIntoString (" ").contains ("image="));
    // Set order puts a before c; c's LOOP.wav is a file of its own beside loop.wav.
    EXPECT_EQ (childAttributes (archive.header, 0).joinIntoString ("|"), "P name=a s0=0 s2=0 |P name=c s0=1 s1=0 ");
    // Ua is read first and gives the loop number 0, so LOOP.wav becomes 1 although Uc names it
    // first. That is why Uc reads s0=1 s1=0.
    EXPECT_EQ (childAttributes (archive.header, 1).joinIntoString ("|"), "S  loop.wav|S  LOOP.wav");
    EXPECT_EQ (archive.find ("_samples/s0")->data, bytesOf (f.loop));
    EXPECT_EQ (archive.find ("_samples/s1")->data, bytesOf (upper));
}

TEST (PackExport, APackWithoutPresetsStillHasItsHeader)
{
    NEEDS_STORAGE();
    ExportFixture f;
    KVPresetManagerTestAccess::packs (f.presets)[0]->ids.clear();
    const auto target = f.temp / "empty.tvpack";
    ASSERT_EQ (f.exportAndWait (0, target), 1);
    const auto archive = ArchiveContents::read (target);
    // Without presets nothing refers to a sample either, so the picture and the header are what
    // remains.
    EXPECT_EQ (archive.names(), juce::StringArray ({ "cover.png", "pack.kvx" }));
    EXPECT_EQ (archive.header["children"][0]["children"].size(), 0);
    EXPECT_EQ (archive.header["children"][1]["children"].size(), 0);
}

TEST (PackExport, AnExistingArchiveIsReplacedAndAnUnwritableFolderStartsNoJob)
{
    NEEDS_STORAGE();
    ExportFixture f;
    const auto target = f.temp / "out/pack.tvpack";
    ASSERT_TRUE (target.create());
    ASSERT_TRUE (target.replaceWithText ("old archive"));
    ASSERT_EQ (f.exportAndWait (0, target), 1);
    EXPECT_EQ (ArchiveContents::read (target).entries.size(), 6u);

    // The lock comes after the first export, which needs to write here. Where it has no effect the
    // rest is skipped, with the replacement already checked.
    ReadOnlyFolder locked (target.getParentDirectory());
    if (!locked.active)
        GTEST_SKIP() << "cannot make a folder read-only here";
    const auto size = target.getSize();
    bool called = false;
    f.presets.exportPack (0, target, [&] (bool) { called = true; });
    // Popups and jobs are counted before settling, because the refusal has to happen inside the
    // call itself; settling first would hide a job that had been started and had ended.
    EXPECT_EQ (f.popups (KVPopupType::packExportFailed), 1);
    EXPECT_EQ (f.model.getPool().getNumJobs(), 0);
    // Gives a wrongly queued completion the chance to run before the flag is checked.
    f.settle();
    EXPECT_FALSE (called);
    EXPECT_EQ (target.getSize(), size);

    // An existing folder as the target is refused as well, here with an empty completion. The
    // first popup is still open, so the count goes to 2.
    const auto folderTarget = f.temp.get();
    f.presets.exportPack (0, folderTarget, {});
    EXPECT_EQ (f.popups (KVPopupType::packExportFailed), 2);
}

TEST (PackExport, AFailedWriteIsReportedAndLeavesNoPartialArchive)
{
    NEEDS_STORAGE();
    ExportFixture f;
    // Entries are stored uncompressed, so this one sample of 600000 bytes takes the archive well
    // past the limit of 200000 set below. It must be written before the limit applies.
    writeBytes (f.loop, 600000, 4);
    const auto target = f.temp / "out/full.tvpack";
    ASSERT_TRUE (target.create());
    ASSERT_TRUE (target.replaceWithText ("the archive from before"));

    // The disk fills up: no file of this process may grow beyond 200 kB while the job writes.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Lowering the soft limit alone lets the process raise it again without special rights.
    limited.rlim_cur = 200000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    const auto result = f.exportAndWait (0, target);
    // The limit is lifted before any check runs, and no assertion stands between setting and
    // lifting it, so a failing check cannot leave it in force for later tests.
    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (result, 0) << "never reported as written";
    EXPECT_EQ (f.popups (KVPopupType::packExportFailed), 1);
    EXPECT_EQ (target.loadFileAsString(), "the archive from before");
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1)
        << "the partial archive is deleted";
}

TEST (PackExport, RemovingThePackOrTheModelWhileExportingIsSafe)
{
    NEEDS_STORAGE();
    ExportFixture f;
    // 30 MB keep the job busy for a while, so that the pack is likely to be removed in the middle
    // of the export.
    writeBytes (f.kick, 30 * 1024 * 1024, 5);
    const auto target = f.temp / "big.tvpack";

    // The export works on its own copy: the pack may go at once.
    int result = -1;
    f.presets.exportPack (0, target, [&] (bool written) { result = written ? 1 : 0; });
    f.presets.removePack (0, false, false);
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return result >= 0; }, 30000));
    EXPECT_EQ (result, 1);
    const auto archive = ArchiveContents::read (target);
    EXPECT_EQ (archive.names().size(), 6);
    EXPECT_EQ (archive.find ("_samples/s1")->data.getSize(), 30u * 1024 * 1024);

    // The whole model goes while an export runs: the job stops, nothing is reported, no archive.
    const auto second = f.temp / "second.tvpack";
    auto other = std::make_unique<KVProcessor>();
    auto& library = other->getManager().getPresetManager();
    auto pack = std::make_unique<KVPresetManager::Pack>();
    pack->name = "Big";
    pack->ids = { "Ua", "Ub" };
    KVPresetManagerTestAccess::packs (library).push_back (std::move (pack));
    bool called = false;
    library.exportPack (0, second, [&] (bool) { called = true; });
    // The reference to the library dangles from here on and must not be used again. The flag lives
    // on the stack and outlasts the delivery below.
    other.reset();
    KVTest::deliverQueued(); // whatever the job had sent on its way
    EXPECT_FALSE (called);
    if (second.exists()) // the job may have finished before the model went
        EXPECT_EQ (ArchiveContents::read (second).entries.size(), 6u);
}

TEST (PackExport, TheHeaderFileIsAlwaysADirectChildOfTheTemporaryFolder)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Slashes and backslashes in the pack name become underscores, so "../../etc/x" turns into
    // ".._.._etc_x" between the fixed prefix and suffix. A name of two dots alone is dropped
    // entirely and gives the same file as an empty name.
    const std::pair<const char*, const char*> cases[] = { { "Cover Pack", "_zvrq_Cover Pack_pack" },
                                                          { "../../etc/x", "_zvrq_.._.._etc_x_pack" },
                                                          { "a\\b", "_zvrq_a_b_pack" },
                                                          { "..", "_zvrq__pack" },
                                                          { "", "_zvrq__pack" } };
    for (const auto& [name, file] : cases)
    {
        const auto header = KVPresetManager::ExportPackJob::headerFileFor (name);
        // A separator left in the name would show up here as a different parent folder.
        EXPECT_EQ (header.getParentDirectory(), temp) << name;
        EXPECT_EQ (header.getFileName(), file) << name;
    }
}
