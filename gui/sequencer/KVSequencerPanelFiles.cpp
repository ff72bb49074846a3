/*
 * Turns mouse positions over the panel into a target row or the sample button, then loads the
 * dropped paths there. The drag callbacks keep the paths in dragFiles and the target in dropRow (0
 * to 5, or 255 for none) and sampleButtonDrop; paintOverChildren draws from these three and
 * filesDropped acts on them, then resets them. onTrackButtonDrag works apart from file drops but
 * borrows dropRow to remember the row it wrote last.
 */
#include "gui/common/KVDropCheck.h"
#include "gui/common/KVFonts.h"
#include "gui/sequencer/KVSequencerPanel.h"
#include "shared/KVColours.h"

// Files and folders dropped from the system onto the rows or the sample button, and drags from
// a row's S, M, lock and erase buttons across the other rows.

bool KVSequencerPanel::isInterestedInFileDrag (const juce::StringArray& paths)
{
    const juce::File first (paths.isEmpty() ? juce::String() : paths[0]);

    // The first path alone decides here; the whole list is not checked until filesDropped hands it
    // to KVDropCheck.
    if (paths.isEmpty() || !juce::File::isAbsolutePath (paths[0]))
        return false;
    // A folder must come alone, because dropping one loads a random sample from it into a single
    // track.
    if (first.isDirectory())
        return paths.size() == 1;

    const auto extension = first.getFileExtension();
    // This is a substring search in the wildcard, so an empty extension has to be ruled out first:
    // it would match everything.
    return extension.isNotEmpty() && model.getAudioWildcard().containsIgnoreCase (extension);
}

void KVSequencerPanel::fileDragEnter (const juce::StringArray& paths, int, int)
{
    dragFiles = paths;
}

void KVSequencerPanel::fileDragMove (const juce::StringArray& paths, int x, int y)
{
    dragFiles = paths;
    const auto active = model.getEditorState().activeTrack;
    // With a header of 40 and rows of 50, y = 145 gives (145 - 40) / 50 = row 2. The limit keeps
    // pixels left over below the last row in row 5.
    const auto row = laneArea.contains (x, y) && geometry.rowHeight > 0
                         ? (uint8_t)juce::jlimit (0, 5, (y - headerHeight) / geometry.rowHeight)
                         : (uint8_t)255;
    // Under ALL (activeTrack 0) the button stands for no single track, so it takes no drop.
    const auto onButton = active != 0 && paths.size() == 1 && sampleButtonArea().contains (x, y);

    if (row != dropRow)
    {
        dropRow = row;
        repaint (laneArea.getIntersection (getLocalBounds()));
    }

    if (onButton != sampleButtonDrop)
    {
        sampleButtonDrop = onButton;
        repaint (sampleButtonArea());
    }
}

void KVSequencerPanel::fileDragExit (const juce::StringArray&)
{
    dragFiles.clear();
    repaint();
}

void KVSequencerPanel::filesDropped (const juce::StringArray& paths, int x, int y)
{
    fileDragMove (paths, x, y); // a drop may arrive without a move at its position

    // Only where the drop loads something: a file that cannot load would empty the track.
    const auto loads =
        dropRow < 6 || (dragFiles.size() == 1 && sampleButtonDrop && model.getEditorState().activeTrack != 0);
    if (!dragFiles.isEmpty() && loads
        && KVDropCheck::allUsable (dragFiles, model.getPopups(),
                                   [this] (const juce::File& f) { return model.folderHoldsSamples (f); }))
    {
        const juce::File first (dragFiles[0]);
        const auto active = model.getEditorState().activeTrack;
        // The gesture is held to the end of the block, so the load falls inside it.
        auto step = model.beginGesture();

        if (dropRow < 6)
        {
            if (first.isDirectory())
                model.loadRandomSample (dropRow, first);
            else
                model.loadSamples (dropRow, dragFiles);
        }
        else if (dragFiles.size() == 1 && sampleButtonDrop && active != 0)
        {
            // activeTrack counts from 1 and rows from 0: active 3 loads into row 2.
            if (first.isDirectory())
                model.loadRandomSample ((uint8_t)(active - 1), first);
            else
                model.loadSamples ((uint8_t)(active - 1), dragFiles);
        }
    }

    // Reset whether or not anything was loaded, and not before the loads, which still read dropRow
    // and dragFiles.
    dropRow = 255;
    sampleButtonDrop = false;
    dragFiles.clear();
    repaint();
}

