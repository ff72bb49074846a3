#pragma once

#include "core/KVEditorModel.h"
#include "gui/common/KVDrawableButton.h"

#include <memory>

/** The control strip between the header and the track grid. This version holds the two page
    toggles the editor listens to, MIXER and EXPORT; the dice, switches and unit controllers come
    with their own panel. Message thread only. */
class KVControlPanel : public juce::Component
{
public:
    /** Message thread. */
    explicit KVControlPanel (KVEditorModel& model);

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::unique_ptr<KVDrawableButton> mixerButton;  ///< opens and closes the mixer page
    std::unique_ptr<KVDrawableButton> exportButton; ///< opens and closes the export page

private:
    KVEditorModel& model;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVControlPanel)
};
