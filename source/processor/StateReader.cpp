/*
 * Checks the whole text for valid UTF-8 and permitted characters, then parses it with a cursor
 * that moves forward over the bytes. The document loop keeps its own stack of open elements
 * instead of calling itself: it hands each tag to the tag methods and lets content() carry the
 * cursor to the next one. A fault ends the whole parse, so no method puts the cursor back after
 * one. skip() does not move it on a mismatch, which lets callers try alternatives in turn.
 */
#include "StateReader.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{
// The characters XML allows anywhere in a document.
bool isXmlCharacter (juce::uint32 c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
           || (c >= 0x10000 && c <= 0x10ffff);
}

// Strict UTF-8 (no overlong forms, which would let "\xc0\xbc" pass for "<", no
// surrogates, no sequence cut off at the end) holding only characters XML allows.
bool isXmlText (const unsigned char* text, size_t length)
{
    for (size_t i = 0; i < length;)
    {
        const auto lead = text[i];
        size_t extra = 0;
        // `minimum` is the smallest character that needs a sequence of this length. The bytes c0
        // bc give c = 0, then 0x3c, which is below 0x80 and so refused.
        juce::uint32 minimum = 0, c = lead;
        if (lead >= 0xf0 && lead <= 0xf7)
            extra = 3, minimum = 0x10000, c = lead & 0x07u;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, minimum = 0x800, c = lead & 0x0fu;
        else if (lead >= 0xc0 && lead <= 0xdf)
            extra = 1, minimum = 0x80, c = lead & 0x1fu;
        else if (lead >= 0x80)
            return false;

        // length - i counts the lead byte too: a three-byte sequence (extra = 2) needs 3 bytes
        // left, and with 2 it is refused before the loop below would read past the end.
        if (extra >= length - i)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (text[i + k] & 0x3fu);
        }
        if (c < minimum || (c >= 0xd800 && c <= 0xdfff) || ! isXmlCharacter (c))
            return false;
        i += extra + 1;
    }
    return true;
}

// Names are ASCII: the plug-in writes no others, and XML readers disagree on which
// other letters a name may hold.
bool isNameStart (unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }

bool isNameCharacter (unsigned char c) { return isNameStart (c) || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

bool isSpace (unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void appendUtf8 (std::string& out, juce::uint32 c)
{
    // Four bytes hold the longest UTF-8 form. write() adds no terminating zero, so append() needs
    // the length.
    char bytes[4];
    const auto length = juce::CharPointer_UTF8::getBytesRequiredFor (static_cast<juce::juce_wchar> (c));
    juce::CharPointer_UTF8 (bytes).write (static_cast<juce::juce_wchar> (c));
    out.append (bytes, length);
}

// Any version number is read as 1.0, as common XML readers do.
bool isVersion (const std::string& v)
{
    return v.find_first_not_of ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") == std::string::npos;
}

bool isEncodingName (const std::string& v)
{
    return ! v.empty() && ((v[0] >= 'a' && v[0] <= 'z') || (v[0] >= 'A' && v[0] <= 'Z'))
           && v.find_first_not_of ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") == std::string::npos;
}

bool isYesOrNo (const std::string& v) { return v == "yes" || v == "no"; }

juce::String utf8 (const std::string& text) { return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())); }
} // namespace

// Keeps pointers into the caller's text, which must outlive the reader; read() builds one only for
// the length of its call.
StateReader::StateReader (const unsigned char* text, size_t length) : position (text), end (text + length) {}

juce::ValueTree StateReader::read (const char* text, size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    // The parser compares single bytes with ASCII characters. That works only on valid UTF-8,
    // where each byte of a longer sequence is 0x80 or more and cannot pass for a quote or "<".
    if (! isXmlText (bytes, length))
        return {};
    return StateReader (bytes, length).document();
}

