// Crafted host states through the built bundle and JUCE's VST3 layers: every one is refused
// without harm (deep nesting included), and the state before it (with its 24 snapshots) stays in
// place.
#include "tests/support/PluginLoads.h"
#include "tests/support/TestSupport.h"
#include "tools/hosting/KVDemoState.h"
#include "tools/hosting/KVPluginHost.h"

#include <gtest/gtest.h>

namespace
{
// A failed load is only recorded here, because ASSERT cannot be used in a function that returns a
// value. The caller gets null and has to stop itself.
std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    juce::String error;
    auto plugin = KVPluginHost::load (juce::File (TAVORIN_VST3_BUNDLE), 44100.0, 256, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// Prepares the plug-in and waits until it has loaded the samples of the state it was handed.
void settle (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (44100.0, 256);
    KVTest::waitForPluginLoads (plugin);
}

/** A state with every one of the 24 snapshot slots stored, each with a pattern of its own. */
std::unique_ptr<juce::XmlElement> stateWithSnapshots (const std::array<juce::File, 6>& loops)
{
    auto state = KVDemoState::build (loops, KVDemoState::demoPattern(), 77);
    // The slots share this one text. What tells them apart is the attributes, above all "mv",
    // which runs from 40 to 63, and "range-r", from 0.5 to 0.73.
    const auto pattern = state->getChildByName ("Sequencer")->getAllSubText();
    auto* snapshots = state->createNewChildElement ("Snapshots");

    for (int i = 0; i < 24; ++i)
    {
        auto* slot = snapshots->createNewChildElement ("S");
        slot->setAttribute ("user", 1);
        slot->setAttribute ("lock", i % 2);
        slot->setAttribute ("quant", i % 6);
        slot->setAttribute ("range-l", 0.0);
        slot->setAttribute ("range-r", 0.5 + i / 100.0);
        auto* sequencer = slot->createNewChildElement ("Sequencer");
        sequencer->setAttribute ("mv", 40 + i);
        sequencer->addTextElement (pattern);
    }

    return state;
}

// Counts only slots with a "Sequencer" child, so a slot that came back with bare attributes does
// not count. A state without "Snapshots" gives 0.
int storedSnapshots (const juce::XmlElement& state)
{
    int count = 0;
    if (const auto* snapshots = state.getChildByName ("Snapshots"))
        for (auto* slot : snapshots->getChildIterator())
            count += slot->getChildByName ("Sequencer") != nullptr ? 1 : 0;
    return count;
}

// Joins the parts in order with nothing between them, so each layout below can be read as a list
// of its fields.
juce::MemoryBlock bytes (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryOutputStream out;
    for (const auto& p : parts)
        out.write (p.getData(), p.getSize());
    return out.getMemoryBlock();
}

// Leaves out the terminating zero, and would stop at a zero inside the text. Whoever needs either
// has to add it: vc2 appends its own closing zero.
juce::MemoryBlock text (const char* s)
{
    return { s, std::strlen (s) };
}

// The cast keeps the bit pattern, so negative sizes can be written too: -5 becomes ff ff ff fb.
juce::MemoryBlock bigEndian (juce::int32 v)
{
    const auto be = juce::ByteOrder::swapIfLittleEndian ((juce::uint32)v);
    return { &be, 4 };
}

juce::MemoryBlock littleEndian64 (juce::uint64 v)
{
    const auto le = juce::ByteOrder::swapIfBigEndian (v);
    return { &le, 8 };
}

/** JUCE's binary XML layout around raw text, with a declared length of the caller's choice. */
juce::MemoryBlock vc2 (const juce::MemoryBlock& body, juce::uint32 declaredLength)
{
    // The declared length counts the text alone, without the eight header bytes or the closing
    // zero. An honest blob for 1000 bytes of text declares 1000 and is 1009 bytes long.
    const auto le = juce::ByteOrder::swapIfBigEndian (declaredLength);
    return bytes ({ text ("VC2!"), { &le, 4 }, body, juce::MemoryBlock (1, true) });
}

/** The VST2-compatible bank ("CcnK" ... "FBCh") that JUCE's VST3 client writes around a chunk. */
juce::MemoryBlock bank (const juce::MemoryBlock& chunk, juce::int32 declaredSize)
{
    // 160 bytes come before the chunk. The first size leaves out the magic and itself, hence 152:
    // a 1000-byte chunk gives 1152. That size always follows the real chunk; only the last field,
    // right before the chunk, takes the caller's declaredSize.
    return bytes ({ text ("CcnK"), bigEndian (152 + (juce::int32)chunk.getSize()), text ("FBCh"), bigEndian (2),
                    text ("Tvrn"), bigEndian (1), bigEndian (1), bigEndian (0), juce::MemoryBlock (124, true),
                    bigEndian (declaredSize), chunk });
}

// Two words follow the header size, so 8 is the value that matches the layout. Any other value
// points somewhere else than the start of `rest`.
juce::MemoryBlock vstw (juce::int32 headerSize, const juce::MemoryBlock& rest)
{
    return bytes ({ text ("VstW"), bigEndian (headerSize), bigEndian (1), bigEndian (0), rest });
}

struct Crafted
{
    const char* name;
    juce::MemoryBlock blob;
};

// `other` has to be a readable state, since its text is the raw material for most cases. It should
// differ from the state the plug-in holds, or an accepted blob would go unnoticed.
std::vector<Crafted> craftedStates (const juce::MemoryBlock& other)
{
    const auto otherText = KVDemoState::fromBlob (other)->toString (juce::XmlElement::TextFormat().singleLine());
    const juce::MemoryBlock full (otherText.toRawUTF8(), otherText.getNumBytesAsUTF8());
    const auto fullLength = (juce::uint32)full.getSize();
    const auto dice = otherText.indexOf ("<Dice");
    EXPECT_GT (dice, 0);
    // The index counts characters but is used as a byte offset; the two agree as long as the text
    // before it is plain ASCII. The cut falls 40 bytes past the start of the tag.
    const juce::MemoryBlock cutInDice (full.getData(), (size_t)dice + 40);

    // Invalid UTF-8 in an attribute value: an overlong '/', a lone lead byte, a stray
    // continuation, a surrogate, and a lead byte right before the closing zero.
    auto withBytes = [&] (const std::string& bad)
    {
        // The "@" only marks the place. The bad bytes are spliced in on the raw memory, so they
        // never pass through a juce::String. The first "@" in the text has to be this one.
        auto t = otherText.replace ("pv=\"1.2.0\"", "pv=\"1.2.0@\"");
        juce::MemoryBlock b (t.toRawUTF8(), t.getNumBytesAsUTF8());
        const auto at = (size_t)juce::String (t).indexOf ("@");
        juce::MemoryOutputStream out;
        out.write (b.getData(), at);
        out.write (bad.data(), bad.size());
        out.write (static_cast<const char*> (b.getData()) + at + 1, b.getSize() - at - 1);
        return vc2 (out.getMemoryBlock(), (juce::uint32)out.getDataSize());
    };
    auto endingIn = [&] (const char* bad)
    {
        // Appended after the whole document, so that the zero added by vc2 is the very next byte,
        // where a decoder would look for a continuation.
        auto b = bytes ({ full, text (bad) });
        return vc2 (b, (juce::uint32)b.getSize());
    };

    // Nesting deep enough to overflow the stack of JUCE's recursive parser, inside the other
    // document: read, it would replace the state.
    auto nestedIn = [&] (int depth)
    {
        // The last "</" opens the root's closing tag, so the nest becomes the root's last child
        // and the document stays well formed. Depth 2 inserts <N><N></N></N>: depth is the only
        // thing wrong with it.
        const auto close = otherText.lastIndexOf ("</");
        juce::MemoryOutputStream out;
        out << otherText.substring (0, close);
        for (int i = 0; i < depth; ++i)
            out << "<N>";
        for (int i = 0; i < depth; ++i)
            out << "</N>";
        out << otherText.substring (close);
        return vc2 (out.getMemoryBlock(), (juce::uint32)out.getDataSize());
    };

    const auto good = vc2 (full, fullLength);
    // The size before the marker has all its low 32 bits clear, so it is huge as a 64-bit number
    // but 0 once narrowed to 32 bits.
    const auto trailer =
        bytes ({ good, littleEndian64 (0), littleEndian64 (0x7fffffff00000000ull), text ("JUCEPrivateData") });
    // 27 bytes in all, claiming 100 bytes of private data.
    const auto shortTrailer = bytes ({ text ("VC2!"), littleEndian64 (100), text ("JUCEPrivateData") });

    // Each entry breaks one thing. The cut bank keeps 100 of its 160 header bytes; 0xffffffff plus
    // the eight bytes before the text wraps to 7 in 32 bits; the embedded zero needs std::string's
    // explicit length to survive.
    return {
        { "8-byte CcnK", bytes ({ text ("CcnK"), bigEndian (0) }) },
        { "CcnK cut inside its header", juce::MemoryBlock (bank ({}, 0).getData(), 100) },
        { "CcnK with a negative chunk size", bank (good, -5) },
        { "short VstW", bytes ({ text ("VstW"), bigEndian (8) }) },
        { "VstW header beyond the data", vstw (0x7ffffff0, {}) },
        { "VstW with a negative header", vstw (-100, {}) },
        { "VstW around a short CcnK", vstw (8, bytes ({ text ("CcnK"), bigEndian (0) })) },
        { "bad JUCEPrivateData trailer", trailer },
        { "JUCEPrivateData trailer longer than the state", shortTrailer },
        { "blob length larger than the data", vc2 (full, fullLength + 5000) },
        { "blob length wraps around", vc2 (full, 0xffffffffu) },
        { "truncated inside <Dice>", vc2 (cutInDice, fullLength) },
        { "truncated inside <Dice>, honest length", vc2 (cutInDice, (juce::uint32)cutInDice.getSize()) },
        { "no closing zero", juce::MemoryBlock (good.getData(), good.getSize() - 1) },
        { "overlong UTF-8", withBytes ("\xc0\xaf") },
        { "overlong three-byte UTF-8", withBytes ("\xe0\x80\xaf") },
        { "lone lead byte", withBytes ("\xe2") },
        { "stray continuation byte", withBytes ("\x80") },
        { "UTF-16 surrogate", withBytes ("\xed\xa0\x80") },
        { "above U+10FFFF", withBytes ("\xf4\x90\x80\x80") },
        { "lead byte before the closing zero", endingIn ("\xf0") },
        { "zero inside the text", withBytes (std::string ("a\0b", 3)) },
        { "nested 10 k deep", nestedIn (10000) },
        { "nested 30 k deep", nestedIn (30000) },
        { "nested 1 M deep", nestedIn (1000000) },
    };
}
} // namespace

TEST (PluginHostileState, CraftedStatesLeaveTheProcessAndThePreviousStateAlone)
{
    KVTest::ScopedTempHome home;
    const auto loops = KVDemoState::factoryLoops (juce::File (TAVORIN_VST3_BUNDLE));
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);

