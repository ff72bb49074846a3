// The door's transport: play, tempo, quantization, the playback range and the published block.
#include "core/KVEditorModel.h"

#include "core/KVManager.h"
#include "shared/KVTempo.h"

KVDisplayState KVEditorModel::readDisplay() const
{
    return manager.getSequencer().readDisplay();
}

KVEditorModel::Transport KVEditorModel::getTransport() const
{
    // The published copy: the render never waits for the editor's reads.
    const auto p = manager.getPlayhead().readSettings();
    return { p.playing, p.syncToHost, p.performanceMode, p.tempo, p.quantization };
}

juce::Range<double> KVEditorModel::getPlaybackRange() const
{
    return manager.getPlayhead().readSettings().range; // the published copy, as getTransport
}

void KVEditorModel::setPlaying (bool playing)
{
    manager.getPlayhead().setPlaying (playing);
}

void KVEditorModel::setSyncToHost (bool sync)
{
    manager.getPlayhead().setSyncToHost (sync);
}

void KVEditorModel::setPerformanceMode (bool on)
{
    manager.getPlayhead().setPerformanceMode (on);
}

void KVEditorModel::setTempo (double bpm)
{
    // Compared as the transport would take it: a clamped value it already has is no edit.
    const auto bounded = KVTempo::bounded (bpm);
    if (!bounded.has_value() || *bounded == getTransport().tempo)
        return;

    edit ([&] { manager.getPlayhead().setTempo (*bounded, true); });
}

void KVEditorModel::setQuantization (KVQuantization q)
{
    if (q == getTransport().quantization)
        return;

    edit ([&] { manager.getPlayhead().setQuantization (q); });
}

void KVEditorModel::setPlaybackRange (juce::Range<double> range)
{
    if (range == getPlaybackRange())
        return;

    edit ([&] { manager.getPlayhead().setRange (range, false); });
}

void KVEditorModel::setLoopCallback (std::function<void()> callback)
{
    manager.getSequencer().setOnLoopStart (std::move (callback));
}
