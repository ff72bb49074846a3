#pragma once

#include <juce_core/juce_core.h>

/**
    The three fixed folders of the libraries, computed on first use and never created here: the
    sample library's default root (the user's Music folder / Zentrova / Tavorin), its factory
    samples folder, and the preset library root inside the per-user data folder.
*/
class KVStorage
{
public:
    // Any thread; built on first use.
    static const KVStorage& getInstance();

    /** Any thread. The sample library's default root. */
    const juce::File& getLibraryFolder() const noexcept { return libraryFolder; }
    /** Any thread. The factory samples, inside the library's default root. */
    const juce::File& getFactorySamplesFolder() const noexcept { return factorySamplesFolder; }
    /** Any thread. The preset library root. */
    const juce::File& getPresetsFolder() const noexcept { return presetsFolder; }

private:
    const juce::File libraryFolder;
    const juce::File factorySamplesFolder;
    const juce::File presetsFolder;

    KVStorage();
    JUCE_DECLARE_NON_COPYABLE (KVStorage)
};
