#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <string>

// Reads the XML text of a saved state into a value tree, in one pass and in time and
// memory proportional to the text. The framework's XML reader is not used: it loops
// for ever on some short texts, recurses once per nesting level until the stack
// overflows, and takes minutes over a few thousand attributes.
//
// Accepted is a well-formed XML 1.0 document in UTF-8 whose element and attribute
// names are ASCII: an optional XML declaration, then one root element, with comments
// and white space around and between. Refused
// are a document type declaration, processing instructions, CDATA sections, entity
// references other than the five predefined ones and character references, and any
// document that nests elements more than maxDepth deep, holds more than maxElements
// elements, more than maxAttributesPerElement attributes on one element or more than
// maxAttributes in all. The text is read as UTF-8 whatever encoding its declaration
// names. Text between elements is checked and dropped, as the value tree has no place
// for it. The plug-in's own states nest two deep and hold sixteen
// elements and thirty attributes.
class StateReader
{
public:
    static constexpr int maxDepth = 64;
    static constexpr int maxElements = 4096;
    static constexpr int maxAttributesPerElement = 256;
    static constexpr int maxAttributes = 16384;

    // The document's root element as a tree (elements as children, attributes as
    // properties), or an invalid tree if the text is refused.
    static juce::ValueTree read (const char* text, size_t length);

private:
    StateReader (const unsigned char* text, size_t length);

    juce::ValueTree document();
    bool declaration();
    bool miscellany();
    bool comment();
    bool content();
    bool characterData();
    bool startTag (juce::ValueTree& tree, std::string& tag, bool& empty);
    bool endTag (const std::string& tag);
    bool attribute (juce::ValueTree& tree, int& count);
    bool attributeValue (std::string& value);
    bool reference (std::string& out);
    bool name (std::string& out);
    bool equals();
    bool quoted (bool (*accept) (const std::string&));

    bool atEnd() const { return position == end; }
    bool startsWith (const char* literal) const;
    bool skip (const char* literal);
    bool whiteSpace();

    const unsigned char* position;
    const unsigned char* const end;
    int elements = 0;
    int attributes = 0;
};