    // Every crafted state carries another complete document: applied, it would show.
    KVPluginHost::setOwnState (*plugin, KVDemoState::toBlob (*KVDemoState::build ({}, KVDemoState::Pattern{}, 3)));
    settle (*plugin);
    // Read back from the plug-in rather than reused from the builder, so the crafted blobs start
    // from a document in the form the plug-in itself writes.
    const auto otherBlob = KVPluginHost::getOwnState (*plugin);
    ASSERT_GT (otherBlob.getSize(), 1000u);

    KVPluginHost::setOwnState (*plugin, KVDemoState::toBlob (*stateWithSnapshots (loops)));
    settle (*plugin);
    // The baseline is the plug-in's own output as well, so the loop compares two texts from the
    // same writer and any difference comes from the state.
    const auto before = KVPluginHost::getOwnState (*plugin);
    const auto beforeXml = KVDemoState::fromBlob (before);
    ASSERT_NE (beforeXml, nullptr);
    ASSERT_EQ (storedSnapshots (*beforeXml), 24);

    juce::AudioBuffer<float> block (plugin->getTotalNumOutputChannels(), 256);
    juce::MidiBuffer midi;
    plugin->prepareToPlay (44100.0, 256);

    for (const auto& crafted : craftedStates (otherBlob))
    {
        // Nothing is reinstalled between cases. If one blob gets through, the cases after it fail
        // too, so the first name reported is the one to look at.
        KVPluginHost::setOwnState (*plugin, crafted.blob);
        settle (*plugin);
        block.clear();
        // Runs the audio path after each refusal; the output itself is not checked.
        plugin->processBlock (block, midi);

        const auto after = KVDemoState::fromBlob (KVPluginHost::getOwnState (*plugin));
        ASSERT_NE (after, nullptr) << crafted.name;
        EXPECT_EQ (after->toString(), beforeXml->toString()) << crafted.name;
        EXPECT_EQ (storedSnapshots (*after), 24) << crafted.name;
    }

