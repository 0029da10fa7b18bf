#include "ProcessorSetup.h"

#include "GlutwerkProcessor.h"

namespace
{
// The processor ignores a block that is not its state without a word; a tool should
// say so instead of rendering with the wrong settings. A state block starts with the
// framework's magic number and holds the XML of the parameter tree.
bool isStateBlock (const juce::MemoryBlock& data)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data.getSize() < 9 || juce::ByteOrder::littleEndianInt (data.getData()) != magic)
        return false;

    const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data.getData(), 4)));
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()) + 8,
                                              static_cast<int> (std::min (length, data.getSize() - 8)));
    const auto xml = juce::parseXML (text);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("GLUTWERK");
}

juce::String presetList (GlutwerkProcessor& processor)
{
    juce::StringArray names;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        names.add (juce::String (i) + " " + processor.getProgramName (i));
    return names.joinIntoString (", ");
}

juce::String formatValue (double value)
{
    return juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}
} // namespace

juce::Result ProcessorSetup::apply (const RenderOptions& options, GlutwerkProcessor& processor, juce::StringArray& warnings)
{
    if (options.stateFile != juce::File())
        if (const auto result = loadState (options.stateFile, processor); result.failed())
            return result;

    if (options.preset.isNotEmpty())
        if (const auto result = selectPreset (options.preset, processor); result.failed())
            return result;

    for (const auto& [id, value] : options.values)
        setValue (id, value, processor, warnings);

    return juce::Result::ok();
}

juce::Result ProcessorSetup::loadState (const juce::File& file, GlutwerkProcessor& processor)
{
    juce::MemoryBlock data;
    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return juce::Result::fail ("cannot read state file " + file.getFullPathName());
    if (! isStateBlock (data))
        return juce::Result::fail ("not a Glutwerk state file: " + file.getFullPathName());

    processor.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
    return juce::Result::ok();
}

juce::Result ProcessorSetup::selectPreset (const juce::String& nameOrIndex, GlutwerkProcessor& processor)
{
    const auto isIndex = nameOrIndex.containsOnly ("0123456789");
    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        if (isIndex ? nameOrIndex.getIntValue() == i : nameOrIndex.equalsIgnoreCase (processor.getProgramName (i)))
        {
            processor.setCurrentProgram (i);
            return juce::Result::ok();
        }
    }
    return juce::Result::fail ("unknown preset '" + nameOrIndex + "'; choose one of: " + presetList (processor));
}

void ProcessorSetup::setValue (const juce::String& id, double value, GlutwerkProcessor& processor, juce::StringArray& warnings)
{
    auto* parameter = processor.apvts.getParameter (id);
    const auto& range = parameter->getNormalisableRange();
    const auto clamped = juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), value);
    if (clamped != value)
        warnings.add (id + "=" + formatValue (value) + " is outside " + formatValue (range.start) + " to "
                      + formatValue (range.end) + "; using " + formatValue (clamped));

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (clamped)));
    parameter->endChangeGesture();
}
