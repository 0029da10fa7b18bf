// Feeds arbitrary bytes to setStateInformation and judges the outcome by an
// expectation worked out here from the block alone, without the processor's code:
// whether the block is a state at all, and what each parameter must hold after it.
//
// A state block: at most 16 MB, the bytes "VC2!", a little-endian 32-bit length above
// 0, then text up to that length, the end of the data or a zero byte, whichever comes
// first. The text must be strict UTF-8 and a well-formed XML document, as expat reads
// one, whose root is "GLUTWERK" in any case; its names must be ASCII, and it may hold no
// document type, processing instruction or CDATA section, nest at most 64 elements deep, hold at most 4096
// elements, 256 attributes on one element and 16384 in all. Anything else changes
// nothing at all.
//
// After a state, a parameter named by a "PARAM" child of the root (the last one, if
// several) holds that element's value clamped to its range and snapped to its step; a
// missing value, one that is not a plain number or one beyond what a number holds
// gives the default. A parameter it does not name keeps its value. Unknown ids change
// nothing.
//
// Every input must also finish quickly and within bounded memory: scripts/fuzz runs
// this with a time and a memory limit, and counts running over either as a finding.
#include "GlutwerkProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <iconv.h>
#include <optional>
#include <regex>
#include <set>
#include <string>

namespace
{
// The parameters as their documentation gives them, in host index order.
struct ParameterRule
{
    const char* id;
    double min, max, step, defaultValue;
};

constexpr std::array<ParameterRule, GlutwerkProcessor::numParameters> rules { {
    { "active", 0, 1, 1, 1 },        { "hold", 0, 1, 1, 0 },         { "harmonic", 0, 4, 1, 0 },
    { "sustain", 0, 1, 1, 1 },       { "sweet", 100, 900, 1, 250 },  { "onset", 0, 3000, 1, 400 },
    { "swell", 50, 6000, 1, 1200 },  { "release", 20, 4000, 1, 500 }, { "strength", 0, 200, 1, 80 },
    { "tone", 0, 100, 1, 40 },       { "wobble", 0, 100, 1, 30 },    { "flip", 0, 100, 1, 0 },
    { "gate", -80, -20, 0.5, -50 },  { "dry", 0, 100, 1, 100 },      { "output", -24, 12, 0.1, 0 },
} };

using Values = std::array<float, GlutwerkProcessor::numParameters>;

// What a parameter may hold: one step, or either of two when the value lies on the
// middle between them, where single-precision rounding decides.
struct Expectation
{
    double low, high;
};
using Expectations = std::array<Expectation, GlutwerkProcessor::numParameters>;

juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;
GlutwerkProcessor* processor = nullptr;

[[noreturn]] void fail (const std::string& what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what.c_str());
    std::abort();
}

juce::MemoryBlock save (GlutwerkProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

Values values (GlutwerkProcessor& p)
{
    Values result {};
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = p.apvts.getRawParameterValue (GlutwerkProcessor::parameterIds[i])->load();
    return result;
}

bool isStrictUtf8 (const std::string& text)
{
    const auto converter = iconv_open ("UTF-32LE", "UTF-8");
    auto* in = const_cast<char*> (text.data());
    auto inLeft = text.size();
    std::string out (4 * text.size() + 4, '\0');
    auto* outPointer = out.data();
    auto outLeft = out.size();
    const auto converted = iconv (converter, &in, &inLeft, &outPointer, &outLeft);
    iconv_close (converter);
    return converted != static_cast<size_t> (-1) && inLeft == 0;
}

std::optional<std::string> stateTextOf (const std::uint8_t* data, std::size_t size)
{
    if (size < 9 || std::memcmp (data, "VC2!", 4) != 0)
        return std::nullopt;
    const auto length = static_cast<std::int32_t> (static_cast<std::uint32_t> (data[4]) | static_cast<std::uint32_t> (data[5]) << 8
                                                   | static_cast<std::uint32_t> (data[6]) << 16 | static_cast<std::uint32_t> (data[7]) << 24);
    if (length <= 0)
        return std::nullopt;
    std::string text (reinterpret_cast<const char*> (data) + 8, std::min<std::size_t> (static_cast<std::size_t> (length), size - 8));
    text.resize (std::strlen (text.c_str()));
    return text;
}

// What the oracle needs of a state: the root's tag and, per child element, its tag and
// attributes (decoded).
struct Element
{
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
};
struct Document
{
    std::string rootTag;
    std::vector<Element> children;
};

constexpr std::size_t maxBlockBytes = 16 << 20;
constexpr int maxDepth = 64, maxElements = 4096, maxAttributesPerElement = 256, maxAttributes = 16384;

// The document as expat reads it, stopped as soon as it breaks a limit or holds a
// refused kind of markup.
struct Reading
{
    XML_Parser parser = nullptr;
    int depth = 0, elements = 0, attributes = 0;
    bool refused = false;
    Document document;

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }
};

bool isAscii (const char* name)
{
    for (; *name != 0; ++name)
        if ((static_cast<unsigned char> (*name) & 0x80) != 0)
            return false;
    return true;
}

void XMLCALL startElement (void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto& reading = *static_cast<Reading*> (data);
    int count = 0;
    bool asciiNames = isAscii (name);
    for (auto** a = attributes; *a != nullptr; a += 2, ++count)
        asciiNames = asciiNames && isAscii (*a);
    reading.attributes += count;
    if (! asciiNames || ++reading.depth > maxDepth || ++reading.elements > maxElements || count > maxAttributesPerElement
        || reading.attributes > maxAttributes)
        return reading.refuse();

    if (reading.depth == 1)
        reading.document.rootTag = name;
    if (reading.depth != 2)
        return;
    Element e { name, {} };
    for (auto** a = attributes; *a != nullptr; a += 2)
        e.attributes.emplace_back (a[0], a[1]);
    reading.document.children.push_back (std::move (e));
}

