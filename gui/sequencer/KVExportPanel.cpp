#include "gui/sequencer/KVExportPanel.h"

KVExportPanel::KVExportPanel (KVEditorModel& m) : model (m)
{
    juce::ignoreUnused (model);
}
