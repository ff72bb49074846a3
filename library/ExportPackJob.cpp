/*
 * Builds a pack archive in a thread pool job and hands back one result. The constructor copies
 * what the job needs from the pack, collect turns it into zip entries and an XML header,
 * writeArchive streams the entries to disk, and finish passes the outcome on. The header and the
 * entries are tied together by numbers: a preset's or sample's position in the header is the
 * number in its entry's name. A request to stop is noticed between presets, while an entry is
 * being read and before the finished archive is moved into place.
 */
#include "library/ExportPackJob.h"

#include "library/KVLibraryModel.h"
#include "library/KVPresetNames.h"
#include "library/KVSampleManager.h"
#include "shared/KVGlobal.h"
#include "shared/KVStateXml.h"

namespace
{
/** Reads its source until the job is told to stop; then it ends early, which the zip writer
    reports as a short entry. */
class StopOnExit : public juce::InputStream
{
public:
    // Owns the wrapped stream but only refers to the job, so the job has to outlive the stream.
    StopOnExit (std::unique_ptr<juce::InputStream> s, juce::ThreadPoolJob& j) : source (std::move (s)), job (j) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return job.shouldExit() || source->isExhausted(); }
    // Zero bytes is how a stream tells its end, so a reader stops here without needing to know
    // about the job.
    int read (void* data, int bytes) override { return job.shouldExit() ? 0 : source->read (data, bytes); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::ThreadPoolJob& job;
};
} // namespace

// An image name that is not plain gives an empty File, which never exists as a file, so collect
// leaves the image out instead of building a path from that name.
KVPresetManager::ExportPackJob::ExportPackJob (KVPresetManager& owner, const Pack& pack, juce::File archive,
                                               std::function<void (bool)> done)
    : juce::ThreadPoolJob ("export-pack"), library (&owner), sampleManager (owner.sampleManager), name (pack.name),
      author (pack.author), description (pack.description), sfolder (pack.sfolder), imageName (pack.imageName),
      image (pack.image),
      imageFile (KVPresetNames::isPlain (pack.imageName) ? owner.imageCacheFolder.getChildFile (pack.imageName + ".png")
                                                         : juce::File()),
      target (std::move (archive)), onDone (std::move (done))
{
    // Mapping identifiers to files needs no disk access; the files are read by the job.
    for (const auto& id : pack.ids)
        presetFiles.push_back (owner.getPresetFile (id));
}

juce::File KVPresetManager::ExportPackJob::headerFileFor (const juce::String& packName)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("_zvrq_" + KVPresetNames::toFileName (packName, {}) + "_pack");
}

// Each path calls finish exactly once. After writeArchive, a requested stop suppresses the failure
// message, while the callback still gets its result.
juce::ThreadPoolJob::JobStatus KVPresetManager::ExportPackJob::runJob()
{
    vek::ZipWriter zip;

    if (!collect (zip))
    {
        finish (false, true);
        return jobHasFinished;
    }

    const auto written = writeArchive (zip);
    finish (written, !shouldExit());
    return jobHasFinished;
}

