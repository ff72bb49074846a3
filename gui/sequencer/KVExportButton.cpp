// The export rows' shared look and the MIDI rows.
#include "gui/common/KVFonts.h"
#include "gui/common/KVImages.h"
#include "gui/sequencer/KVExportPanel.h"
#include "shared/KVColours.h"
#include "shared/KVPopupService.h"

namespace
{
/** A copy of image `name` with `from` tinted to the colour of row `index` (white for index 0). */
std::unique_ptr<juce::Drawable> tinted (KVImageKey name, juce::Colour from, uint8_t index, bool whiteForAll)
{
    // Works on a copy because KVImages::get() hands the same image to others. With whiteForAll
    // false, index 0 keeps the image's own colours.
    auto d = KVImages::get (name)->createCopy();
    if (index > 0)
        d->replaceColour (from, KVColours::track[(size_t)index - 1]);
    else if (whiteForAll)
        d->replaceColour (from, KVColours::controlWhite);
    return d;
}
} // namespace

KVExportPanel::ExportButton::ExportButton (uint8_t i, KVExportPanel& o)
    : juce::Button ({}), index (i), owner (o), model (o.model),
      arrowIcon (tinted ("redo_off", KVColours::controlGrey, i, true))
{
    // An opaque component must cover its whole area, which the fillAll() in paintButton() does.
    setOpaque (true);
    setWantsKeyboardFocus (false);
}

bool KVExportPanel::ExportButton::isDisabled() const
{
    return !isEnabled(); // a component is enabled only while all its parents are
}

juce::File KVExportPanel::ExportButton::defaultFile (const juce::File& folder, KVEditorModel::ExportKind kind) const
{
    // Builds a path with the current time handed to the name; nothing is created on disk.
    return folder.getChildFile (fileName (kind, juce::Time::getCurrentTime()));
}

void KVExportPanel::ExportButton::reportFailure() const
{
    model.getPopups().addPopupMessage (KVPopupType::fileExportFailed, {}, nullptr);
}

void KVExportPanel::ExportButton::mouseUp (const juce::MouseEvent& e)
{
    // Emptied before the base class handles the release, so a repaint that follows shows an empty
    // bar.
    progress = 0.0f;
    juce::Button::mouseUp (e);
}

void KVExportPanel::ExportButton::resized()
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    // The side margins follow the height, not the width. At 300 by 40 the bar starts at 28.4, 4.4
    // and measures 243.2 by 31.2.
    bar = { 0.71f * h, 0.11f * h, juce::jmax (w - 1.42f * h, 0.0f), juce::jmax (h - 0.22f * h, 0.0f) };
}

void KVExportPanel::ExportButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto h = (float)getHeight();
    const auto disabled = isDisabled();
    g.fillAll (KVColours::controlDark);

    // Row 0 would give -1; the clamp keeps the index valid, though row 0 takes its colour from
    // another branch.
    const auto t = (size_t)juce::jmax (0, index - 1);
    const auto colour = disabled     ? KVColours::controlMid
                        : index == 0 ? (down ? KVColours::controlRed : KVColours::controlWhite)
                        : down       ? KVColours::trackActive[t]
                                     : KVColours::track[t];
    const auto corner = bar.getHeight() * 0.16f;
    g.setColour (colour);
    // The filled part is the progress: 0.5 fills 121.6 of a bar 243.2 wide. The outline drawn next
    // shows the full length at any progress.
    g.fillRoundedRectangle (bar.withWidth (juce::jmax (progress * bar.getWidth(), 0.0f)), corner);
    g.drawRoundedRectangle (bar, corner, bar.getHeight() * 0.02f);

    // Track rows show their number in a square at the bar's left end; row 0 has none.
    if (index > 0)
    {
        g.setColour (disabled ? KVColours::textGrey : KVColours::textWhite);
        g.setFont (KVFonts::bold (h * 0.25f, 0.1f));
        g.drawText (juce::String (index), bar.withWidth (bar.getHeight()), juce::Justification::centred, false);
    }

    // The badge covers the bar's top right corner; the row's top edge cuts it.
    const auto d = h * 0.55f;
    const auto badge =
        juce::Rectangle<float> (d, d).withCentre ({ bar.getRight() - h * 0.05f, bar.getY() + h * 0.03f });
    g.setColour (KVColours::controlDark);
    g.fillEllipse (badge);
    // The disabled arrow is the shared image as it is, the other one this row's tinted copy.
    auto* arrow = disabled ? KVImages::get ("redo_on") : arrowIcon.get();
    arrow->drawWithin (g, badge.reduced (h * 0.16f), juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
KVExportPanel::MidiExportButton::MidiExportButton (uint8_t i, KVExportPanel& o) : ExportButton (i, o)
{
    // The false leaves row 0 with the icon's own colours, unlike the arrow, which is turned white
    // there.
    typeIcon = tinted ("export_midi", KVColours::controlWhite, i, false);
}

void KVExportPanel::MidiExportButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    ExportButton::paintButton (g, highlighted, down);
    // While pressed, the untinted icon is used, since the bar behind it is then filled.
    auto* icon = down ? KVImages::get ("export_midi") : typeIcon.get();
    icon->drawWithin (g, getBarBounds().reduced ((float)getHeight() * 0.2f), juce::RectanglePlacement::centred, 1.0f);
}