juce::ValueTree StateReader::document()
{
    skip ("\xef\xbb\xbf"); // a byte order mark
    // The size test must come before position[5]. "<?xml-stylesheet" is no declaration and goes on
    // to miscellany(), which refuses it.
    if (startsWith ("<?xml") && end - position > 5 && isSpace (position[5]) && ! declaration())
        return {};
    if (! miscellany())
        return {};

    // Parallel stacks, innermost element last: each open tree and the name its end tag must
    // repeat. Both are pushed and popped together.
    std::vector<juce::ValueTree> open;
    std::vector<std::string> tags;
    for (;;)
    {
        if (! open.empty() && skip ("</"))
        {
            if (! endTag (tags.back()))
                return {};
            auto closed = open.back();
            open.pop_back();
            tags.pop_back();
            // The root has closed, so only comments and white space may follow: "<a></a><b/>" is
            // refused.
            if (open.empty())
                return miscellany() && atEnd() ? closed : juce::ValueTree();
            open.back().appendChild (closed, nullptr);
        }
        else
        {
            juce::ValueTree tree;
            std::string tag;
            bool empty = false;
            // open.size() counts the elements around the new one: with 63 open a 64th level is
            // accepted, with 64 open the next is refused.
            if (static_cast<int> (open.size()) >= maxDepth || ++elements > maxElements || ! startTag (tree, tag, empty))
                return {};
            if (empty && open.empty())
                return miscellany() && atEnd() ? tree : juce::ValueTree();
            if (empty)
            {
                open.back().appendChild (tree, nullptr);
            }
            else
            {
                open.push_back (tree);
                tags.push_back (std::move (tag));
            }
        }
        // Leaves the cursor on the "<" of the next tag, where both branches above expect it.
        // Running out of text is a fault here, as at least the root is still open.
        if (! content())
            return {};
    }
}

// <?xml version="1.0" encoding="NAME" standalone="yes"?>, the last two optional.
bool StateReader::declaration()
{
    skip ("<?xml");
    whiteSpace();
    if (! skip ("version") || ! equals() || ! quoted (isVersion))
        return false;
    // `spaced` tells whether white space came before the next item. Without it the item is not
    // tried, and the final "?>" then fails to match.
    auto spaced = whiteSpace();
    if (spaced && skip ("encoding"))
    {
        if (! equals() || ! quoted (isEncodingName))
            return false;
        spaced = whiteSpace();
    }
    if (spaced && skip ("standalone"))
    {
        if (! equals() || ! quoted (isYesOrNo))
            return false;
        whiteSpace();
    }
    return skip ("?>");
}

// White space and comments outside the root element.
bool StateReader::miscellany()
{
    for (;;)
    {
        whiteSpace();
        // A document type declaration gets past this test but fails in startTag(), as "!" cannot
        // start a name.
        if (! skip ("<!--"))
            return ! startsWith ("<?");
        if (! comment())
            return false;
    }
}

// The rest of a comment after "<!--"; "--" may appear only at its end.
bool StateReader::comment()
{
    // "<!-- a --->" is refused: the first two of the three hyphens match, and a hyphen follows
    // instead of ">".
    for (; ! atEnd(); ++position)
        if (skip ("--"))
            return skip (">");
    return false;
}

// Text, references and comments up to the next start or end tag.
bool StateReader::content()
{
    std::string dropped;
    while (! atEnd())
    {
        if (startsWith ("<!--"))
        {
            position += 4;
            if (! comment())
                return false;
        }
        else if (*position == '<')
        {
            // Comments were taken above, so "<!" can only open something that is refused.
            return ! startsWith ("<!") && ! startsWith ("<?");
        }
        else if (*position == '&')
        {
            // The character is thrown away, but its reference must still be well formed. Clearing
            // keeps the string from growing with the number of references.
            dropped.clear();
            if (! reference (dropped))
                return false;
        }
        else if (! characterData())
        {
            return false;
        }
    }
    return false;
}

// Stops on "<" or "&" without consuming it, for content() to judge. XML forbids a bare "]]>" in
// text.
bool StateReader::characterData()
{
    for (; ! atEnd() && *position != '<' && *position != '&'; ++position)
        if (startsWith ("]]>"))
            return false;
    return true;
}

// Expects the cursor on "<". `empty` is set only for the "<a/>" form, so the caller must pass it
// in as false.
bool StateReader::startTag (juce::ValueTree& tree, std::string& tag, bool& empty)
{
    if (! skip ("<") || ! name (tag))
        return false;
    tree = juce::ValueTree (juce::Identifier (utf8 (tag)));
    for (int count = 0;;)
    {
        // White space is required before an attribute but optional before ">" and "/>": '<a
        // b="1"c="2">' is refused, "<a >" accepted.
        const auto spaced = whiteSpace();
        if (skip ("/>"))
            return empty = true;
        if (skip (">"))
            return true;
        if (! spaced || ! attribute (tree, count))
            return false;
    }
}

// The caller has already consumed "</". name() takes the longest name it can, so "</ab>" does not
// close "a".
bool StateReader::endTag (const std::string& tag)
{
    std::string closing;
    if (! name (closing) || closing != tag)
        return false;
    whiteSpace();
    return skip (">");
}

// `count` belongs to one element, `attributes` to the whole document. Both rise before the test,
// so the 256th attribute of an element passes and the 257th is refused.
bool StateReader::attribute (juce::ValueTree& tree, int& count)
{
    std::string key, value;
    if (++count > maxAttributesPerElement || ++attributes > maxAttributes || ! name (key) || ! equals()
        || ! attributeValue (value))
        return false;
    const juce::Identifier id (utf8 (key));
    // XML allows a name once per element; without this test setProperty() would replace the
    // earlier value.
    if (tree.hasProperty (id))
        return false;
    tree.setProperty (id, utf8 (value), nullptr);
    return true;
}

