/*
 * Turns the editor's settings into XML attributes and back. Writing stores the fields as they
 * stand; the checks are made on reading, so a damaged state is put right there. Both directions
 * spell out the attribute names, so a name must change in both together. Only the preset
 * identifier depends on the version that wrote the state.
 */
#include "core/KVEditorRecord.h"

#include "shared/KVStateXml.h"

namespace
{
juce::String upgradedPresetId (juce::String preset, const juce::String& writtenBy,
                               const KVPresetManager::IdSet& factoryIds)
{
    // Before 1.1.2 factory presets were stored under user identifiers (a text comparison, as
    // those versions wrote it).
    if (writtenBy.compare ("1.1.2") < 0 && preset.startsWith ("U"))
        if (const auto twin = "F" + preset.substring (1); factoryIds.count (twin) > 0)
            return twin;

    // Without a factory twin the id stays: "U12" becomes "F12" only when factoryIds holds "F12".
    return preset;
}
} // namespace

void KVEditorRecord::write (juce::XmlElement& e) const
{
    e.setAttribute ("editor-h", editorHeight);
    e.setAttribute ("active-unit", activeUnit);
    e.setAttribute ("active-track", activeTrack);
    e.setAttribute ("scale", zoom.scale);
    e.setAttribute ("scale-sb", zoom.startBar);
    e.setAttribute ("snap-range", snapRange ? 1 : 0);
    e.setAttribute ("preset", preset);
    e.setAttribute ("export-root-note", exportRootNote);
}

KVEditorRecord KVEditorRecord::read (const juce::XmlElement& e, const juce::String& writtenBy,
                                     const KVPresetManager::IdSet& factoryIds)
{
    KVEditorRecord r;
    r.editorHeight = KVStateXml::readInt (e, "editor-h", defaultEditorHeight);
    // Replaced, not clamped: a height of 5000 gives 800, not 4104.
    if (r.editorHeight < minEditorHeight || r.editorHeight > maxEditorHeight)
        r.editorHeight = defaultEditorHeight;
    r.activeUnit = KVStateXml::readInt (e, "active-unit", -1, -1, 4);
    r.activeTrack = KVStateXml::readInt (e, "active-track", 0, 0, 6);
    r.zoom.scale = KVStateXml::readInt (e, "scale", 0);
    r.zoom.startBar = KVStateXml::readInt (e, "scale-sb", 0);
    r.snapRange = KVStateXml::readBool (e, "snap-range", true);
    r.preset = upgradedPresetId (e.getStringAttribute ("preset"), writtenBy, factoryIds);
    // The range 0 to 127 is applied to the int, so the cast to uint8_t loses nothing.
    r.exportRootNote = (uint8_t)KVStateXml::readInt (e, "export-root-note", 60, 0, 127);
    return r;
}
