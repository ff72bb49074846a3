#include "gui/sequencer/KVExportPanel.h"
#include "tests/gui/sequencer/KVBottomFixture.h"

#include <gtest/gtest.h>

namespace
{
struct Export : KVTest::BottomFixture
{
    KVExportPanel page{ model };
    juce::StringArray dragged; // every file the rows handed to the system's drag and drop

    Export()
    {
        page.setBounds (0, 0, 1000, 420);
        page.setVisible (true);
        page.performFileDrag = [this] (const juce::StringArray& files, juce::Component*)
        {
            dragged.addArray (files);
            return true;
        };
    }

    void typeRootNote (const juce::String& text)
    {
        auto& stepper = page.getRootNoteStepper();
        KVTest::Mouse::doubleClick (stepper, stepper.getLocalBounds().getCentre().toFloat());
        ASSERT_NE (stepper.getTextEditor(), nullptr);
        stepper.getTextEditor()->setText (text);
        stepper.getTextEditor()->onReturnKey();
    }
};

// Reads a Standard MIDI File with its own small parser: format, division, tempo and note-ons.
const char* midiReader = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[:4] == b'MThd'
fmt, ntrk, div = struct.unpack('>HHH', d[8:14])
p = 14
assert d[p:p+4] == b'MTrk'
end = p + 8 + struct.unpack('>I', d[p+4:p+8])[0]
p += 8
def vlq():
    global p
    v = 0
    while True:
        b = d[p]; p += 1
        v = (v << 7) | (b & 0x7f)
        if b < 0x80: return v
tempo = 0; notes = 0; run = 0
while p < end:
    vlq()
    s = d[p]
    if s == 0xff:
        t = d[p+1]; p += 2; n = vlq()
        if t == 0x51: tempo = int.from_bytes(d[p:p+3], 'big')
        p += n
    elif s in (0xf0, 0xf7):
        p += 1; p += vlq()
    else:
        if s >= 0x80: run = s; p += 1
        size = 1 if (run & 0xf0) in (0xc0, 0xd0) else 2
        if (run & 0xf0) == 0x90 and d[p+1] > 0: notes += 1
        p += size
print(fmt, ntrk, div, tempo > 0, notes > 0)
)";
} // namespace

// Note names typed into the root-note stepper; a name that is no note, or nothing, keeps the note.
TEST (KVExportPanel, RootNoteStepperReadsNoteNames)
{
    struct Typed
    {
        const char* text;
        int note;
    };
    Export e;
    for (auto c : { Typed{ "c3", 60 }, Typed{ "Db3", 61 }, Typed{ "F#-2", 6 }, Typed{ "B8", 127 }, Typed{ "60", 60 },
                    Typed{ "A", 45 }, Typed{ "C-1", 12 } })
    {
        e.typeRootNote (c.text);
        EXPECT_EQ (e.model.getExportRootNote(), c.note) << c.text;
    }

    e.typeRootNote ("D3");
    for (auto kept : { "E#3", "", "H2", "C-" })
    {
        e.typeRootNote (kept);
        EXPECT_EQ (e.model.getExportRootNote(), 62) << "'" << kept << "'";
    }

    EXPECT_EQ (KVExportPanel::noteName (60), "C3");
    EXPECT_EQ (KVExportPanel::noteName (61), "C#3");
    EXPECT_EQ (KVExportPanel::noteName (0), "C-2");
    EXPECT_EQ (KVExportPanel::noteName (127), "G8");
}

// The page's rows and stepper at 1000 x 420; without a sample the audio rows are disabled.
TEST (KVExportPanel, LaysOutRowsAndDisablesAudioWithoutSamples)
{
    Export e;
    for (int k = 1; k <= 6; ++k)
    {
        EXPECT_EQ (e.page.getAudioRow (k).getBounds(), juce::Rectangle<int> (160, 21 + 44 * (k - 1), 230, 44));
        EXPECT_EQ (e.page.getMidiRow (k).getBounds(), juce::Rectangle<int> (610, 21 + 44 * (k - 1), 230, 44));
        EXPECT_FALSE (e.page.getAudioRow (k).isEnabled());
        EXPECT_TRUE (e.page.getMidiRow (k).isEnabled());
    }
    EXPECT_EQ (e.page.getAudioRow (0).getY(), 21 + 6 * 44 + 25);
    EXPECT_EQ (e.page.getRootNoteStepper().getX(), 840);
    EXPECT_EQ (e.page.getRootNoteStepper().getWidth(), 95);
    EXPECT_FALSE (e.page.getSaveAudioButton().isEnabled());
    EXPECT_TRUE (e.page.getSaveMidiButton().isEnabled());

    // A disabled row ignores its press.
    KVTest::Mouse::press (e.page.getAudioRow (3), { 100.0f, 20.0f });
    EXPECT_FALSE (e.model.isExporting());
    KVTest::snapshotAndSave (e.page, "export-page-empty");
}

