#pragma once

#include <juce_core/juce_core.h>

namespace vek::FileUtils
{
/** The per-user data folder: the user application data folder / Zentrova / Tavorin (on Linux
    ~/.config, honouring XDG_CONFIG_HOME). Computed once at start-up and never created here.
    Any thread (read only). */
extern const juce::File storagePath;

/** The per-user data folder for a value of XDG_CONFIG_HOME (null when unset): that folder when
    it is an absolute path, else ~/.config; then Zentrova / Tavorin. Any thread. */
juce::File storagePathFor (const char* xdgConfigHome);

/** The installed factory content that ships inside the plug-in bundle, given the bundle's module
    file (Tavorin.vst3/Contents/<arch>/Tavorin.so): Tavorin.vst3/Contents/Resources/Factory Content.
    Any thread. */
juce::File factoryContentFolderOf (const juce::File& moduleFile);

/** factoryContentFolderOf the module this code is loaded from. Only meaningful inside the plug-in;
    tests and tools pass their folder explicitly. Any thread. */
juce::File factoryContentFolder();
} // namespace vek::FileUtils
