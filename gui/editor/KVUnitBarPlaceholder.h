#pragma once

#include "shared/KVTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Holds the place of one unit's parameter bar in the control panel's bottom band until the bar
    itself is built: opaque, painted as the band's background. Message thread only.
*/
class KVUnitBarPlaceholder : public juce::Component
{
public:
    /** Message thread. */
    explicit KVUnitBarPlaceholder (KVUnitType unit);

    void paint (juce::Graphics& g) override;

    const KVUnitType unitType;
};
