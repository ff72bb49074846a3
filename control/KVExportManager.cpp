/*
 * Stores references only, so manager, playhead and sequencer must outlive it.
 */
#include "control/KVExportManager.h"

KVExportManager::KVExportManager (KVManager& owner, KVPlayhead& transport, KVSequencer& seq)
    : manager (owner), playhead (transport), sequencer (seq)
{
}