// A quoted value with its references resolved and each line break, tab or new line
// read as a space, as XML reads attribute values.
bool StateReader::attributeValue (std::string& value)
{
    if (atEnd() || (*position != '"' && *position != '\''))
        return false;
    const auto quote = *position++;
    while (! atEnd())
    {
        const auto c = *position;
        if (c == quote)
        {
            ++position;
            return true;
        }
        if (c == '<')
            return false;
        // A referenced character is appended as it is, so "&#10;" stays a line break while a
        // literal one becomes a space below.
        if (c == '&')
        {
            if (! reference (value))
                return false;
            continue;
        }
        if (isSpace (c))
        {
            // CR LF is one line break and must give one space, so the CR is stepped over first.
            if (c == '\r' && end - position > 1 && position[1] == '\n')
                ++position;
            value += ' ';
            ++position;
            continue;
        }
        // The run holds at least one byte, because each byte that would stop it was dealt with
        // above. The outer loop therefore always moves on.
        const auto* run = position;
        while (! atEnd() && *position != quote && *position != '<' && *position != '&' && ! isSpace (*position))
            ++position;
        value.append (reinterpret_cast<const char*> (run), static_cast<size_t> (position - run));
    }
    return false;
}

// "&lt;", "&gt;", "&amp;", "&apos;", "&quot;", "&#DDD;" or "&#xHHH;", appended to `out`
// as the character it stands for.
bool StateReader::reference (std::string& out)
{
    static const std::pair<const char*, char> predefined[] = {
        { "&lt;", '<' }, { "&gt;", '>' }, { "&amp;", '&' }, { "&apos;", '\'' }, { "&quot;", '"' }
    };
    for (const auto& [text, c] : predefined)
    {
        if (skip (text))
        {
            out += c;
            return true;
        }
    }
    if (! skip ("&#"))
        return false;

    const auto hex = skip ("x");
    juce::uint32 c = 0;
    int digits = 0;
    for (; ! atEnd() && *position != ';'; ++position, ++digits)
    {
        const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue (*position)
                               : (*position >= '0' && *position <= '9' ? *position - '0' : -1);
        if (digit < 0)
            return false;
        // "&#x41;" gives 4, then 4 * 16 + 1 = 65, "A". The cap is one past the last character and
        // 0x110000 * 16 + 15 still fits in 32 bits, so a long row of digits cannot wrap round to a
        // valid character.
        c = std::min<juce::uint32> (c * (hex ? 16u : 10u) + static_cast<juce::uint32> (digit), 0x110000u);
    }
    // Refuses "&#;" and "&#x;" for want of digits, and "&#0;" because isXmlText() saw only the
    // digits, not the character they name.
    if (digits == 0 || ! skip (";") || ! isXmlCharacter (c))
        return false;
    appendUtf8 (out, c);
    return true;
}

// On failure `out` is empty and the cursor has not moved.
bool StateReader::name (std::string& out)
{
    const auto* start = position;
    if (! atEnd() && isNameStart (*position))
        while (! atEnd() && isNameCharacter (*position))
            ++position;
    out.assign (reinterpret_cast<const char*> (start), static_cast<size_t> (position - start));
    return position != start;
}

bool StateReader::equals()
{
    whiteSpace();
    if (! skip ("="))
        return false;
    whiteSpace();
    return true;
}

bool StateReader::quoted (bool (*accept) (const std::string&))
{
    if (atEnd() || (*position != '"' && *position != '\''))
        return false;
    const auto quote = *position++;
    const auto* start = position;
    while (! atEnd() && *position != quote)
        ++position;
    if (atEnd())
        return false;
    // position++ yields the closing quote's place for the length, then steps past it.
    const std::string value (reinterpret_cast<const char*> (start), static_cast<size_t> (position++ - start));
    return accept (value);
}

bool StateReader::startsWith (const char* literal) const
{
    const auto length = std::strlen (literal);
    // The text need not end in a zero byte, so the remaining length is compared before any byte is
    // read.
    return static_cast<size_t> (end - position) >= length && std::memcmp (position, literal, length) == 0;
}

bool StateReader::skip (const char* literal)
{
    if (! startsWith (literal))
        return false;
    position += std::strlen (literal);
    return true;
}

// Returns whether there was any, for callers where white space is required.
bool StateReader::whiteSpace()
{
    const auto* start = position;
    while (! atEnd() && isSpace (*position))
        ++position;
    return position != start;
}
