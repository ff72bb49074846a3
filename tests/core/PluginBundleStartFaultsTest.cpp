// A start after a stopped stretch, through the built bundle as a DAW hosts it: the audio thread
// takes no page fault in the start's first block or in the half second after it. A fault there
// costs tens of microseconds in a virtual machine, a large share of a 32-sample block. Two kinds
// were left for the start: code the stopped blocks never ran, mapped at its first use, and stack
// pages below the deepest call the stopped blocks made, on a thread whose stack is fresh.
#include "shared/KVGlobal.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <gtest/gtest.h>

#if defined(__linux__) && defined(__x86_64__)
#include <alloca.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace
{
juce::File bundle()
{
    return juce::File (TAVORIN_VST3_BUNDLE);
}

struct HostCase
{
    double rate;
    int block;
};

void PrintTo (const HostCase& c, std::ostream* os)
{
    *os << c.rate << " Hz / " << c.block;
}

long threadMinorFaults()
{
    rusage usage{};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

/** Runs `body` on a thread of its own whose stack is freshly mapped (not one glibc kept from an
    ended thread, whose pages would be in place), `offset` bytes further down than it would start. */
void onFreshStack (std::size_t offset, const std::function<void()>& body)
{
    constexpr std::size_t stackBytes = 1 << 20;
    void* stack = mmap (nullptr, stackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    ASSERT_NE (stack, MAP_FAILED);
    struct Call
    {
        std::size_t offset;
        const std::function<void()>* body;
        std::atomic<bool> done{ false };
    } call{ offset, &body };
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstack (&attributes, stack, stackBytes);
    pthread_t thread;
    const auto started = pthread_create (
        &thread, &attributes,
        [] (void* p) -> void*
        {
            auto& c = *static_cast<Call*> (p);
            auto* shift = static_cast<volatile char*> (alloca (c.offset + 1));
            shift[0] = 0;
            (*c.body)();
            c.done = true;
            return nullptr;
        },
        &call);
    pthread_attr_destroy (&attributes);
    ASSERT_EQ (started, 0);
    KVTest::runMessageLoopUntil ([&] { return call.done.load(); }, 600000);
    pthread_join (thread, nullptr);
    munmap (stack, stackBytes);
}

/** The loaded module whose file name ends with `fileName`: its executable segments' page ranges. */
std::vector<std::pair<uintptr_t, uintptr_t>> codeRangesOf (const char* fileName)
{
    std::pair<const char*, std::vector<std::pair<uintptr_t, uintptr_t>>> search{ fileName, {} };
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* data)
        {
            auto& s = *static_cast<decltype (search)*> (data);
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::string suffix = std::string ("/") + s.first;
            if (name.size() < suffix.size() || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
                return 0;
            const auto page = (uintptr_t)sysconf (_SC_PAGESIZE);
            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                const auto& h = info->dlpi_phdr[i];
                if (h.p_type == PT_LOAD && (h.p_flags & PF_X) != 0)
                    s.second.emplace_back ((info->dlpi_addr + h.p_vaddr) & ~(page - 1),
                                           (info->dlpi_addr + h.p_vaddr + h.p_memsz + page - 1) & ~(page - 1));
            }
            return 1;
        },
        &search);
    return search.second;
}

class PluginBundleStartFaults : public ::testing::TestWithParam<HostCase>
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = KVPluginHost::load (bundle(), rate(), block(), error);
        ASSERT_NE (plugin, nullptr) << error;
        head.rate = rate();
        head.tempo = 110.0;
        head.sample = (juce::int64) (3.3 * rate());
        plugin->setPlayHead (&head);
        KVPluginHost::settleHostBuffers (*plugin, rate(), block());
        const auto blob = KVDemoState::factoryPresetBlob (bundle(), KVGlobal::defaultPreset);
        ASSERT_GT (blob.getSize(), 0u) << "no default preset in " << bundle().getFullPathName();
        KVPluginHost::setOwnState (*plugin, blob);
        plugin->prepareToPlay (rate(), block());
    }

    void TearDown() override
    {
        if (plugin != nullptr)
        {
            plugin->releaseResources();
            plugin->setPlayHead (nullptr);
        }
    }

    double rate() const { return GetParam().rate; }
    int block() const { return GetParam().block; }
    int blocksFor (double seconds) const { return (int)std::ceil (seconds * rate() / block()); }

    /** Audio thread. One block, the host moving on after it; true if it sounded. */
    bool playBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);
        head.advance (block());
        return buffer.getMagnitude (0, 0, block()) > 0.0f;
    }

    KVTest::ScopedTempHome home;
    KVPluginHost::FixedPlayHead head;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
} // namespace