void KVExportPanel::MidiExportButton::mouseDown (const juce::MouseEvent& e)
{
    // There is no render to wait for, so the bar fills at once; the base class's mouseUp() empties
    // it again.
    progress = 1.0f;
    draggedThisPress = false;
    juce::Button::mouseDown (e);
}

void KVExportPanel::MidiExportButton::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // Moves inside the row do not count as a drag; the file is written once the pointer leaves it.
    if (getLocalBounds().contains (p))
        return;

    // One file and one drag per press: the target may be reading the file while the pointer moves on.
    if (draggedThisPress)
        return;
    // Set before the attempt, so a failed export is reported once and not again at each further
    // move.
    draggedThisPress = true;
    dragOut();
}

// Writes the row's MIDI file to the temporary folder and then starts the drag with its path. The
// file has to be complete first, because the drop target reads it from disk. Returns false, after
// reporting, when the export fails.
bool KVExportPanel::MidiExportButton::dragOut()
{
    // Row 0 is named as a whole sequence, the track rows as a pattern.
    const auto kind = index == 0 ? KVEditorModel::ExportKind::sequence : KVEditorModel::ExportKind::pattern;
    const auto file = defaultFile (juce::File::getSpecialLocation (juce::File::tempDirectory), kind);

    if (!model.exportMidiSequence (target(), file))
    {
        reportFailure();
        return false;
    }

    owner.performFileDrag ({ file.getFullPathName() }, nullptr);
    return true;
}

void KVExportPanel::MidiExportButton::save()
{
    if (isDisabled())
        return;

    // The folder is shared with the audio rows through the panel, so a save from either kind of
    // row sets the next starting place.
    auto folder = owner.lastSaveFolder;
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
        folder = model.getExportedLoopsFolder();

    const auto kind = index == 0 ? KVEditorModel::ExportKind::sequence : KVEditorModel::ExportKind::pattern;
    // Kept in the panel, since the chooser must stay alive until the dialog answers.
    owner.fileChooser = std::make_unique<juce::FileChooser> ("Export sequence/pattern as MIDI file..",
                                                             defaultFile (folder, kind), "*.mid", false);
    owner.fileChooser->launchAsync (
        390,
        [safe = juce::Component::SafePointer<MidiExportButton> (this)] (const juce::FileChooser& chooser)
        {
            const auto result = chooser.getURLResult();
            // Covers both a row deleted while the dialog was open and a cancelled dialog, whose
            // empty URL is not a local file.
            if (safe == nullptr || !result.isLocalFile())
                return;
            const auto file = result.getLocalFile();
            // The export has finished when the call returns, so there is no progress task or
            // completion here as in the audio rows.
            if (!safe->model.exportMidiSequence (safe->target(), file))
                safe->reportFailure();
            safe->owner.lastSaveFolder = file.getParentDirectory();
        });
}
