// Feeds arbitrary bytes to setStateInformation and judges the outcome by an
// expectation worked out here from the block alone, without the processor's code:
// whether the block is a state at all, and what each parameter must hold after it.
//
// A state block: the bytes "VC2!", a little-endian 32-bit length above 0, then text up
// to that length, the end of the data or a zero byte, whichever comes first. The text
// must be strict UTF-8 and an XML document (each attribute named once per element)
// whose root is "GLUTWERK" in any case. Anything else changes nothing at all.
//
// After a state, a parameter named by a "PARAM" child of the root (the last one, if
// several) holds that element's value clamped to its range and snapped to its step; a
// missing value, or one that is not a number, gives the default. A parameter it does
// not name keeps its value. Unknown ids change nothing.
#include "GlutwerkProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <optional>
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

std::optional<std::string> stateText (const std::uint8_t* data, std::size_t size)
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

bool namesAnAttributeOnce (const juce::XmlElement& element)
{
    std::set<juce::String> names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! names.insert (element.getAttributeName (i)).second)
            return false;
    for (auto* child : element.getChildIterator())
        if (! namesAnAttributeOnce (*child))
            return false;
    return true;
}

std::unique_ptr<juce::XmlElement> stateDocument (const std::uint8_t* data, std::size_t size)
{
    const auto text = stateText (data, size);
    if (! text || ! isStrictUtf8 (*text))
        return nullptr;
    auto xml = juce::parseXML (juce::String::fromUTF8 (text->data(), static_cast<int> (text->size())));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("GLUTWERK") || ! namesAnAttributeOnce (*xml))
        return nullptr;
    return xml;
}

Expectation restoredValue (const ParameterRule& rule, const juce::XmlElement& element)
{
    if (! element.hasAttribute ("value"))
        return { rule.defaultValue, rule.defaultValue };
    // A parameter holds single-precision values, so the text is read as one.
    const auto read = static_cast<double> (static_cast<float> (element.getStringAttribute ("value").getDoubleValue()));
    if (std::isnan (read))
        return { rule.defaultValue, rule.defaultValue };

    const auto steps = (std::clamp (read, rule.min, rule.max) - rule.min) / rule.step;
    const auto nearest = std::round (steps);
    const auto onTheMiddle = std::abs (std::abs (steps - std::floor (steps)) - 0.5) < 1.0e-4;
    const auto low = onTheMiddle ? std::floor (steps) : nearest;
    const auto high = onTheMiddle ? std::ceil (steps) : nearest;
    return { rule.min + low * rule.step, rule.min + high * rule.step };
}

// The host index of the parameter that an element names, if it is a "PARAM" element
// with the id of a parameter.
std::optional<size_t> parameterIndex (const juce::XmlElement& element)
{
    if (element.getTagName() == "PARAM")
        for (size_t i = 0; i < rules.size(); ++i)
            if (element.getStringAttribute ("id") == rules[i].id)
                return i;
    return std::nullopt;
}

Expectations expectedAfter (const juce::XmlElement& state, const Values& before)
{
    Expectations expected {};
    for (size_t i = 0; i < rules.size(); ++i)
        expected[i] = { before[i], before[i] };

    for (auto* element : state.getChildIterator())
        if (const auto index = parameterIndex (*element))
            expected[*index] = restoredValue (rules[*index], *element);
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
    if (saved == nullptr)
        fail ("a saved state is not a state");
    for (auto* element : saved->getChildIterator())
        if (parameterIndex (*element) && ! (element->hasAttribute ("value")
                                            && std::isfinite (element->getStringAttribute ("value").getDoubleValue())))
            fail ("a saved state holds " + element->toString().toStdString());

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
    size = std::min<std::size_t> (size, 1 << 20);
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
