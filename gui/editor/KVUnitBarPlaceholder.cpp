/*
 * Fills its whole bounds with one colour, as its opaque flag requires.
 */
#include "gui/editor/KVUnitBarPlaceholder.h"

#include "shared/KVColours.h"

KVUnitBarPlaceholder::KVUnitBarPlaceholder (KVUnitType unit) : unitType (unit)
{
    setOpaque (true);
}

void KVUnitBarPlaceholder::paint (juce::Graphics& g)
{
    g.fillAll (KVColours::panelBackground);
}
