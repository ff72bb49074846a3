// The built module's calls through its call slots (the PLT) are bound when a host loads it. A slot
// left to lazy binding runs the dynamic linker's symbol lookup at the function's first call, on
// whichever thread makes it: on the audio thread, in the instance's first block and in the first
// of each kind of block after it.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#if defined(__linux__) && defined(__x86_64__)
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>

namespace
{
struct Module
{
    std::string path;
    ElfW (Addr) base = 0;
};

/** The loaded module whose file is named `fileName`, if any. */
Module findLoaded (const char* fileName)
{
    Module found;
    std::pair<const char*, Module*> search{ fileName, &found };
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* data)
        {
            auto& m = *static_cast<std::pair<const char*, Module*>*> (data);
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::string suffix = std::string ("/") + m.first;
            if (name.size() < suffix.size() || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
                return 0;
            m.second->path = name;
            m.second->base = info->dlpi_addr;
            return 1;
        },
        &search);
    return found;
}

/** A section's header by name, from the module's file as loaded in `image`. */
const Elf64_Shdr* section (const juce::MemoryBlock& image, const char* name)
{
    const auto* bytes = static_cast<const char*> (image.getData());
    const auto& header = *reinterpret_cast<const Elf64_Ehdr*> (bytes);
    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (bytes + header.e_shoff);
    const auto* names = bytes + sections[header.e_shstrndx].sh_offset;
    for (int i = 0; i < header.e_shnum; ++i)
        if (std::strcmp (names + sections[i].sh_name, name) == 0)
            return &sections[i];
    return nullptr;
}
} // namespace

TEST (PluginBundleBinding, EveryCallSlotIsBoundWhenAHostLoadsTheModuleLazily)
{
    // A copy: a module this process loaded already (JUCE's hosting binds at once) is not loaded
    // again, and the copy is loaded the way a host that binds lazily loads it.
    const KVTest::ScopedTempHome home;
    const auto original = juce::File (TAVORIN_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Tavorin.so");
    const auto copy = home.home().getChildFile ("LazyTavorin.so");
    ASSERT_TRUE (original.copyFileTo (copy));

    void* handle = dlopen (copy.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    const auto module = findLoaded ("LazyTavorin.so");
    ASSERT_FALSE (module.path.empty()) << "the module is not loaded";

    juce::MemoryBlock image;
    ASSERT_TRUE (copy.loadFileAsData (image));
    ASSERT_GT (image.getSize(), sizeof (Elf64_Ehdr));
    const auto* slots = section (image, ".rela.plt");
    const auto* stubs = section (image, ".plt");
    ASSERT_NE (slots, nullptr);
    ASSERT_NE (stubs, nullptr);

    // A slot not yet bound still points back into the module's own stubs, which call the linker.
    const auto* relocations =
        reinterpret_cast<const Elf64_Rela*> (static_cast<const char*> (image.getData()) + slots->sh_offset);
    const auto count = slots->sh_size / sizeof (Elf64_Rela);
    const auto stubsFrom = module.base + stubs->sh_addr, stubsTo = stubsFrom + stubs->sh_size;
    std::size_t jumpSlots = 0, unbound = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (ELF64_R_TYPE (relocations[i].r_info) != R_X86_64_JUMP_SLOT)
            continue;
        ++jumpSlots;
        const auto target = *reinterpret_cast<const ElfW (Addr)*> (module.base + relocations[i].r_offset);
        if (target >= stubsFrom && target < stubsTo)
            ++unbound;
    }
    dlclose (handle);
    EXPECT_GT (jumpSlots, 0u);
    EXPECT_EQ (unbound, 0u) << "of " << jumpSlots << " call slots";
}
#endif
