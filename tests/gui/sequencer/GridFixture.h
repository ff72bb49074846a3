#pragma once

#include "core/KVProcessor.h"
#include "gui/sequencer/KVSequencerPanel.h"
#include "tests/core/FreshStorage.h"
#include "tests/core/SettleModel.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UndoSteps.h"

#include <memory>

namespace KVTest
{
/** A model in fresh folders and a track grid on it, laid out at a fixed size. Message thread. */
struct Grid
{
    FreshStorage storage;
    KVProcessor processor;
    KVEditorModel& model = processor.getEditorModel();
    std::unique_ptr<KVSequencerPanel> panel;

    explicit Grid (int width = 1000, int height = 500)
    {
        auto& popups = processor.getManager().getPopupController();
        settle (processor.getManager()); // what the start-up reported
        while (!popups.getOpenMessages().empty())
            popups.answerTopMessage (0);
        panel = std::make_unique<KVSequencerPanel> (model);
        panel->setBounds (0, 0, width, height);
    }

    /** The undo steps that can be taken now. */
    int steps() { return undoableSteps (model); }

    /** A point inside the lane of `track` at fraction `along` of the lane's width, in the panel. */
    juce::Point<int> inLane (int track, float along) const
    {
        const auto lanes = panel->getLaneArea();
        const auto& g = panel->getGeometry();
        return { lanes.getX() + (int)(along * (float)lanes.getWidth()),
                 lanes.getY() + track * g.rowHeight + g.rowHeight / 2 };
    }
};

/** Writes a short stereo WAV file of a decaying tone. */
inline bool writeTone (const juce::File& file, double seconds = 0.25)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::FileOutputStream> out (file.createOutputStream());
    if (out == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    out.release();
    const auto n = (int)(seconds * 44100.0);
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, 0.8f * std::sin ((float)i * 0.05f) * (1.0f - (float)i / (float)n));
    return writer->writeFromAudioSampleBuffer (b, 0, n);
}
} // namespace KVTest
