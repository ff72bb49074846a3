#pragma once

#include "engine/loading/KVAudioFile.h"

/** Reaches what the plug-in never changes or reads back: the in-memory limit, so that small files
    stream, and the job-loaded callback, so that a test can wrap the owner's own. */
struct KVAudioFileTestAccess
{
    static void setMaxInMemoryBytes (KVAudioFile& file, juce::int64 bytes) { file.maxInMemoryBytes = bytes; }
    static std::function<void()> onJobLoaded (const KVAudioFile& file) { return file.onJobLoaded; }
};