// Leaving a pressed MIDI row writes the file and starts one drag; further moves start nothing.
// What the host receives is a type-0 file at 960 ticks per quarter with a tempo and notes.
TEST (KVExportPanel, MidiRowDragsItsFileOutOncePerPress)
{
    Export e;
    e.model.setTrackActiveOnStep (0, 0, true);
    auto& row = e.page.getMidiRow (0);
    KVTest::Mouse::press (row, { 100.0f, 20.0f });
    KVTest::Mouse::drag (row, { 100.0f, 20.0f }, { 120.0f, 30.0f });
    EXPECT_TRUE (e.dragged.isEmpty()) << "moving within the row does nothing";
    for (auto x : { 300.0f, 320.0f, 400.0f })
        KVTest::Mouse::drag (row, { 100.0f, 20.0f }, { x, 20.0f });
    KVTest::Mouse::release (row, { 400.0f, 20.0f });
    ASSERT_EQ (e.dragged.size(), 1);

    const juce::File file (e.dragged[0]);
    EXPECT_TRUE (file.getFileName().startsWith ("Tavorin Sequence ("));
    EXPECT_EQ (KVTest::BottomFixture::python (midiReader, { file.getFullPathName() }), "0 1 960 True True");
    EXPECT_EQ (row.progress, 0.0f);
    file.deleteFile();
}

// A release before the render is complete removes the partly written file and resets the rows;
// a held press ends with the complete WAV dragged out, 24-bit stereo at the host's rate.
TEST (KVExportPanel, AudioRowRendersWhileHeldAndDragsTheCompleteFile)
{
    Export e;
    ASSERT_TRUE (e.loadTrack (2));
    e.model.setTempo (30.0); // a long loop: the render takes long enough to let go before its end
    auto& row = e.page.getAudioRow (3);
    ASSERT_TRUE (row.isEnabled());
    EXPECT_TRUE (e.page.getAudioRow (0).isEnabled());
    EXPECT_TRUE (e.page.getSaveAudioButton().isEnabled());

    const auto folder = e.model.getExportedLoopsFolder();
    KVTest::Mouse::press (row, { 100.0f, 20.0f });
    ASSERT_TRUE (e.model.isExporting());
    EXPECT_TRUE (row.isDown());
    const auto cancelled = row.getRenderFile();
    KVTest::Mouse::release (row, { 100.0f, 20.0f });
    EXPECT_FALSE (e.model.isExporting());
    EXPECT_FALSE (row.isDown());
    EXPECT_EQ (row.progress, 0.0f);
    EXPECT_EQ (cancelled.getParentDirectory(), folder);
    EXPECT_FALSE (cancelled.exists()) << "the partial file is gone";
    EXPECT_TRUE (
        folder.findChildFiles (juce::File::findFiles, false, "." + cancelled.getFileNameWithoutExtension() + "*")
            .isEmpty())
        << "no partly written file is left beside it";

    KVTest::Mouse::press (row, { 100.0f, 20.0f });
    KVTest::runMessageLoopUntil ([&] { return e.model.getExportProgress() > 0.3f; }, 30000);
    e.page.animator->tick();
    KVTest::snapshotAndSave (e.page, "export-page-rendering");
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !e.dragged.isEmpty(); }, 30000));
    KVTest::Mouse::release (row, { 100.0f, 20.0f });
    EXPECT_FALSE (row.isDown());

    const juce::File wav (e.dragged[0]);
    EXPECT_EQ (wav.getParentDirectory(), folder) << "the loop stays in Exported Loops";
    EXPECT_EQ (KVTest::BottomFixture::python (
                   "import sys, wave\nw = wave.open(sys.argv[1])\nprint(w.getnchannels(), w.getsampwidth(), "
                   "w.getframerate(), w.getnframes() > 0)",
                   { wav.getFullPathName() }),
               "2 3 44100 True");

    // A second export within the same second gets a name of its own.
    e.dragged.clear();
    KVTest::Mouse::press (row, { 100.0f, 20.0f });
    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !e.dragged.isEmpty(); }, 30000));
    KVTest::Mouse::release (row, { 100.0f, 20.0f });
    EXPECT_NE (e.dragged[0], wav.getFullPathName());
    EXPECT_TRUE (wav.existsAsFile());
}

// Closing the editor (the page goes) during a render touches nothing freed: the render finishes
// its file, which is complete.
TEST (KVExportPanel, APageClosedDuringARenderLeavesACompleteFile)
{
    KVTest::BottomFixture f;
    ASSERT_TRUE (f.loadTrack (0));
    f.model.setTempo (30.0);
    auto page = std::make_unique<KVExportPanel> (f.model);
    page->setBounds (0, 0, 1000, 420);
    page->performFileDrag = [] (const juce::StringArray&, juce::Component*) { return true; };
    KVTest::Mouse::press (page->getAudioRow (1), { 100.0f, 20.0f });
    ASSERT_TRUE (f.model.isExporting());
    const auto file = page->getAudioRow (1).getRenderFile();
    page.reset();

    ASSERT_TRUE (KVTest::runMessageLoopUntil ([&] { return !f.model.isExporting(); }, 30000));
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (KVTest::BottomFixture::python ("import sys, wave\nprint(wave.open(sys.argv[1]).getnchannels())",
                                              { file.getFullPathName() }),
               "2");
}
