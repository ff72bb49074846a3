/*
 * Carries the performance options between the manager and an XML element: write reads the
 * manager's getters, read builds a plain record, and install passes that record to the setters.
 * Presets leave the snapshot action out both when writing and when installing, so loading one
 * keeps the current action.
 */
#include "control/performance/KVPerformanceRecord.h"

#include "shared/KVStateXml.h"

void KVPerformanceRecord::write (const KVPerformanceManager& performance, juce::XmlElement& e, bool isPreset)
{
    e.setAttribute ("hold-cue", performance.getHoldCue() ? 1 : 0);
    e.setAttribute ("hold-solo", performance.getHoldSolo() ? 1 : 0);
    e.setAttribute ("hold-snapshot", performance.getHoldSnapshot() ? 1 : 0);
    e.setAttribute ("quant", performance.getQuantMode() ? 1 : 0);
    if (!isPreset)
        e.setAttribute ("snapshot-action", kvIndex (performance.getSnapshotAction()));
}

KVPerformanceRecord KVPerformanceRecord::read (const juce::XmlElement& e)
{
    KVPerformanceRecord in;
    in.holdCue = KVStateXml::readBool (e, "hold-cue", false);
    in.holdSolo = KVStateXml::readBool (e, "hold-solo", false);
    in.holdSnapshot = KVStateXml::readBool (e, "hold-snapshot", false);
    in.quant = KVStateXml::readBool (e, "quant", false);
    // An absent attribute, as in a preset, gives code 0; install ignores it when told it is a
    // preset.
    in.snapshotAction = kvCode<KVSnapshotAction> (KVStateXml::readInt (e, "snapshot-action", 0, 0, 3));
    return in;
}

void KVPerformanceRecord::install (KVPerformanceManager& performance, bool isPreset) const
{
    // The setters return early on an unchanged value, so only real changes release latched keys or
    // notify.
    performance.setHoldCue (holdCue);
    performance.setHoldSolo (holdSolo);
    performance.setHoldSnapshot (holdSnapshot);
    performance.setQuantMode (quant);

    if (!isPreset)
        performance.setSnapshotAction (snapshotAction);
}