    // The control: the same document, uncut, is read.
    KVPluginHost::setOwnState (*plugin, otherBlob);
    settle (*plugin);
    // Without this, a plug-in that ignored every state handed to it would pass the loop above.
    EXPECT_NE (KVDemoState::fromBlob (KVPluginHost::getOwnState (*plugin))->toString(), beforeXml->toString());

    plugin->releaseResources();
}

TEST (PluginHostileState, WellFormedVst2BanksAreStillRead)
{
    // The bounds checks must not cost the VST2-compatible layouts their valid cases.
    KVTest::ScopedTempHome home;
    auto plugin = loadBundle();
    ASSERT_NE (plugin, nullptr);

    auto state = KVDemoState::build ({}, KVDemoState::demoPattern(), 9);
    const auto blob = KVDemoState::toBlob (*state);

    // An exact bank, the same bank inside a VstW header, and a bank declaring 1000 bytes more than
    // it holds, which still has to be read.
    for (const auto& wrapped :
         { bank (blob, (juce::int32)blob.getSize()), vstw (8, bank (blob, (juce::int32)blob.getSize())),
           bank (blob, (juce::int32)blob.getSize() + 1000) })
    {
        // Puts an empty pattern in place first. Otherwise the pattern left by the previous layout
        // would let an unread one pass.
        KVPluginHost::setOwnState (*plugin, KVDemoState::toBlob (*KVDemoState::build ({}, {}, 0)));
        settle (*plugin);
        const auto reset = KVDemoState::fromBlob (KVPluginHost::getOwnState (*plugin))->toString();

        KVPluginHost::setOwnState (*plugin, wrapped);
        settle (*plugin);
        const auto read = KVDemoState::fromBlob (KVPluginHost::getOwnState (*plugin));
        ASSERT_NE (read, nullptr);
        EXPECT_NE (read->toString(), reset);
        // Only the pattern text is compared with the source, so the rest of the document may be
        // written back differently.
        EXPECT_EQ (read->getChildByName ("Sequencer")->getAllSubText(),
                   state->getChildByName ("Sequencer")->getAllSubText());
    }
}
