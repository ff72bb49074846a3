// The bounded XML reader on deep and wide documents. The first byte chooses:
//  even: the rest is the text of one document;
//  odd:  the rest is [n: 2 bytes][m: 2 bytes] P 0 F 0 G 0 S: a document of P, F repeated 16n
//        times, G repeated 16m times, then S ("<a>" and "</a>" nest a million levels deep; "<a/>"
//        between "<r>" and "</r>" makes it wide), cut at a little past the size limit.
// Invariants: nothing crashes (a deep document would overflow the stack of JUCE's parser); a
// document read has no element deeper than the limit; the reader refuses as out of bounds
// exactly what the pre-scan finds too deep or too large.
#include "fuzz/FuzzSupport.h"
#include "shared/KVStateXml.h"
#include "shared/KVText.h"
#include "shared/KVXmlBounds.h"
#include "tests/support/XmlTreeDepth.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{
void check (const juce::String& text)
{
    const auto verdict = KVXmlBounds::scan ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });

    for (const bool outerOnly : { false, true })
    {
        const auto read = KVStateXml::parseTextChecked (text, outerOnly);

        if ((read.getStatus() == KVStateXml::ReadStatus::outOfBounds) != KVXmlBounds::isOutOfBounds (verdict))
            KVFuzz::fail ("the reader and the pre-scan disagree about the bounds");

        if (read.getStatus() == KVStateXml::ReadStatus::ok
            && (verdict != KVXmlBounds::Verdict::within
                || KVTest::xmlTreeDepth (*read.getRoot()) > KVXmlBounds::maxDepth))
            KVFuzz::fail ("a document deeper than the limit was read");
    }
}

std::string repeated (const std::string& unit, size_t times, size_t budget)
{
    std::string s;
    if (unit.empty() || budget > KVXmlBounds::maxBytes * 2)
        return s;
    times = std::min (times, budget / unit.size());
    s.reserve (unit.size() * times);
    for (size_t i = 0; i < times; ++i)
        s += unit;
    return s;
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

    const auto mode = data[0] & 1;
    ++data, --size;

    if (mode == 0)
    {
        if (const auto text = KVText::decodeUtf8 (data, size))
            check (*text);
        return 0;
    }

    if (size < 4)
        return 0;

    const size_t n = 16u * (size_t)((data[0] << 8) | data[1]), m = 16u * (size_t)((data[2] << 8) | data[3]);
    std::string parts[4];
    size_t part = 0;
    for (size_t i = 4; i < size; ++i)
    {
        if (data[i] == 0 && part < 3)
            ++part;
        else
            parts[part] += (char)data[i];
    }

    // A little past the limit, so both sides of it are reached.
    constexpr size_t budget = KVXmlBounds::maxBytes + 64;
    auto document = parts[0];
    document += repeated (parts[1], n, budget - document.size());
    document += repeated (parts[2], m, budget - document.size());
    document += parts[3];

    if (const auto text = KVText::decodeUtf8 (document.data(), document.size()))
        check (*text);

    return 0;
}
