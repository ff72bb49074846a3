#pragma once

#include <juce_core/juce_core.h>

/**
    A process's part in the first run. The first run lasts from the start-up that finds no INIT
    preset until an instance first plays, and a marker file in the presets folder says it is on;
    its end is recorded beside the marker (KVFirstRunEnd) before the marker goes.
    Hosts started together (or one host that runs each instance in a process of its own) start
    their instances side by side, and how far one process has got must not decide what another
    starts with: each process reads the folder once, as its first instance starts up, and its
    instances start with the default preset while that reading holds and none of them has played.
    A process the machine started before the run ended takes part even when it reaches the plug-in
    only after the end: on a busy machine one process may not run at all until another has played.
*/
namespace KVFirstRun
{
/** Message thread, as an instance starts up and before it writes anything. The first call in the
    process reads `initFile`, then `marker`, then the record of the run's end: INIT is written only
    after the marker is made, and the marker removed only after the end is recorded, so INIT
    without the marker means a run that has ended, and when. Later calls read nothing. */
void processStarting (const juce::File& initFile, const juce::File& marker);

/** Any thread. This process took part in the first run and none of its instances has played. */
bool holdsThisProcess() noexcept;

/** Message thread, or the host's thread that prepares playback. An instance of this process
    played: its part in the first run is over. */
void endInThisProcess() noexcept;

/** Message thread, or the host's thread that prepares playback (file I/O). An instance played: the
    run that `marker` says is on ends now, its end recorded before the marker is removed. Nothing
    when no run is on. */
void endRun (const juce::File& marker);
} // namespace KVFirstRun
