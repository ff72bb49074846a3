// Hostile MIDI through the built bundle: SysEx events whose size cannot be true, from JUCE's
// VST3 hosting and from a host's own event list, are dropped without harm, while the notes
// around them still play; and MIDI settings outside their ranges load clamped.
#include "tests/support/PluginLoads.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <dlfcn.h>

namespace
{
namespace Vst = Steinberg::Vst;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;
constexpr int keyTwelveNote = 48; // the solo zone's default octave: performance key 12, solo ALL

std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    juce::String error;
    auto plugin = KVPluginHost::load (juce::File (TAVORIN_VST3_BUNDLE), sampleRate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// Prepares the plug-in and waits until it has loaded the samples of the state it was handed.
void settle (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (sampleRate, blockSize);
    KVTest::waitForPluginLoads (plugin);
}

/** The factory loops in performance mode: silent until key 12 is pressed, silent again after its
    release. A note that does not arrive shows in the audio. */
std::unique_ptr<juce::XmlElement> performanceState()
{
    auto state = KVDemoState::build (KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE)),
                                     KVDemoState::demoPattern(), 5);
    auto* playhead = state->getChildByName ("Playhead");
    playhead->setAttribute ("sync", 0);
    playhead->setAttribute ("perform", 1);
    return state;
}

/** The loudest sample of the main bus over `numSamples`, rendered block by block with no MIDI. */
float renderPeak (juce::AudioPluginInstance& plugin, int numSamples, int tailOnly = 0)
{
    juce::AudioBuffer<float> block (plugin.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer none;
    float peak = 0.0f;

    for (int done = 0; done < numSamples; done += blockSize)
    {
        block.clear();
        plugin.processBlock (block, none);
        if (done + blockSize > numSamples - (tailOnly > 0 ? tailOnly : numSamples))
            for (int c = 0; c < plugin.getMainBusNumOutputChannels(); ++c)
                peak = juce::jmax (peak, block.getMagnitude (c, 0, blockSize));
    }

    return peak;
}

/** A host's event list, handed over exactly as filled: sizes and pointers are not checked. */
class RawEventList final : public Vst::IEventList
{
public:
    explicit RawEventList (std::vector<Vst::Event> e) : events (std::move (e)) {}

    Steinberg::int32 PLUGIN_API getEventCount() override { return (Steinberg::int32)events.size(); }

    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return Steinberg::kInvalidArgument;
        e = events[(size_t)index];
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API addEvent (Vst::Event&) override { return Steinberg::kNotImplemented; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<Vst::Event> events;
};

Vst::Event noteEvent (bool on, int offset)
{
    Vst::Event e{};
    e.sampleOffset = offset;
    e.type = on ? Vst::Event::kNoteOnEvent : Vst::Event::kNoteOffEvent;
    if (on)
    {
        e.noteOn.pitch = keyTwelveNote;
        e.noteOn.velocity = 1.0f;
        e.noteOn.noteId = -1;
    }
    else
    {
        e.noteOff.pitch = keyTwelveNote;
        e.noteOff.noteId = -1;
    }
    return e;
}

// A SysEx body as VST3 hosts send it; it lives as long as the test binary.
const Steinberg::uint8 sysExBody[] = { 0x7e, 0x7f, 0x06, 0x01 };

Vst::Event dataEvent (int offset, const Steinberg::uint8* bytes, Steinberg::uint32 size,
                      Steinberg::uint32 type = Vst::DataEvent::kMidiSysEx)
{
    Vst::Event e{};
    e.sampleOffset = offset;
    e.type = Vst::Event::kDataEvent;
    e.data.bytes = bytes;
    e.data.size = size;
    e.data.type = type;
    return e;
}

Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct FindComponent : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Vst::IComponent* component = nullptr;
    } find;
    plugin.getExtensions (find);
    return find.component;
}

/** One block through the plug-in's own IAudioProcessor::process, with the host's events as
    given; the buses as JUCE's hosting arranged them. False when the plug-in refuses the call. */
