// A stream of arbitrary MIDI against a mapping, as devices and the host deliver it to the MIDI
// manager (KVMidiManager::handleIncomingMidiMessage, and host MIDI through the processor's block),
// with learn mode switched on and off in between. The input is a list of operations:
//   op % 8 == 0  a mapping record of up to 15 records (5 bytes each) replaces the mapping
//            1   learn index (next byte, 255 and anything past the table stops learning)
//            2   a 3-byte message from a device
//            3   a message of 1-3 bytes (length from the op) from the host, then a block
//            4   mapping channel, a zone's channel and all zone octaves (6 bytes)
//            5   up to 7 raw bytes as one host event, then a block
//            6   a block
//            7   host input off or on
// Invariants: a learnt number has one holder (unless a record gave it several); the state the
// processor writes after the stream reads back to itself, so every value the commands set stayed
// within what the readers accept; no exception escapes.
#include "engine/base/KVByteRecord.h"
#include "fuzz/FuzzModel.h"

#include <cstdint>

namespace
{
struct Reader
{
    const uint8_t* data;
    size_t size;

    bool empty() const { return size == 0; }
    uint8_t next()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
};

juce::MemoryBlock& baseline()
{
    static juce::MemoryBlock b;
    return b;
}

void checkOneHolder (const KVMidiMapping& mapping)
{
    std::array<int, 256> ccs{}, notes{};
    for (const auto& c : mapping.getControllers())
    {
        if (c.cc != 255 && ++ccs[c.cc] > 1)
            KVFuzz::fail ("a learnt controller number has two holders");
        if (c.note != 255 && ++notes[c.note] > 1)
            KVFuzz::fail ("a learnt note has two holders");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KVFuzz::startModel();
    baseline() = KVFuzz::hostState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = KVFuzz::model();
    auto& midi = p.getManager().getMidiManager();
    auto& mapping = midi.getMapping();

    // Every input starts from the same state, mapping and learn index.
    p.setStateInformation (baseline().getData(), (int)baseline().getSize());
    mapping.setLearnIndex (-1);
    midi.setHostInput (true);
    bool recordApplied = false;

    Reader in{ data, size };

    try
    {
        while (!in.empty())
        {
            const auto op = in.next();

            switch (op % 8)
            {
                case 0:
                {
                    juce::MemoryBlock record;
                    const auto bytes = (size_t)(op >> 3) * KVMidiMapping::recordBytes;
                    for (size_t i = 0; i < bytes && !in.empty(); ++i)
                        record.append (&in.data[0], 1), in.next();
                    const juce::ScopedLock sl (midi.getLock());
                    mapping.deserialize (KVByteRecord::encode (record));
                    recordApplied = true;
                    break;
                }
                case 1:
                {
                    const auto index = in.next();
                    mapping.setLearnIndex (index == 255 ? (int16_t)-1 : (int16_t)index);
                    break;
                }
                case 2:
                {
                    const uint8_t raw[3] = { in.next(), in.next(), in.next() };
                    midi.handleIncomingMidiMessage (nullptr, juce::MidiMessage (raw, 3));
                    break;
                }
                case 3:
                case 5:
                {
                    const auto length = op % 8 == 3 ? 1 + (op >> 3) % 3 : 1 + (op >> 3) % 7;
                    uint8_t raw[8]{};
                    for (int i = 0; i < length; ++i)
                        raw[i] = in.next();
                    juce::MidiBuffer events;
                    events.addEvent (raw, length, 0);
                    KVFuzz::block (events);
                    break;
                }
                case 4:
                {
                    midi.setMappingChannel ((uint8_t)(in.next() % 17));
                    midi.setZoneChannel ((uint8_t)(op >> 3), (uint8_t)(in.next() % 17));
                    std::array<uint8_t, KVMidiManager::numZones> octaves{};
                    for (auto& o : octaves)
                        o = (uint8_t)(in.next() % 12);
                    midi.setZoneOctaves (octaves);
                    break;
                }
                case 6:
                {
                    juce::MidiBuffer none;
                    KVFuzz::block (none);
                    break;
                }
                default:
                    midi.setHostInput ((op >> 3) & 1);
                    break;
            }

            if (!recordApplied)
                checkOneHolder (mapping);
        }
    }
    catch (...)
    {
        KVFuzz::fail ("an exception escaped a MIDI message");
    }

    // Queued keys are applied and queued notifications delivered, as the host's loop would.
    juce::MidiBuffer none;
    KVFuzz::block (none);
    KVFuzz::settle();

    const auto first = KVFuzz::hostState();
    p.setStateInformation (first.getData(), (int)first.getSize());
    KVFuzz::settle();

    if (KVFuzz::hostState() != first)
        KVFuzz::fail ("the state after a MIDI stream does not read back to itself");

    return 0;
}
