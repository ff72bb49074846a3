#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVStepper.h"
#include "gui/common/KVTextButton.h"
#include "gui/common/vek/Animator.h"
#include "gui/sequencer/KVOverlayPage.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

/**
    The export page over the track grid: seven audio rows (the loop, tracks 1-6) on the left and
    seven MIDI rows (the sequence, tracks 1-6) on the right. A row is pressed and its file dragged
    out to the host; below the full-loop rows two buttons save into a chosen file, and a stepper
    sets the root note the MIDI export counts from.

    The page is a button: a press in its top right corner, released over it, is its click, which
    the editor answers by closing it. Message thread only.
*/
class KVExportPanel : public KVOverlayPage, private KVStateListener
{
public:
    class ExportButton;
    class AudioExportButton;
    class MidiExportButton;

    /** Hands a list of one full path to the system's drag and drop; `source` is the row the drag
        leaves from, or null. True when a drag started. */
    using FileDrag = std::function<bool (const juce::StringArray& files, juce::Component* source)>;

    /** Message thread. */
    explicit KVExportPanel (KVEditorModel& model);
    /** Message thread. A render that runs goes on; its completion finds no row and touches nothing. */
    ~KVExportPanel() override;

    /** Any thread. A root note as the stepper shows it: sharps, middle C (60) as C3. */
    static juce::String noteName (int note);
    /** Any thread. A typed root note: a number ("60"), or a note name with an optional octave
        ("c3", "Db3", "F#-2"; no octave is octave 1). A name that is no note, or no name at all,
        gives nothing. The result may lie outside 0-127; the stepper clamps it. */
    static std::optional<int> rootNoteFromText (const juce::String& text);

    /** Message thread. The rows: index 0 the loop or sequence, 1-6 the tracks. */
    AudioExportButton& getAudioRow (int index) { return *audioRows[(size_t)juce::jlimit (0, 6, index)]; }
    MidiExportButton& getMidiRow (int index) { return *midiRows[(size_t)juce::jlimit (0, 6, index)]; }
    KVTextButton& getSaveAudioButton() { return *saveAudio; }
    KVTextButton& getSaveMidiButton() { return *saveMidi; }
    KVStepper& getRootNoteStepper() { return *rootNote; }

    /** Any thread. The default name of an export made at `when`, before any " (2)". */
    static juce::String fileName (KVEditorModel::ExportKind kind, juce::Time when);

    /** Message thread. Every audio row back to its normal look, the progress task removed: a
        render was cancelled or failed. */
    void resetAudioRows();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void resized() override;
    void visibilityChanged() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    // Shared by the rows.
    KVEditorModel& model;
    juce::SharedResourcePointer<vek::Animator> animator;
    std::unique_ptr<juce::FileChooser> fileChooser; ///< the one save dialog, replaced by the next
    juce::File lastSaveFolder;
    /** Starts the system's drag of an exported file; tests put a recorder here. */
    FileDrag performFileDrag;

private:
    void stateReplaced() override;

    std::array<std::unique_ptr<AudioExportButton>, 7> audioRows;
    std::array<std::unique_ptr<MidiExportButton>, 7> midiRows;
    std::unique_ptr<KVTextButton> saveAudio, saveMidi;
    std::unique_ptr<KVStepper> rootNote;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVExportPanel)
};

/** One export row: a bar that fills with the render's progress, the track's number, a badge with
    an arrow and the kind's icon. Message thread only. */
class KVExportPanel::ExportButton : public juce::Button
{
public:
    /** Message thread. `index` 0 the loop or sequence, 1-6 a track. */
    ExportButton (uint8_t index, KVExportPanel& owner);

    /** Message thread. Opens the save dialog of the row. */
    virtual void save() = 0;

    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    /** The bar's rectangle in the row. */
    juce::Rectangle<float> getBarBounds() const noexcept { return bar; }

    float progress = 0.0f; ///< the filled part of the bar, 0-1
    const uint8_t index;

    /** What the row exports: row 0 every track, row n track n. */
    KVExportTarget target() const noexcept { return kvCode<KVExportTarget> (index); }

protected:
    /** Whether this row or one of its parents is disabled. */
    bool isDisabled() const;
    /** The exported file's default name for `kind` in `folder`, made now. */
    juce::File defaultFile (const juce::File& folder, KVEditorModel::ExportKind kind) const;
    /** Raises "fileExportFailed". */
    void reportFailure() const;

    KVExportPanel& owner;
    KVEditorModel& model;
    std::unique_ptr<juce::Drawable> typeIcon, arrowIcon;

private:
    juce::Rectangle<float> bar;
};

/** A MIDI row: leaving the pressed row writes the file into the temporary folder and drags it
    out, once per press. */
class KVExportPanel::MidiExportButton : public ExportButton
{
public:
    MidiExportButton (uint8_t index, KVExportPanel& owner);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void save() override;

    /** Message thread. Writes the file and starts its drag; false (and a message) when the file
        could not be written. */
    bool dragOut();

private:
    bool draggedThisPress = false;
};

/** An audio row: pressed and held, it renders into "Exported Loops" while its bar fills; when the
    file is complete it is dragged out; a release before that cancels the render. */
class KVExportPanel::AudioExportButton : public ExportButton, private KVAudioFileListener
{
public:
    AudioExportButton (uint8_t index, KVExportPanel& owner);
    ~AudioExportButton() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void save() override;

    /** Message thread. Follows the tracks' samples: enabled while a covered track holds one. */
    void fileUpdated() override;

    /** Message thread. The file of the last render this row started. */
    const juce::File& getRenderFile() const noexcept { return renderFile; }

private:
    /** Starts the render into `file`; on success the row shows down and polls the progress. */
    bool startRender (const juce::File& file, std::function<void (AudioExportButton&)> completion);
    void startProgressTask();

    juce::File renderFile;
};