bool processWithEvents (juce::AudioPluginInstance& plugin, std::vector<Vst::Event> events)
{
    auto* component = componentOf (plugin);
    if (component == nullptr)
        return false;

    Vst::IAudioProcessor* processor = nullptr;
    if (component->queryInterface (Vst::IAudioProcessor_iid, (void**)&processor) != Steinberg::kResultOk)
        return false;

    std::vector<std::vector<float>> channels;
    std::vector<std::vector<float*>> pointers;
    std::array<std::vector<Vst::AudioBusBuffers>, 2> buses; // inputs, outputs

    for (auto direction : { Vst::kInput, Vst::kOutput })
    {
        for (Steinberg::int32 b = 0; b < component->getBusCount (Vst::kAudio, direction); ++b)
        {
            Vst::SpeakerArrangement arrangement = 0;
            processor->getBusArrangement (direction, b, arrangement);
            auto& ptrs = pointers.emplace_back();
            for (int c = 0; c < Vst::SpeakerArr::getChannelCount (arrangement); ++c)
                ptrs.push_back (channels.emplace_back ((size_t)blockSize, 0.0f).data());
        }
    }

    size_t next = 0;
    for (auto direction : { Vst::kInput, Vst::kOutput })
        for (Steinberg::int32 b = 0; b < component->getBusCount (Vst::kAudio, direction); ++b, ++next)
        {
            Vst::AudioBusBuffers bus{};
            bus.numChannels = (Steinberg::int32)pointers[next].size();
            bus.channelBuffers32 = pointers[next].data();
            buses[direction == Vst::kInput ? 0 : 1].push_back (bus);
        }

    RawEventList list (std::move (events));
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = (Steinberg::int32)buses[0].size();
    data.numOutputs = (Steinberg::int32)buses[1].size();
    data.inputs = buses[0].empty() ? nullptr : buses[0].data();
    data.outputs = buses[1].data();
    data.inputEvents = &list;

    const auto result = processor->process (data);
    processor->release();
    return result == Steinberg::kResultOk;
}

struct HostileSysEx
{
    const char* name;
    std::function<Vst::Event (int offset)> make;
};

void PrintTo (const HostileSysEx& c, std::ostream* os)
{
    *os << c.name;
}

/** The bundle with the performance state installed, settled and prepared; null when it does not
    load. */
std::unique_ptr<juce::AudioPluginInstance> loadPlayingPerformance()
{
    auto plugin = loadBundle();
    if (plugin == nullptr)
        return nullptr;

    KVPluginHost::setOwnState (*plugin, KVDemoState::toBlob (*performanceState()));
    settle (*plugin);
    return plugin;
}

class PluginHostileSysEx : public ::testing::TestWithParam<HostileSysEx>
{
};
} // namespace

TEST (PluginHostileMidi, ALoneF0FromJucesHostingIsDroppedAndTheNotesAroundItPlay)
{
    // JUCE's VST3 hosting turns a one-byte F0 into a data event of size 0xffffffff, pointing just
    // past the byte: what crashed the host.
    KVTest::ScopedTempHome home;
    auto plugin = loadPlayingPerformance();
    ASSERT_NE (plugin, nullptr);

    const juce::uint8 loneF0[] = { 0xf0 };
    const auto normal = juce::MidiMessage::createSysExMessage (sysExBody, (int)sizeof (sysExBody));
    juce::AudioBuffer<float> block (plugin->getTotalNumOutputChannels(), blockSize);

    EXPECT_EQ (renderPeak (*plugin, blockSize * 20), 0.0f) << "silent before the key";

    juce::MidiBuffer press;
    press.addEvent (loneF0, 1, 0);
    press.addEvent (juce::MidiMessage::noteOn (1, keyTwelveNote, 1.0f), 1);
    press.addEvent (normal, 2);
    press.addEvent (loneF0, 1, 3);
    block.clear();
    plugin->processBlock (block, press);
    EXPECT_GT (renderPeak (*plugin, (int)sampleRate), 0.01f) << "the key before the lone F0s plays";

    juce::MidiBuffer release;
    release.addEvent (loneF0, 1, 0);
    release.addEvent (normal, 1);
    release.addEvent (juce::MidiMessage::noteOff (1, keyTwelveNote), 2);
    release.addEvent (loneF0, 1, 3);
    block.clear();
    plugin->processBlock (block, release);
    EXPECT_LT (renderPeak (*plugin, (int)sampleRate, (int)sampleRate / 4), 0.001f)
        << "the release after the lone F0s stops the transport";

    plugin->releaseResources();
}

