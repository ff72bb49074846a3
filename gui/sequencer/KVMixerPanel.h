#pragma once

#include "core/KVEditorModel.h"
#include "gui/sequencer/KVLevelIndicator.h"
#include "gui/sequencer/KVOverlayPage.h"

/** The mixer page over the track grid. This version is the page itself, which the editor shows,
    hides and closes on a click; its controls come with their own panel. Message thread only. */
class KVMixerPanel : public KVOverlayPage
{
public:
    /** The vertical level bar of the track rows and the mixer. */
    using LevelIndicator = KVLevelIndicator;

    /** Message thread. */
    explicit KVMixerPanel (KVEditorModel& model);

private:
    KVEditorModel& model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVMixerPanel)
};
