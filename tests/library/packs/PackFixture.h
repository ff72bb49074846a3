/*
 * Builds a complete plug-in model on fresh storage for each test and gives the tests ways to set
 * up its input and look at its output. Presets are written as files and packs are put straight
 * into the library's list, so neither passes through the library's own editing calls. Jobs run in
 * the background, so a test acts, settles, and then looks at popups, recorded announcements or
 * files. Archives take a separate path: a Python process reads them and answers in JSON, which
 * keeps the check independent of the code that wrote them.
 */
#pragma once

// A plug-in model in the test runner's folders, with helpers to make presets, packs, pictures and
// to read archives back with Python's zip reader.
#include "core/KVProcessor.h"
#include "library/KVPresetManager.h"
#include "shared/KVStateXml.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/SettleModel.h"
#include "tests/support/LibraryTestAccess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// Skipping returns from the enclosing function, so this belongs directly in the test body, ahead
// of the fixture that creates the model.
#define NEEDS_STORAGE()                                                                                                \
    if (!FreshStorage::available())                                                                                    \
    GTEST_SKIP() << "needs the test runner's HOME"

// Records the announcements as text in the order they arrive, so that a test can compare the whole
// sequence at once. A pending image has index -1 and reads "image -1".
struct PackAnnouncements : KVPresetManager::Listener
{
    void loadedPresetChanged (juce::String id) override { events.add ("loaded " + id); }
    void previewedPresetChanged (juce::String id) override { events.add ("previewed " + id); }
    void preloadedPresetUpdated (juce::String id) override { events.add ("preloaded " + id); }
    void presetsFolderChanged() override { events.add ("folder"); }
    void favoritePresetsUpdated() override { events.add ("favourites"); }
    void packImageUpdated (KVPackIndex pack) override { events.add ("image " + juce::String (pack)); }
    juce::StringArray events;
};

// Member order matters: the storage is set up before the processor and outlives it, and the two
// references point into the processor. The listener is destroyed before the processor, so it has
// to be unregistered first.
struct PackFixture
{
    FreshStorage storage;
    std::unique_ptr<KVProcessor> processor = std::make_unique<KVProcessor>();
    KVManager& model = processor->getManager();
    KVPresetManager& presets = model.getPresetManager();
    PackAnnouncements heard;

    PackFixture()
    {
        // Start-up work is finished and its popups are answered before the listener is added, so a
        // test starts with no open messages and no recorded announcements.
        settle();
        while (!model.getPopupController().getOpenMessages().empty())
            model.getPopupController().answerTopMessage (0);
        presets.addListener (&heard);
    }

    ~PackFixture()
    {
        presets.removeListener (&heard);
        settle();
    }

    /** Lets every background job finish and its results reach the message thread. */
    void settle() { KVTest::settle (model); }

    // An empty text matches every message of the type. Messages count as long as they are open, so
    // the number grows over a test until they are answered.
    int popups (KVPopupType type, const juce::String& text = {}) const
    {
        int n = 0;
        for (const auto& m : model.getPopupController().getOpenMessages())
            if (m.type == type && (text.isEmpty() || m.text == text))
                ++n;
        return n;
    }

    juce::File writePreset (const juce::String& id, const juce::String& extra = {})
    {
        // The extra text is pasted in as raw attributes and must be well-formed, since the parse
        // result is used unchecked. Passing s1="x" adds that attribute after v and pv.
        auto root = juce::parseXML ("<" + KVGlobal::presetXmlTag + " v=\"2\" pv=\"1.2.0\" " + extra + "/>");
        const auto file = presets.getPresetFile (id);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (KVStateXml::writeDocument (*root, file));
        return file;
    }

    KVPresetManager::Pack& addPack (const juce::String& name, const KVPresetManager::IdSet& ids,
                                    const juce::String& sfolder = {})
    {
        auto pack = std::make_unique<KVPresetManager::Pack>();
        pack->name = name;
        pack->sfolder = sfolder;
        pack->ids = ids;
        // Nothing is saved or announced by this. The list holds pointers, so the returned
        // reference stays valid when more packs are added, until this pack is removed.
        KVPresetManagerTestAccess::packs (presets).push_back (std::move (pack));
        return *KVPresetManagerTestAccess::packs (presets).back();
    }

    /** The library file as the last write left it. */
    juce::String libraryText()
    {
        settle();
        return KVPresetManagerTestAccess::libraryFile (presets).loadFileAsString();
    }
};

/** Writes an opaque picture of the given size in the format the file's extension names. */
inline void writePicture (const juce::File& file, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    auto* format = juce::ImageFileFormat::findImageFormatForFileExtension (file);
    ASSERT_NE (format, nullptr);
    // JUCE's file stream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (format->writeImageToStream (image, out));
}

/** Width and height from a PNG file's header, read byte by byte; {0, 0} when it is no PNG. */
inline std::pair<int, int> pngSize (const juce::File& file)
{
    juce::MemoryBlock data;
    // 24 bytes reach to the end of the height: 8 of signature, 4 of chunk length, 4 of chunk type,
    // then 4 each for width and height.
    if (!file.loadFileAsData (data) || data.getSize() < 24)
        return {};
    const auto* b = static_cast<const uint8_t*> (data.getData());
    const uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (std::memcmp (b, signature, 8) != 0 || std::memcmp (b + 12, "IHDR", 4) != 0)
        return {};
    // PNG numbers are big-endian: the bytes 0, 0, 0, 200 at offset 16 give a width of 200.
    const auto be = [b] (int at) { return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
    return { be (16), be (20) };
}

/** An archive as Python's zip reader sees it. */
struct ArchiveContents
{
    struct Entry
    {
        juce::String name;
        int method = -1;
        juce::MemoryBlock data;
    };

    std::vector<Entry> entries;
    juce::var header;
    juce::String bad, error;

    static ArchiveContents read (const juce::File& archive)
    {
        ArchiveContents result;
        juce::ChildProcess python;
        if (!python.start (juce::StringArray{ "python3", TAVORIN_ARCHIVE_READER, archive.getFullPathName() }))
        {
            result.error = "python3 did not start";
            return result;
        }
        // Waits for Python to end and collects its error output too, so a failing script's message
        // ends up in the error text below.
        const auto output = python.readAllProcessOutput();
        const auto json = juce::JSON::parse (output);
        if (!json.isObject())
        {
            result.error = output;
            return result;
        }
        result.bad = json["bad"].toString();
        for (const auto& e : *json["entries"].getArray())
        {
            Entry entry;
            entry.name = e["name"].toString();
            entry.method = (int)e["method"];
            {
                // The stream trims the block to its real size when it is destroyed, so it must be
                // gone before the entry is moved into the list.
                juce::MemoryOutputStream decoded (entry.data, false);
                juce::Base64::convertFromBase64 (decoded, e["data"].toString());
            }
            result.entries.push_back (std::move (entry));
        }
        result.header = json["header"];
        return result;
    }

    juce::StringArray names() const
    {
        juce::StringArray n;
        for (const auto& e : entries)
            n.add (e.name);
        return n;
    }

    // The pointer leads into this object's list, so the archive must outlive it; an unknown name
    // gives null.
    const Entry* find (const juce::String& name) const
    {
        for (const auto& e : entries)
            if (e.name == name)
                return &e;
        return nullptr;
    }

    /** An element's attributes as "name=value", in document order. */
    static juce::StringArray attributes (const juce::var& element)
    {
        juce::StringArray a;
        if (auto* list = element["attributes"].getArray())
            for (const auto& pair : *list)
                a.add (pair[0].toString() + "=" + pair[1].toString());
        return a;
    }
};

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}
