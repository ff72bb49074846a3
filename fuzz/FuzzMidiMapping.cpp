// The MIDI settings as the MIDI manager restores them (KVMidiManager::loadFromXml, the "Midi"
// element of the host state and of the defaults file), above all the "map" record of the
// mapping. The first byte chooses how the rest arrives:
//   0: as the text of the "map" attribute;
//   1: as the bytes of a "map" record (its text made by the writer's encoder), reaching the
//      record reader behind the text checks;
//   2: as the text of a whole "Midi" element.
// Invariants: every command keeps its id in table order; what was read, written and read again
// writes the same element; the record reads back to the same mapping.
#include "engine/base/KVByteRecord.h"
#include "fuzz/FuzzModel.h"
#include "shared/KVStateXml.h"
#include "shared/KVText.h"

#include <cstdint>

namespace
{
juce::String elementText (const KVMidiManager& midi)
{
    juce::XmlElement e ("Midi");
    midi.saveToXml (&e);
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KVFuzz::startModel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    auto& midi = KVFuzz::model().getManager().getMidiManager();
    const auto mode = data[0] % 3;
    ++data, --size;

    // Every input starts from the settings of a new instance.
    midi.getMapping().reset();
    {
        const juce::XmlElement defaults ("Midi");
        midi.loadFromXml (&defaults);
    }

    std::unique_ptr<juce::XmlElement> element;

    if (mode == 2)
    {
        if (const auto text = KVText::decodeUtf8 (data, size))
            element = KVStateXml::parseText (*text);
        if (element == nullptr)
            return 0;
    }
    else
    {
        element = std::make_unique<juce::XmlElement> ("Midi");

        if (mode == 0)
        {
            const auto text = KVText::decodeUtf8 (data, size);
            if (!text)
                return 0;
            element->setAttribute ("map", *text);
        }
        else
        {
            element->setAttribute ("map", KVByteRecord::encode (juce::MemoryBlock (data, size)));
        }
    }

    midi.loadFromXml (element.get());

    const auto& controllers = midi.getMapping().getControllers();
    for (size_t i = 0; i < controllers.size(); ++i)
        if (controllers[i].id != KVGlobal::midiCommands[i].id)
            KVFuzz::fail ("a mapping record changed a command's id");

    // The element the manager writes is a fixed point: read and written again, it stays.
    const auto once = elementText (midi);
    const auto mapping = controllers;
    {
        const auto again = KVStateXml::parseText (once);
        if (again == nullptr)
            KVFuzz::fail ("the MIDI element written is not a document");
        midi.getMapping().reset();
        midi.loadFromXml (again.get());
    }

    if (midi.getMapping().getControllers() != mapping)
        KVFuzz::fail ("the mapping record does not read back to the same mapping");

    if (elementText (midi) != once)
        KVFuzz::fail ("the MIDI element does not read back to itself");

    return 0;
}
