#include "shared/KVXmlBounds.h"

namespace KVXmlBounds
{
namespace
{
    bool isSpace (char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // The ASCII part of JUCE's identifier characters. A name ends here exactly where JUCE ends it,
    // or at a byte JUCE would take and we refuse.
    bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }

    int hexValue (char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    class Scanner
    {
    public:
        Scanner (std::string_view t, Limits l) : text (t), limits (l) {}

        Verdict run()
        {
            if (text.size() > limits.bytes)
                return Verdict::tooLarge;

            while (pos < text.size())
            {
                const auto c = text[pos];

                if (c == '\0')
                    return Verdict::malformed;

                if (c == '&')
                {
                    if (!entity())
                        return Verdict::malformed;
                    continue;
                }

                if (c != '<')
                {
                    ++pos;
                    continue;
                }

                if (startsWith ("<!--"))
                {
                    if (!skipPast (4, "-->"))
                        return Verdict::malformed;
                }
                else if (startsWith ("<![CDATA["))
                {
                    if (!skipPast (9, "]]>"))
                        return Verdict::malformed;
                }
                else if (startsWith ("<?"))
                {
                    if (!skipPast (2, "?>"))
                        return Verdict::malformed;
                }
                else if (startsWith ("<!"))
                {
                    if (depth != 0 || !doctype())
                        return Verdict::malformed;
                }
                else if (startsWith ("</"))
                {
                    // JUCE closes the innermost element at the next '>', whatever the name says.
                    if (depth == 0 || !skipPast (2, ">"))
                        return Verdict::malformed;
                    if (--depth == 0)
                        return Verdict::within;
                }
                else
                {
                    if (depth >= limits.depth)
                        return Verdict::tooDeep;

                    const auto opened = openTag();

                    if (opened == Tag::broken)
                        return Verdict::malformed;
                    if (opened == Tag::open)
                        ++depth;
                    else if (depth == 0)
                        return Verdict::within; // a self-closing outer element
                }
            }

            // Cut off inside an element, or no element at all: JUCE finds no document either.
            return Verdict::malformed;
        }

    private:
        enum class Tag
        {
            open,
            selfClosing,
            broken
        };

        std::string_view text;
        Limits limits;
        size_t pos = 0;
        int depth = 0;

        bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }
        bool at (size_t i, char c) const { return i < text.size() && text[i] == c; }

        bool skipPast (size_t opening, std::string_view closing)
        {
            const auto end = text.find (closing, pos + opening);
            if (end == std::string_view::npos)
                return false;
            pos = end + closing.size();
            return true;
        }

        void skipSpaces()
        {
            while (pos < text.size() && isSpace (text[pos]))
                ++pos;
        }

        void skipName()
        {
            while (pos < text.size() && isNameChar (text[pos]))
                ++pos;
        }

        // JUCE reads a DOCTYPE only before the outer element, to the '>' that balances its '<'s.
        bool doctype()
        {
            if (!startsWith ("<!DOCTYPE"))
                return false;

            pos += 9;

            for (int open = 1; pos < text.size();)
            {
                const auto c = text[pos++];
                open += c == '<' ? 1 : c == '>' ? -1 : 0;

                if (open == 0)
                    return true;
            }
            return false;
        }

        // At '&'. Only the forms JUCE reads to the same ';' as we do: the five named entities and
        // decimal or hexadecimal character references of a Unicode scalar value. JUCE looks for an
        // unknown name's ';' anywhere further on and reads a broken reference past its end, which
        // could swallow a quote and change what the rest of the text means.
        bool entity()
        {
            const auto rest = text.substr (pos + 1);

            for (const std::string_view named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                if (rest.substr (0, named.size()) == named)
                {
                    pos += 1 + named.size();
                    return true;
                }
            }

            if (rest.empty() || rest[0] != '#')
                return false;

            const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
            const size_t first = hex ? 2 : 1, maxDigits = hex ? 8 : 12;
            const unsigned base = hex ? 16 : 10;
            unsigned long long value = 0;
            size_t i = first;

            for (; i < rest.size() && i - first < maxDigits; ++i)
            {
                const auto digit = hex ? hexValue (rest[i]) : (rest[i] >= '0' && rest[i] <= '9' ? rest[i] - '0' : -1);
                if (digit < 0)
                    break;
                value = value * base + (unsigned)digit;
            }

            if (i == first || i >= rest.size() || rest[i] != ';')
                return false;

            if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;

            pos += 1 + i + 1;
            return true;
        }

        // At '<' of a start tag: the name, attributes with quoted values, then '>' or "/>".
        Tag openTag()
        {
            ++pos;

            if (pos >= text.size() || !isNameChar (text[pos]))
                return Tag::broken;

            skipName();

            for (;;)
            {
                skipSpaces();

                if (pos >= text.size())
                    return Tag::broken;

                const auto c = text[pos];

                if (c == '>')
                {
                    ++pos;
                    return Tag::open;
                }

                if (c == '/')
                {
                    if (!at (pos + 1, '>'))
                        return Tag::broken;
                    pos += 2;
                    return Tag::selfClosing;
                }

                if (!isNameChar (c))
                    return Tag::broken;

                skipName();
                skipSpaces();

                if (!at (pos, '='))
                    return Tag::broken;

                ++pos;
                skipSpaces();

                if (!at (pos, '"') && !at (pos, '\''))
                    return Tag::broken;

                if (!quotedValue (text[pos++]))
                    return Tag::broken;
            }
        }

        // After the opening quote: up to and past the same quote.
        bool quotedValue (char quote)
        {
            while (pos < text.size())
            {
                const auto c = text[pos];

                if (c == quote)
                {
                    ++pos;
                    return true;
                }

                if (c == '\0')
                    return false;

                if (c == '&')
                {
                    if (!entity())
                        return false;
                }
                else
                {
                    ++pos;
                }
            }
            return false;
        }
    };
} // namespace

Verdict scan (std::string_view utf8, Limits limits)
{
    return Scanner (utf8, limits).run();
}
} // namespace KVXmlBounds
