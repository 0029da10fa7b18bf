// Feeds arbitrary bytes to setStateInformation. A block that the processor must reject
// may not change anything; an accepted one must leave every parameter finite, in range
// and able to survive a save and restore.
#include "GlutwerkProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
juce::ScopedJuceInitialiser_GUI* juceInitialiser = nullptr;
GlutwerkProcessor* processor = nullptr;

juce::MemoryBlock save (GlutwerkProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::array<float, GlutwerkProcessor::numParameters> values (GlutwerkProcessor& p)
{
    std::array<float, GlutwerkProcessor::numParameters> result {};
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = p.apvts.getRawParameterValue (GlutwerkProcessor::parameterIds[i])->load();
    return result;
}

// What the processor must accept: the framework's XML wrapper around valid UTF-8 text
// holding a document whose root is the tree's type, in any case.
bool shouldBeAccepted (const void* data, int size)
{
    if (size <= 8)
        return false;
    const auto storedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    const auto length = std::min (size - 8, storedLength);
    if (length > 0 && ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data) + 8, length))
        return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("GLUTWERK");
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what);
    std::abort();
}

void checkAccepted (GlutwerkProcessor& p)
{
    const auto now = values (p);
    for (auto* parameter : p.getParameters())
    {
        const auto normalised = parameter->getValue();
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail ("a restored parameter is out of range");
    }
    GlutwerkProcessor copy;
    const auto block = save (p);
    copy.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    if (values (copy) != now)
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
    const auto length = static_cast<int> (std::min<std::size_t> (size, 1 << 20));
    const auto before = values (*processor);
    const auto stateBefore = save (*processor);

    processor->setStateInformation (data, length);

    if (shouldBeAccepted (data, length))
        checkAccepted (*processor);
    else if (values (*processor) != before || save (*processor) != stateBefore)
        fail ("a rejected block changed the parameters");
    return 0;
}