void XMLCALL endElement (void* data, const XML_Char*) { --static_cast<Reading*> (data)->depth; }
void XMLCALL processingInstruction (void* data, const XML_Char*, const XML_Char*) { static_cast<Reading*> (data)->refuse(); }
void XMLCALL cdataSection (void* data) { static_cast<Reading*> (data)->refuse(); }
void XMLCALL documentType (void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<Reading*> (data)->refuse();
}

std::optional<Document> stateDocument (const std::uint8_t* data, std::size_t size)
{
    if (size > maxBlockBytes)
        return std::nullopt;
    const auto stateText = stateTextOf (data, size);
    if (! stateText || ! isStrictUtf8 (*stateText))
        return std::nullopt;

    Reading reading;
    reading.parser = XML_ParserCreate ("UTF-8");
    XML_SetUserData (reading.parser, &reading);
    XML_SetElementHandler (reading.parser, startElement, endElement);
    XML_SetProcessingInstructionHandler (reading.parser, processingInstruction);
    XML_SetStartCdataSectionHandler (reading.parser, cdataSection);
    XML_SetStartDoctypeDeclHandler (reading.parser, documentType);
    const auto parsed = XML_Parse (reading.parser, stateText->data(), static_cast<int> (stateText->size()), XML_TRUE);
    XML_ParserFree (reading.parser);

    if (parsed != XML_STATUS_OK || reading.refused
        || ! juce::String::fromUTF8 (reading.document.rootTag.c_str()).equalsIgnoreCase ("GLUTWERK"))
        return std::nullopt;
    return reading.document;
}

const std::string* attribute (const Element& e, const char* name)
{
    for (const auto& [key, value] : e.attributes)
        if (key == name)
            return &value;
    return nullptr;
}

Expectation restoredValue (const ParameterRule& rule, const Element& e)
{
    static const std::regex plainNumber ("[ \t\n\r]*[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?[ \t\n\r]*");
    const auto* value = attribute (e, "value");
    if (value == nullptr || ! std::regex_match (*value, plainNumber))
        return { rule.defaultValue, rule.defaultValue };
    const auto read = std::strtod (value->c_str(), nullptr); // this process keeps the "C" locale
    if (! std::isfinite (read))
        return { rule.defaultValue, rule.defaultValue };

    // A parameter holds single-precision values.
    const auto clamped = static_cast<double> (static_cast<float> (std::clamp (read, rule.min, rule.max)));
    const auto steps = (clamped - rule.min) / rule.step;
    const auto nearest = std::round (steps);
    const auto onTheMiddle = std::abs (std::abs (steps - std::floor (steps)) - 0.5) < 1.0e-4;
    const auto low = onTheMiddle ? std::floor (steps) : nearest;
    const auto high = onTheMiddle ? std::ceil (steps) : nearest;
    return { rule.min + low * rule.step, rule.min + high * rule.step };
}

// The host index of the parameter that an element names, if it is a "PARAM" element
// with the id of a parameter.
std::optional<size_t> parameterIndex (const Element& e)
{
    const auto* id = attribute (e, "id");
    if (e.tag == "PARAM" && id != nullptr)
        for (size_t i = 0; i < rules.size(); ++i)
            if (*id == rules[i].id)
                return i;
    return std::nullopt;
}

Expectations expectedAfter (const Document& state, const Values& before)
{
    Expectations expected {};
    for (size_t i = 0; i < rules.size(); ++i)
        expected[i] = { before[i], before[i] };

    for (const auto& e : state.children)
        if (const auto index = parameterIndex (e))
            expected[*index] = restoredValue (rules[*index], e);
    return expected;
}

void checkValues (const Values& actual, const Expectations& expected)
{
    for (size_t i = 0; i < rules.size(); ++i)
    {
        const auto tolerance = 0.01 * rules[i].step; // the skewed ranges' round trip
        const auto value = static_cast<double> (actual[i]);
        if (! (std::abs (value - expected[i].low) <= tolerance || std::abs (value - expected[i].high) <= tolerance))
            fail (std::string (rules[i].id) + " holds " + std::to_string (value) + ", expected "
                  + std::to_string (expected[i].low)
                  + (expected[i].high != expected[i].low ? " or " + std::to_string (expected[i].high) : std::string()));
    }
}

// The next save gives every parameter a finite value (content that is not a parameter
// is passed on as it came) and restores exactly what is held now.
void checkSave (GlutwerkProcessor& p)
{
    const auto block = save (p);
    const auto saved = stateDocument (static_cast<const std::uint8_t*> (block.getData()), block.getSize());
    if (! saved)
        fail ("a saved state is not a state");
    for (const auto& e : saved->children)
    {
        const auto* value = attribute (e, "value");
        if (parameterIndex (e) && ! (value != nullptr && std::isfinite (std::strtod (value->c_str(), nullptr))))
            fail ("a saved state holds a parameter without a finite value");
    }

    GlutwerkProcessor copy;
    copy.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    if (values (copy) != values (p))
        fail ("a saved state does not restore the same values");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Both live until the process ends: libFuzzer leaves by calling exit(), and the
    // framework must not be shut down under a processor that still exists.
    juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    processor = new GlutwerkProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto before = values (*processor);
    const auto stateBefore = save (*processor);

    processor->setStateInformation (data, static_cast<int> (size));

    if (const auto state = stateDocument (data, size))
    {
        checkValues (values (*processor), expectedAfter (*state, before));
        checkSave (*processor);
    }
    else if (values (*processor) != before || save (*processor) != stateBefore)
        fail ("a block that is not a state changed the parameters");
    return 0;
}