// Every page of the module's code is mapped once it is prepared, before any block: a block that
// runs code for the first time (a start, a first loop end) finds it in place.
TEST_P (PluginBundleStartFaults, TheModulesCodeIsMappedByItsPrepare)
{
    ASSERT_NE (plugin, nullptr);
    const auto ranges = codeRangesOf ("Tavorin.so");
    ASSERT_FALSE (ranges.empty()) << "the module is not loaded";
    const auto pagemap = open ("/proc/self/pagemap", O_RDONLY);
    ASSERT_GE (pagemap, 0);
    const auto page = (uintptr_t)sysconf (_SC_PAGESIZE);
    std::size_t pages = 0, unmapped = 0;
    for (const auto& [begin, end] : ranges)
        for (auto a = begin; a < end; a += page)
        {
            uint64_t entry = 0;
            ASSERT_EQ (pread (pagemap, &entry, sizeof entry, (off_t)(a / page * sizeof entry)), (ssize_t)sizeof entry);
            ++pages;
            unmapped += (entry >> 63) == 0 ? 1 : 0; // bit 63: present
        }
    close (pagemap);
    EXPECT_EQ (unmapped, 0u) << "of " << pages << " code pages";
}

// A fresh instance given its preset and prepared stopped stands a second and starts, on an audio thread with a fresh
// stack. Whether the start's deeper calls reach a page the stopped blocks left unmapped depends on where the host's own
// frames put the plug-in's: the case runs with the plug-in's frames shifted in steps over a page.
TEST_P (PluginBundleStartFaults, NoPageFaultInAStartAfterAStoppedSecond)
{
    ASSERT_NE (plugin, nullptr);
    juce::AudioBuffer<float> buffer (plugin->getTotalNumOutputChannels(), block());
    juce::MidiBuffer midi;

    // The preset's samples load while the host plays, then the host stops and prepares again.
    std::atomic<int> sounding{ 0 };
    onFreshStack (0,
                  [&]
                  {
                      for (int b = 0; b < blocksFor (120.0) && sounding < blocksFor (0.5); ++b)
                          sounding += playBlock (buffer, midi) ? 1 : 0;
                  });
    ASSERT_GE (sounding.load(), blocksFor (0.5)) << "the preset never sounded";

    constexpr std::size_t shiftStep = 256, shifts = 16;
    for (std::size_t shift = 0; shift < shifts; ++shift)
    {
        plugin->releaseResources();
        head.playing = false;
        head.sample = (juce::int64) (3.3 * rate());
        plugin->prepareToPlay (rate(), block());
        long faults = 0;
        int faultingBlock = -1, started = 0;
        onFreshStack (shift * shiftStep,
                      [&]
                      {
                          for (int b = 0; b < blocksFor (1.0); ++b)
                              playBlock (buffer, midi);
                          head.playing = true;
                          for (int b = 0; b < blocksFor (0.5); ++b)
                          {
                              const auto before = threadMinorFaults();
                              started += playBlock (buffer, midi) ? 1 : 0;
                              const auto made = threadMinorFaults() - before;
                              if (made > 0 && faultingBlock < 0)
                                  faultingBlock = b;
                              faults += made;
                          }
                      });
        EXPECT_GT (started, 0) << "shifted by " << shift * shiftStep;
        EXPECT_EQ (faults, 0) << "shifted by " << shift * shiftStep << " bytes: the first in block " << faultingBlock
                              << " of the start";
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAtThirtyTwo, PluginBundleStartFaults,
                          ::testing::Values (HostCase{ 96000.0, 32 }, HostCase{ 44100.0, 32 }, HostCase{ 48000.0, 32 }),
                          [] (const auto& info) {
                              return juce::String ((int)info.param.rate).toStdString() + "Hz_"
                                     + std::to_string (info.param.block);
                          });

#endif
