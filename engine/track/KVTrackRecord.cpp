/*
 * Packs a track's settings and slices into a byte record and reads such a record back, with
 * base-64 text as the outer form. Writing and reading walk the fields in the same fixed order,
 * since the record holds no tags or lengths; the slicer mode comes first because it decides how
 * many slices follow. Reading fills a copy through a cursor that tolerates a short record, checks
 * and clamps it, then assigns it to the track in one go. Slice locks travel in lists of their own.
 */
#include "engine/track/KVTrackRecord.h"

#include "engine/base/KVByteRecord.h"

namespace KVTrackRecord
{
namespace
{
    // Both sizes recur in the header's maxMapRecordSize, which limits what deserialize accepts, so
    // they must change together.
    constexpr size_t headSize = 13;
    constexpr size_t sliceSize = 5;

    /** Reads bytes while they last; a field with no byte left keeps its value. */
    class FieldReader
    {
    public:
        // Keeps a reference, so the block must outlive the reader.
        explicit FieldReader (const juce::MemoryBlock& b) : block (b) {}

        bool remains() const { return pos < block.getSize(); }

        template<typename T>
        void byte (T& field)
        {
            if (!remains())
                return;

            if constexpr (std::is_enum_v<T>)
                field = kvCode<T> ((uint8_t)block[pos++]);
            else
                field = (T)(uint8_t)block[pos++];
        }

        void boolean (bool& field)
        {
            if (remains())
                field = block[pos++] != 0;
        }

        /** Little-endian 16 bits; with one byte left that byte becomes the low byte. */
        template<typename T>
        void word (T& field)
        {
            auto v = (uint16_t)field;

            // The cast to uint8_t stops sign extension: a byte of 0x80 or more would otherwise set
            // the high bits too. With 0x0102 in the field and only 0x05 left, the result is
            // 0x0105.
            if (remains())
                v = (uint16_t)((v & 0xff00) | (uint8_t)block[pos++]);
            if (remains())
                v = (uint16_t)((v & 0x00ff) | ((uint16_t)(uint8_t)block[pos++] << 8));

            field = (T)v;
        }

    private:
        const juce::MemoryBlock& block;
        size_t pos = 0;
    };

    int8_t clampSigned (int8_t v, int lo, int hi)
    {
        return (int8_t)juce::jlimit (lo, hi, (int)v);
    }
} // namespace

juce::MemoryBlock mapBytes (const KVPlayheadTrackBase& map)
{
    // The index is capped at 11 so that a bad mode cannot read past that table entry.
    const auto count = KVGlobal::sliceCounts[(size_t)juce::jmin (kvIndex (map.slicerMode), 11)];
    juce::MemoryBlock block (headSize + sliceSize * (size_t)count, true);
    auto* d = static_cast<uint8_t*> (block.getData());

    d[0] = (uint8_t)kvIndex (map.slicerMode);
    d[1] = (uint8_t)kvIndex (map.trackFactor);
    d[2] = (uint8_t)kvIndex (map.pitchMode);
    d[3] = (uint8_t)(map.pitchScale & 0xff);
    d[4] = (uint8_t)(map.pitchScale >> 8);
    d[5] = (uint8_t)map.pitch;
    d[6] = map.trim ? 1 : 0;
    // Going through uint16_t keeps the two's complement bits: an offset of -2 is 0xfffe, stored as
    // 0xfe then 0xff.
    d[7] = (uint8_t)((uint16_t)map.offset & 0xff);
    d[8] = (uint8_t)((uint16_t)map.offset >> 8);
    d[9] = map.solo ? 1 : 0;
    d[10] = map.mute ? 1 : 0;
    d[11] = map.volume;
    d[12] = (uint8_t)map.pan;

    for (int i = 0; i < count; ++i)
    {
        const auto& s = map.slices[(size_t)i];
        auto* p = d + headSize + sliceSize * (size_t)i;
        p[0] = s.target;
        p[1] = s.reverse ? 1 : 0;
        p[2] = s.density;
        p[3] = s.volume;
        p[4] = (uint8_t)s.pitch;
    }

    return block;
}

juce::String serialize (const KVPlayheadTrackBase& map)
{
    return mapBytes (map).toBase64Encoding();
}

bool deserialize (KVPlayheadTrackBase& map, const juce::String& text, uint8_t version)
{
    juce::MemoryBlock block;

    if (!KVByteRecord::decodeUpTo (text, maxMapRecordSize, block))
        return false;

    // Read into a copy first: a record whose table indices are out of range is refused whole.
    auto m = map;
    FieldReader r (block);
    r.byte (m.slicerMode);
    r.byte (m.trackFactor);
    r.byte (m.pitchMode);
    r.word (m.pitchScale);
    r.byte (m.pitch);
    r.boolean (m.trim);
    r.word (m.offset);
    r.boolean (m.solo);
    r.boolean (m.mute);
    r.byte (m.volume);

    // A version 1 record has its first slice where pan would be, so no byte may be consumed here.
    if (version < 2)
        m.pan = 0;
    else
        r.byte (m.pan);

    // Must come before the slice loop, which uses the slicer mode as a table index.
    if (kvIndex (m.slicerMode) >= (int)KVGlobal::sliceCounts.size()
        || kvIndex (m.trackFactor) >= (int)KVGlobal::trackFactors.size() || m.pitchMode > KVPitchMode::formantsOnly)
        return false;

    // Slices past this count, and fields the record is too short to fill, keep the values copied
    // from the track.
    for (int i = 0; i < KVGlobal::sliceCounts[(size_t)kvIndex (m.slicerMode)]; ++i)
    {
        auto& s = m.slices[(size_t)i];
        r.byte (s.target);
        r.boolean (s.reverse);
        r.byte (s.density);
        r.byte (s.volume);
        r.byte (s.pitch);

        // The limit is the array size, not the number of slices in use.
        s.target = (uint8_t)juce::jmin ((int)s.target, KVPlayheadTrackBase::maxSlices - 1);
        s.density = (uint8_t)juce::jmin ((int)s.density, 5);
        s.volume = (uint8_t)juce::jmin ((int)s.volume, 100);
        s.pitch = clampSigned (s.pitch, -12, 12);
    }

    m.pitchScale = (uint16_t)juce::jlimit (1, (int)KVGlobal::pitchScales.size(), (int)m.pitchScale);
    m.pitch = clampSigned (m.pitch, -12, 12);
    m.volume = (uint8_t)juce::jmin ((int)m.volume, 100);
    m.pan = clampSigned (m.pan, -50, 50);

    map = m;
    return true;
}

// With slices 1 and 3 of 4 locked, a unit gives 1, 3, 255; a unit without locks gives just 255, so
// the reader can still tell the units apart.
juce::String serializeLocks (const LockFlags& flags, int sliceCount)
{
    const auto count = juce::jlimit (0, KVPlayheadTrackBase::maxSlices, sliceCount);
    juce::MemoryOutputStream out;

    for (const auto& unit : flags)
    {
        for (int i = 0; i < count; ++i)
            if (unit[(size_t)i])
                out.writeByte ((char)i);

        out.writeByte ((char)listEnd);
    }

    return out.getMemoryBlock().toBase64Encoding();
}
} // namespace KVTrackRecord

juce::String KVPlayheadTrackBase::serialize() const
{
    return KVTrackRecord::serialize (*this);
}

void KVPlayheadTrackBase::deserialize (const juce::String& text, uint8_t version)
{
    // The result is dropped: a refused record leaves the track as it was.
    KVTrackRecord::deserialize (*this, text, version);
}
