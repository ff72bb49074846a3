#include "engine/playhead/KVPlayheadRecord.h"

#include "shared/KVStateXml.h"
#include "shared/KVTempo.h"

void KVPlayheadRecord::write (const KVPlayhead& playhead, juce::XmlElement& e, bool isPreset)
{
    if (!isPreset)
    {
        e.setAttribute ("sync", playhead.syncToHost ? 1 : 0);
        e.setAttribute ("perform", playhead.isPerformanceMode() ? 1 : 0);
        if (!playhead.syncToHost)
            e.setAttribute ("tempo", playhead.tempo);
    }
    e.setAttribute ("quant", kvIndex (playhead.quantization));
    e.setAttribute ("range-l", playhead.range.getStart());
    e.setAttribute ("range-r", playhead.range.getEnd());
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

        if (!playhead.syncToHost && tempo.has_value())
            playhead.setTempo (*tempo, false);
    }

    playhead.setQuantization (quantization);
    playhead.setRange (range, true);
    playhead.updateLengths();
}