void KVSequencerPanel::paintOverChildren (juce::Graphics& g)
{
    if (dragFiles.isEmpty())
        return;

    if (dropRow < 6)
    {
        for (int i = 0; i < juce::jmin (dragFiles.size(), 6); ++i)
        {
            // Rows wrap round: three files over row 4 mark rows 4, 5 and 0.
            const auto r = (dropRow + i) % 6;
            auto area = trackViews[(size_t)r]->getBounds();
            // Leaves out the button columns on both sides and one pixel at the bottom; the inner
            // jmax keeps an empty row's height at 0 instead of -1.
            area = { area.getX() + leftColumn, area.getY(), juce::jmax (0, area.getWidth() - 2 * leftColumn),
                     juce::jmax (area.getHeight(), 1) - 1 };
            g.setColour (KVColours::track[(size_t)r].withAlpha ((juce::uint8)0x99));
            g.fillRect (area);
            g.setColour (KVColours::textWhite);
            g.setFont (KVFonts::bold ((float)area.getHeight() * 17.0f / 100.0f, 0.1f));
            g.drawText (dragFiles[i].fromLastOccurrenceOf ("/", false, false), area, juce::Justification::centred,
                        true);
        }
    }
    else if (dragFiles.size() == 1 && sampleButtonDrop)
    {
        const auto active = model.getEditorState().activeTrack;
        if (active >= 1 && active <= 6)
        {
            const auto area = sampleButtonArea().toFloat();
            g.setColour (KVColours::track[(size_t)active - 1].withAlpha ((juce::uint8)0x99));
            g.fillRoundedRectangle (area, area.getHeight() * 0.16f);
        }
    }
}

void KVSequencerPanel::onTrackButtonDrag (const juce::MouseEvent& e)
{
    auto* source = e.originalComponent;
    if (source == nullptr)
        return;

    const auto id = source->getComponentID();
    // KVTrackView sets these IDs: "tm3" means mute on row 3, the digit giving the source row and
    // the second letter the action.
    const auto from = id.getTrailingIntValue();
    const auto y = e.getEventRelativeTo (trackViews[0].get()).position.y;
    const auto row = geometry.rowHeight > 0 ? (int)(y / (float)geometry.rowHeight) : -1;

    if (row == from)
    {
        // Forgetting the last row here lets the drag apply to that row again after it has passed
        // back over its source.
        dropRow = 255;
        return;
    }

    // Comparing with dropRow writes a row once per visit instead of on each mouse move.
    if (row < 0 || row > 5 || row == dropRow || from < 0 || from > 5)
        return;

    dropRow = (uint8_t)row;
    const auto target = (uint8_t)row;
    // The press has already written the source row's new state to the model, so it is copied from
    // there.
    const auto settings = model.getTrackSettings (from);

    // The source button's press opened the gesture these changes join.
    switch (id[1])
    {
        case 'e':
            model.clearTrack (target);
            break;
        case 'l':
            model.setDiceTrackLocked (target, model.getDiceTrackSettings (from).locked);
            break;
        case 'm':
            model.setTrackSetting (target, &KVEditorModel::TrackSettings::mute, settings.mute);
            break;
        case 's':
            model.setTrackSetting (target, &KVEditorModel::TrackSettings::solo, settings.solo);
            break;
        default:
            break;
    }
}
