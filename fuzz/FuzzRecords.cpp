// Every engine byte-record decoder, on text and on raw record bytes. A record that decodes must
// encode again to the same text: a reader that accepts what its writer cannot reproduce would
// drift from save to save.
#include "engine/base/KVByteRecord.h"
#include "engine/dice/KVDice.h"
#include "engine/playhead/KVPlayhead.h"
#include "engine/sequencer/KVSequencerModel.h"
#include "engine/track/KVTrackRecord.h"
#include "fuzz/FuzzSupport.h"
#include "shared/KVText.h"

#include <cstdint>

namespace
{
template<typename Record>
void fixedRecord (const juce::String& text)
{
    Record a;
    a.deserialize (text);
    const auto once = a.serialize();
    Record b;
    b.deserialize (once);

    if (b.serialize() != once)
        KVFuzz::fail ("a fixed-size record does not round-trip");
}

void trackMap (const juce::String& text, uint8_t version)
{
    KVPlayheadTrackBase map;

    if (!KVTrackRecord::deserialize (map, text, version))
        return;

    const auto once = KVTrackRecord::serialize (map);
    KVPlayheadTrackBase again;

    if (!KVTrackRecord::deserialize (again, once, 2) || KVTrackRecord::serialize (again) != once)
        KVFuzz::fail ("a track map record does not round-trip");
}

void pattern (const juce::String& text)
{
    static KVPlayheadBase transport;
    static KVSequencerModel model (transport);
    KVSteps steps{}, locks{};

    if (!model.deserializePattern (text, &steps, &locks))
        return;

    const auto once = model.serializePattern (&steps, &locks);
    KVSteps steps2{}, locks2{};

    if (!model.deserializePattern (once, &steps2, &locks2) || steps2 != steps || locks2 != locks)
        KVFuzz::fail ("a pattern record does not round-trip");
}

void all (const juce::String& text)
{
    juce::MemoryBlock bytes;
    KVByteRecord::decodeUpTo (text, 5 * 65, bytes);
    KVByteRecord::decode (text, 14, bytes);
    fixedRecord<KVDiceBase> (text);
    fixedRecord<KVDiceTrackBase> (text);
    trackMap (text, 1);
    trackMap (text, 2);
    pattern (text);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    KVFuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    // The first byte chooses: the rest as record text, or as the bytes of a record whose text a
    // writer would have made (reaching the field readers behind the text checks).
    const auto mode = data[0] & 1;
    ++data, --size;

    if (mode == 0)
    {
        if (const auto text = KVText::decodeUtf8 (data, size))
            all (*text);
    }
    else
    {
        all (KVByteRecord::encode (juce::MemoryBlock (data, size)));
    }

    return 0;
}
