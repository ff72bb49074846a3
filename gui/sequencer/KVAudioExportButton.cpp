// The audio rows: press and hold renders the loop, the finished file is dragged out.
#include "gui/common/KVImages.h"
#include "gui/sequencer/KVExportPanel.h"
#include "shared/KVColours.h"

// Row 0 stands for all six tracks together; a higher row i stands for track i - 1, the zero-based
// number used with both the model and the colour table.
KVExportPanel::AudioExportButton::AudioExportButton (uint8_t i, KVExportPanel& o) : ExportButton (i, o)
{
    // A copy, because the tint below would otherwise recolour the image that KVImages::get() hands
    // to others.
    typeIcon = KVImages::get ("export_audio")->createCopy();
    if (i > 0)
        typeIcon->replaceColour (KVColours::controlWhite, KVColours::track[(size_t)i - 1]);

    // Row 0 listens to all six tracks, row 3 to track 2 alone.
    for (int t = 0; t < 6; ++t)
        if (index == 0 || t == index - 1)
            model.addListener (t, static_cast<KVAudioFileListener*> (this));
    // Sets the first enabled state without waiting for a notice. For row 0 this reaches the
    // panel's save button, which must exist by then.
    fileUpdated();
}

KVExportPanel::AudioExportButton::~AudioExportButton()
{
    // Must use the same test as the constructor, or the model would keep a pointer to a deleted
    // row.
    for (int t = 0; t < 6; ++t)
        if (index == 0 || t == index - 1)
            model.removeListener (t, static_cast<KVAudioFileListener*> (this));
}

void KVExportPanel::AudioExportButton::fileUpdated()
{
    auto loaded = false;
    // One loaded track is enough to enable row 0; another row depends on its own track.
    for (int t = 0; t < 6; ++t)
        if (index == 0 || t == index - 1)
            loaded = loaded || model.getSampleName (t).isNotEmpty();

    setEnabled (loaded);
    if (index == 0)
        owner.getSaveAudioButton().setEnabled (loaded);
    repaint();
}

void KVExportPanel::AudioExportButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The base class fills the whole background, so it has to paint before the icon.
    ExportButton::paintButton (g, highlighted, down);
    const auto disabled = isDisabled();
    auto* icon = disabled || down ? KVImages::get ("export_audio") : typeIcon.get();
    icon->drawWithin (g, getBarBounds().reduced ((float)getHeight() * 0.15f), juce::RectanglePlacement::centred,
                      disabled ? 0.6f : 1.0f);
}

// Asks the model to render this row's target into `file` and returns whether it started. The
// completion receives the row as an argument, so callers need not capture a pointer that may have
// gone stale. renderFile changes only when the render starts.
bool KVExportPanel::AudioExportButton::startRender (const juce::File& file,
                                                    std::function<void (AudioExportButton&)> completion)
{
    // The row may be gone (the editor closed) by the time the render completes.
    auto done = [safe = juce::Component::SafePointer<AudioExportButton> (this), completion = std::move (completion)]
    {
        if (safe != nullptr)
            completion (*safe);
    };
    const auto started = model.exportAudioFile (target(), file, std::move (done));
    if (started)
        renderFile = file;
    return started;
}

void KVExportPanel::AudioExportButton::startProgressTask()
{
    // Registered under the panel, the key that the completions pass to removeTask(). The task asks
    // to go on while progress is below 1 and stops once the row is gone. With no export running p
    // is 0, which empties the bar.
    owner.animator->addTask (&owner,
                             [safe = juce::Component::SafePointer<AudioExportButton> (this)]
                             {
                                 if (safe == nullptr)
                                     return false;
                                 const auto p = safe->model.isExporting() ? safe->model.getExportProgress() : 0.0f;
                                 safe->progress = p;
                                 safe->repaint();
                                 return p < 1.0f;
                             });
}

void KVExportPanel::AudioExportButton::mouseDown (const juce::MouseEvent& e)
{
    if (isDisabled())
        return;

    // A unique name: the host may still read a loop exported within the same second.
    const auto file = model.createExportFile (model.getExportedLoopsFolder(), KVEditorModel::ExportKind::loop,
                                              juce::Time::getCurrentTime());
    const auto started = startRender (file,
                                      [file] (AudioExportButton& row)
                                      {
                                          // The task goes first, or its next frame would write
                                          // progress again. The drag comes last, when the row
                                          // already looks idle.
                                          row.owner.animator->removeTask (&row.owner);
                                          row.progress = 0.0f;
                                          row.setState (buttonNormal);
                                          row.repaint();
                                          row.owner.performFileDrag ({ file.getFullPathName() }, &row);
                                      });
    // Returning before the base class sees the press means a refused render never shows the row as
    // pressed.
    if (!started)
    {
        reportFailure();
        return;
    }

    juce::Button::mouseDown (e);
    startProgressTask();
}

void KVExportPanel::AudioExportButton::mouseUp (const juce::MouseEvent& e)
{
    if (isDisabled())
        return;

    // Let go before the file is complete: the render stops and its file goes.
    if (model.isExporting() && model.getExportProgress() < 1.0f)
    {
        model.cancelAudioExport();
        return;
    }

    // The render is no longer under way here, so the base class empties the bar and ends the
    // press.
    ExportButton::mouseUp (e);
}

void KVExportPanel::AudioExportButton::save()
{
    if (isDisabled())
        return;

    // Starts from the folder used last, or from the loops folder if none is set or it no longer
    // exists.
    auto folder = owner.lastSaveFolder;
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
        folder = model.getExportedLoopsFolder();

    // The panel owns the chooser because it must outlive this call: the dialog answers later.
    owner.fileChooser = std::make_unique<juce::FileChooser> (
        "Export loop as audio file..", defaultFile (folder, KVEditorModel::ExportKind::loop), "*.wav", false);
    owner.fileChooser->launchAsync (
        390,
        [safe = juce::Component::SafePointer<AudioExportButton> (this)] (const juce::FileChooser& chooser)
        {
            const auto result = chooser.getURLResult();
            // A cancelled dialog gives an empty URL, which is not a local file, so the remembered
            // folder stays unchanged.
            if (safe == nullptr || !result.isLocalFile())
                return;

            const auto file = result.getLocalFile();
            // Unlike the completion in mouseDown(), this one starts no drag: the file is already
            // where the user wants it.
            const auto started = safe->startRender (file,
                                                    [] (AudioExportButton& row)
                                                    {
                                                        row.owner.animator->removeTask (&row.owner);
                                                        row.progress = 0.0f;
                                                        row.setState (buttonNormal);
                                                        row.repaint();
                                                    });
            if (started)
            {
                // No mouse button holds the row during this render, so the pressed look is set by
                // hand and the completion takes it back.
                safe->setState (buttonDown);
                safe->startProgressTask();
            }
            else
            {
                safe->reportFailure();
            }
            // Remembered whether or not the render started.
            safe->owner.lastSaveFolder = file.getParentDirectory();
        });
}