TEST_P (PluginHostileSysEx, IsDroppedAndTheNotesAroundItPlay)
{
    // A host's own event list reaches the plug-in's process() unchanged: the sizes below are
    // what a broken or hostile host may send, and none may be read.
    KVTest::ScopedTempHome home;
    auto plugin = loadPlayingPerformance();
    ASSERT_NE (plugin, nullptr);
    const auto& hostile = GetParam().make;

    EXPECT_EQ (renderPeak (*plugin, blockSize * 20), 0.0f) << "silent before the key";

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (processWithEvents (*plugin, { hostile (0), noteEvent (true, 1), hostile (2),
                                                   dataEvent (3, sysExBody, (Steinberg::uint32)sizeof (sysExBody)),
                                                   hostile (4) }));
        EXPECT_GT (renderPeak (*plugin, (int)sampleRate), 0.01f) << "the key between them plays";

        ASSERT_TRUE (
            processWithEvents (*plugin, { hostile (0), dataEvent (1, sysExBody, (Steinberg::uint32)sizeof (sysExBody)),
                                          hostile (2), noteEvent (false, 3), hostile (4) }));
        EXPECT_LT (renderPeak (*plugin, (int)sampleRate, (int)sampleRate / 4), 0.001f)
            << "the release between them stops the transport";
    }

    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (
    Sizes, PluginHostileSysEx,
    ::testing::Values (
        HostileSysEx{ "size 0xffffffff", [] (int at) { return dataEvent (at, sysExBody, 0xffffffffu); } },
        HostileSysEx{ "size 0xfffffffe", [] (int at) { return dataEvent (at, sysExBody, 0xfffffffeu); } },
        HostileSysEx{ "size 0x80000000", [] (int at) { return dataEvent (at, sysExBody, 0x80000000u); } },
        HostileSysEx{ "size 0x7fffffff", [] (int at) { return dataEvent (at, sysExBody, 0x7fffffffu); } },
        HostileSysEx{ "size 16 MiB", [] (int at) { return dataEvent (at, sysExBody, 1u << 24); } },
        HostileSysEx{ "size 0", [] (int at) { return dataEvent (at, sysExBody, 0); } },
        HostileSysEx{ "no bytes", [] (int at) { return dataEvent (at, nullptr, 4); } },
        HostileSysEx{ "not a SysEx", [] (int at) { return dataEvent (at, sysExBody, 0xffffffffu, 7); } }),
    [] (const auto& info)
    {
        auto name = juce::String (info.param.name)
                        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

namespace
{
/** A host state whose "Midi" element carries in-range settings, one of them replaced. */
juce::MemoryBlock stateWithMidi (const char* attribute, const char* value)
{
    auto state = KVDemoState::build ({}, KVDemoState::demoPattern(), 21);
    auto* midi = state->createNewChildElement ("State")->createNewChildElement ("Midi");
    const std::pair<const char*, const char*> settings[] = { { "host-input", "1" }, { "mc", "5" },  { "pc0", "2" },
                                                             { "po0", "2" },        { "pc1", "0" }, { "po1", "4" },
                                                             { "pc2", "9" },        { "po2", "7" }, { "pc3", "16" },
                                                             { "po3", "8" } };
    for (const auto& [name, v] : settings)
        midi->setAttribute (name, v);
    midi->setAttribute (attribute, value);
    return KVDemoState::toBlob (*state);
}

const juce::XmlElement* midiOf (const juce::XmlElement& state)
{
    const auto* s = state.getChildByName ("State");
    return s != nullptr ? s->getChildByName ("Midi") : nullptr;
}
} // namespace

TEST (PluginHostileMidi, OutOfRangeMidiSettingsLoadClampedAndChangeNothingElse)
{
    KVTest::ScopedTempHome home;
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);

    const struct
    {
        const char* attribute;
        const char* stored;
        const char* clamped;
    } cases[] = { { "mc", "-1", "0" },   { "mc", "17", "16" },  { "mc", "300", "16" }, { "mc", "255", "16" },
                  { "mc", "16", "16" },  { "pc0", "-1", "0" },  { "pc1", "17", "16" }, { "pc3", "999", "16" },
                  { "po0", "200", "9" }, { "po1", "-1", "0" },  { "po2", "11", "9" },  { "po3", "-300", "0" },
                  { "po3", "10", "9" },  { "po0", "256", "9" }, { "po1", "9", "9" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + "=" + c.stored);

        // What the same state with the clamped value reads as: the whole document must match it.
        KVPluginHost::setOwnState (*plugin, stateWithMidi (c.attribute, c.clamped));
        settle (*plugin);
        const auto expected = KVDemoState::fromBlob (KVPluginHost::getOwnState (*plugin));
        ASSERT_NE (expected, nullptr);
        ASSERT_NE (midiOf (*expected), nullptr);
        ASSERT_EQ (midiOf (*expected)->getStringAttribute (c.attribute), c.clamped);

        // Another document in between, with another value in range: a state or a value not read
        // at all could not match.
        auto other = KVDemoState::build ({}, {}, 3);
        other->createNewChildElement ("State")->createNewChildElement ("Midi")->setAttribute (c.attribute, 3);
        KVPluginHost::setOwnState (*plugin, KVDemoState::toBlob (*other));
        settle (*plugin);
        ASSERT_EQ (
            midiOf (*KVDemoState::fromBlob (KVPluginHost::getOwnState (*plugin)))->getStringAttribute (c.attribute),
            "3");

        KVPluginHost::setOwnState (*plugin, stateWithMidi (c.attribute, c.stored));
        settle (*plugin);
        const auto read = KVDemoState::fromBlob (KVPluginHost::getOwnState (*plugin));
        ASSERT_NE (read, nullptr);
        ASSERT_NE (midiOf (*read), nullptr);
        EXPECT_EQ (midiOf (*read)->getStringAttribute (c.attribute), c.clamped);
        EXPECT_EQ (read->toString(), expected->toString());
    }
}

TEST (PluginHostileMidi, ControllerAssignmentsOutsideTheTableAreRefused)
{
    // A host asks which parameter carries a controller on a channel; both numbers index a table.
    KVTest::ScopedTempHome home;
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);
    auto* component = componentOf (*plugin);
    ASSERT_NE (component, nullptr);
    Steinberg::TUID controllerClass{};
    ASSERT_EQ (component->getControllerClassId (controllerClass), Steinberg::kResultOk);

    // The module JUCE's hosting loaded: its factory makes the edit controller a host would talk to.
    const auto library = juce::File (TAVORIN_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Tavorin.so");
    auto* module = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (module, nullptr) << library.getFullPathName();
    using GetFactory = Steinberg::IPluginFactory* (*)();
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Vst::IEditController* controller = nullptr;
    ASSERT_EQ (factory->createInstance (controllerClass, Vst::IEditController_iid, (void**)&controller),
               Steinberg::kResultOk);
    Vst::IMidiMapping* mapping = nullptr;
    ASSERT_EQ (controller->queryInterface (Vst::IMidiMapping_iid, (void**)&mapping), Steinberg::kResultOk);

    const struct
    {
        int channel, controllerNumber;
        bool assigned;
    } cases[] = { { 0, 0, true },           { 15, Vst::kCountCtrlNumber - 1, true },
                  { 16, 0, false },         { -1, 0, false },
                  { 0, -1, false },         { 0, Vst::kCountCtrlNumber, false },
                  { 32767, 0, false },      { 0, 32767, false },
                  { -32768, -32768, false } };

    for (const auto& c : cases)
    {
        Vst::ParamID id = Vst::kNoParamId;
        const auto result = mapping->getMidiControllerAssignment (0, (Steinberg::int16)c.channel,
                                                                  (Vst::CtrlNumber)c.controllerNumber, id);
        EXPECT_EQ (result == Steinberg::kResultTrue, c.assigned) << c.channel << "/" << c.controllerNumber;
    }

    mapping->release();
    controller->release();
    factory->release();
    dlclose (module);
}
