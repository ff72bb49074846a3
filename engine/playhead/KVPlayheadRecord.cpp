/*
 * Moves the transport's settings between a state document and the playhead. Reading is split in
 * two: read turns the XML into plain bounded values without touching a playhead, and install
 * stores them later under the callback lock. For a preset, write and install both pass over sync,
 * performance mode and tempo, so the transport keeps its own.
 */
#include "engine/playhead/KVPlayheadRecord.h"

#include "shared/KVStateXml.h"
#include "shared/KVTempo.h"

void KVPlayheadRecord::write (const KVPlayhead& playhead, juce::XmlElement& e, bool isPreset)
{
    if (!isPreset)
    {
        e.setAttribute ("sync", playhead.isSyncedToHost() ? 1 : 0);
        e.setAttribute ("perform", playhead.isPerformanceMode() ? 1 : 0);
        if (!playhead.isSyncedToHost())
            e.setAttribute ("tempo", playhead.getTempo());
    }
    e.setAttribute ("quant", kvIndex (playhead.getQuantization()));
    e.setAttribute ("range-l", playhead.getRange().getStart());
    e.setAttribute ("range-r", playhead.getRange().getEnd());
}

KVPlayheadRecord KVPlayheadRecord::read (const juce::XmlElement& e)
{
    KVPlayheadRecord in;
    in.sync = KVStateXml::readBool (e, "sync", true);
    in.perform = KVStateXml::readBool (e, "perform", true);

    // A tempo that is none (missing, not finite, not above 0) keeps the transport's own; any other
    // is clamped into the tempo control's range, as the host's is.
    in.tempo = KVTempo::bounded (KVStateXml::readDouble (e, "tempo", 0.0));

    in.quantization = kvCode<KVQuantization> (KVStateXml::readInt (e, "quant", 3, 0, 5));
    in.range = KVStateXml::readRange (e);
    return in;
}

void KVPlayheadRecord::install (KVPlayhead& playhead, bool isPreset) const
{
    if (!isPreset)
    {
        playhead.setSyncToHost (sync);
        playhead.setPerformanceMode (perform);

        // Asks the playhead, so sync has to be stored first; a synced transport takes no tempo
        // from the record.
        if (!playhead.isSyncedToHost() && tempo.has_value())
            playhead.setTempo (*tempo, false);
    }

    playhead.setQuantization (quantization);
    playhead.setRange (range, true);
    // Last, so that the lengths are derived from the values just stored.
    playhead.updateLengths();
}
