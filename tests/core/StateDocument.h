#pragma once

#include "core/KVManager.h"
#include "shared/KVGlobal.h"

#include <memory>

/** The model's state document as the host stores it (`preset` false) or as a preset file holds
    it (true). Message thread. */
inline std::unique_ptr<juce::XmlElement> stateDocument (KVManager& model, bool preset)
{
    auto root = std::make_unique<juce::XmlElement> (preset ? KVGlobal::presetXmlTag : KVGlobal::stateXmlTag);
    model.saveStateToXml (root.get(), preset);
    return root;
}