bool KVPresetManager::ExportPackJob::collect (vek::ZipWriter& zip)
{
    const auto headerFile = headerFileFor (name);

    // An older header file of the same name is replaced. A directory in its place, a file that
    // cannot be deleted or a failed creation ends the export before any preset is read.
    if (headerFile.isDirectory() || (headerFile.existsAsFile() && !headerFile.deleteFile()) || !headerFile.create())
        return false;

    juce::XmlElement header (KVGlobal::packXmlTag);
    header.setAttribute ("v", 1);
    header.setAttribute ("pv", KVStateXml::programVersion);
    header.setAttribute ("name", name);
    header.setAttribute ("author", author);
    header.setAttribute ("description", description);

    if (imageFile.existsAsFile())
    {
        // Level 0 stores the bytes uncompressed. The entry is called imageName plus ".png", while
        // the header keeps the name without the extension.
        zip.addFile (imageFile, 0, imageFile.getFileName());
        header.setAttribute ("image", imageName);
    }

    auto* presetList = header.createNewChildElement ("Presets");
    std::vector<juce::File> samples;
    int presetCount = 0;

    for (const auto& file : presetFiles)
    {
        if (shouldExit())
            return false;

        // Skipped presets get neither a header element nor a number, so the P elements and the
        // "_presets/p" entries stay in step.
        if (!file.existsAsFile())
            continue;

        const auto root = KVStateXml::readOuterElement (file);

        if (root == nullptr || !root->getTagName().equalsIgnoreCase (KVGlobal::presetXmlTag))
            continue;

        auto* entry = presetList->createNewChildElement ("P");
        entry->setAttribute ("name", file.getFileNameWithoutExtension());

        for (int t = 0; t < 6; ++t)
        {
            const auto key = "s" + juce::String (t);
            const auto sample = sampleManager.getFileFromSampleString (root->getStringAttribute (key), 2).file;

            if (!sample.existsAsFile())
                continue;

            // Paths are compared exactly: two files whose names differ in case are two files.
            const auto path = sample.getFullPathName();
            // The list holds each sample once, in order of first use. If the first preset uses A
            // and B and the second uses B and C, the list is A, B, C; the first preset gets 0 and
            // 1, the second 1 and 2.
            auto found = std::find_if (samples.begin(), samples.end(),
                                       [&] (const juce::File& f) { return f.getFullPathName() == path; });

            // Inserting may move the list's storage, so the iterator is taken from insert; the old
            // one must not be used for the index below.
            if (found == samples.end())
                found = samples.insert (samples.end(), sample);

            entry->setAttribute (key, (int)(found - samples.begin()));
        }

        // The count goes up only here, once the preset is certain to be in the archive.
        zip.addFile (file, 0, "_presets/p" + juce::String (presetCount++) + KVGlobal::presetFileExtension);
    }

    auto* sampleList = header.createNewChildElement ("Samples");

    for (size_t i = 0; i < samples.size(); ++i)
    {
        // The entry's name is only a number, so this text is where the sample's own file name and
        // extension survive.
        sampleList->createNewChildElement ("S")->addTextElement (samples[i].getFileName());
        zip.addFile (samples[i], 0, "_samples/s" + juce::String ((int)i));
    }

    // The header file stays in the temporary folder; the archive takes the document from memory,
    // so another export of the same name rewriting that file cannot change this archive.
    header.writeTo (headerFile, KVStateXml::documentFormat());
    auto text = std::make_shared<juce::MemoryBlock>();
    {
        // The inner scope ends the stream before the block is used: the stream may grow the block
        // in advance and trims it to the written length when destroyed.
        juce::MemoryOutputStream out (*text, false);
        header.writeTo (out, KVStateXml::documentFormat());
    }

    vek::ZipWriter::Entry headerEntry;
    // The input stream does not copy the block; the captured shared pointer keeps the text alive
    // for as long as the entry exists.
    headerEntry.openStream = [text]
    { return std::make_unique<juce::MemoryInputStream> (text->getData(), text->getSize(), false); };
    headerEntry.storedPath = "pack.kvx";
    headerEntry.modificationTime = juce::Time::currentTimeMillis();
    zip.getEntries().push_back (std::move (headerEntry));

    // This runs after the last entry is added, so the header too is read through StopOnExit. The
    // wrappers hold a pointer to this job, which is fine because the zip writer is local to
    // runJob.
    for (auto& entry : zip.getEntries())
    {
        // The old function is moved into the capture before the new one is assigned, so open calls
        // the original and not itself.
        entry.openStream = [open = std::move (entry.openStream), this]() -> std::unique_ptr<juce::InputStream>
        {
            auto stream = open();
            return stream != nullptr ? std::make_unique<StopOnExit> (std::move (stream), *this) : nullptr;
        };
    }

    return true;
}

bool KVPresetManager::ExportPackJob::writeArchive (vek::ZipWriter& zip)
{
    // The temporary sits in the target's folder, which lets the last step be a rename and not a
    // copy across file systems.
    juce::TemporaryFile temporary (target);
    bool written = false;
    {
        // The scope closes the file before it is moved.
        juce::FileOutputStream out (temporary.getFile(), 0x8000);
        written = out.openedOk() && zip.writeToStream (out, nullptr);
        out.flush();
        // Buffered bytes may fail to reach the disk only at the flush, so the status is asked for
        // after it.
        written = written && out.getStatus().wasOk();
    }

    // The temporary file is deleted whenever it is not moved into place.
    return written && !shouldExit() && temporary.overwriteTargetFileWithTemporary();
}

void KVPresetManager::ExportPackJob::finish (bool written, bool report)
{
    // The callback is moved out of the job, so a second call of finish would have nothing left to
    // call.
    deliver (library,
             [written, report, done = std::move (onDone)] (KVPresetManager& owner)
             {
                 if (!written && report)
                     owner.model.libraryPopups().addPopupMessage (KVPopupType::packExportFailed, {}, {}, nullptr);
                 if (done)
                     done (written);
             });
}
