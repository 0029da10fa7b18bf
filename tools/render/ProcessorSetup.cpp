/*
 * Turns the command line's settings into processor calls and prints what may be set. `apply` runs
 * the state, preset and value steps in that order, so a later one overrides what an earlier one
 * set, and stops at the first error, leaving the earlier steps in force. The error messages and
 * `describe` share the same formatting helpers, so both show ranges and choices alike.
 */
#include "ProcessorSetup.h"

#include "GlutwerkProcessor.h"
#include "RegularFile.h"

#include <optional>

namespace
{
// Saved states are about a kilobyte; the processor refuses any block beyond this.
constexpr juce::int64 maxStateFileBytes = 16 << 20;

juce::String presetList (GlutwerkProcessor& processor)
{
    juce::StringArray names;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        names.add (juce::String (i) + " " + processor.getProgramName (i));
    return names.joinIntoString (", ");
}

juce::String formatValue (double value)
{
    // Zeros go before the point, so whole numbers keep theirs: "100.000" becomes "100." and then
    // "100", and "0.500" becomes "0.5". A tiny negative value gives "-0.000", which ends as "-0"
    // and is shown as "0".
    const auto text = juce::String (value, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text == "-0" ? juce::String ("0") : text;
}

// Case folding for names typed on a command line ("WILDE BÜHNE"). The framework's
// comparison goes through the C library's locale, which in the C locale leaves "Ü"
// and "ü" apart; the preset and choice names need only the Latin-1 letters.
juce::String foldCase (const juce::String& text)
{
    juce::String folded;
    for (auto c : text)
    {
        // Capitals lie 32 below their small letters, e.g. 0xdc (Ü) and 0xfc (ü). 0xd7 is the
        // multiplication sign, which has no small form; adding 32 would turn it into the division
        // sign.
        if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7))
            c += 32;
        folded += c;
    }
    return folded;
}

// A choice typed by its name, in any case: its index, or nothing.
std::optional<int> choiceIndex (const juce::AudioParameterChoice& choice, const juce::String& name)
{
    for (int i = 0; i < choice.choices.size(); ++i)
        if (foldCase (choice.choices[i]) == foldCase (name.trim()))
            return i;
    return std::nullopt;
}

// The unit --set takes, as the parameter's value text at the start of its range shows
// it ("100 Hz", "0 ms", "-80.0 dB").
juce::String unitOf (const juce::RangedAudioParameter& parameter)
{
    // Takes what follows the last space: "-80.0 dB" gives "dB". A text without a space comes back
    // whole, so this relies on the value text having a unit.
    return parameter.getText (0.0f, 0).fromLastOccurrenceOf (" ", false, false);
}

juce::String describeRange (const juce::RangedAudioParameter& parameter)
{
    // Switches and choices are ranged parameters too, so they are recognised before the general
    // case, which would describe them as plain number ranges.
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return "0 (off) or 1 (on)";
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        juce::StringArray names;
        for (int i = 0; i < choice->choices.size(); ++i)
            names.add (juce::String (i) + " " + choice->choices[i]);
        return names.joinIntoString (", ");
    }
    const auto& range = parameter.getNormalisableRange();
    return formatValue (range.start) + " to " + formatValue (range.end) + " " + unitOf (parameter)
           + (range.interval != 1.0f ? ", in steps of " + formatValue (range.interval) : juce::String());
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

    for (const auto& [id, text] : options.values)
        if (const auto result = setValue (id, text, processor, warnings); result.failed())
            return result;

    return juce::Result::ok();
}

// The processor ignores a block that is not its state without a word; a tool says so
// instead of rendering with the wrong settings.
juce::Result ProcessorSetup::loadState (const juce::File& file, GlutwerkProcessor& processor)
{
    const auto path = file.getFullPathName();
    if (! file.existsAsFile())
        return juce::Result::fail ("cannot read state file " + path);
    // Tested before the file is opened, since opening a pipe could block for ever.
    if (! isRegularFile (file))
        return juce::Result::fail ("state file is not a regular file (a pipe or device is not read): " + path);
    // Checked before loading, so that a huge file does not fill the memory; the limit of 16777216
    // bytes also keeps the size well within the `int` passed to `restoreState`.
    if (file.getSize() > maxStateFileBytes)
        return juce::Result::fail ("not a Glutwerk state file (larger than 16 MB): " + path);

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return juce::Result::fail ("cannot read state file " + path);
    if (! processor.restoreState (data.getData(), static_cast<int> (data.getSize())))
        return juce::Result::fail ("not a Glutwerk state file, or a damaged one: " + path);
    return juce::Result::ok();
}

juce::Result ProcessorSetup::selectPreset (const juce::String& nameOrIndex, GlutwerkProcessor& processor)
{
    // Text made only of digits is an index counted from 0, so a preset whose name is all digits
    // can be chosen only by its index. Empty text would count as digits too, but `apply` does not
    // pass it on.
    const auto isIndex = nameOrIndex.containsOnly ("0123456789");
    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        if (isIndex ? nameOrIndex.getIntValue() == i : foldCase (nameOrIndex) == foldCase (processor.getProgramName (i)))
        {
            processor.setCurrentProgram (i);
            return juce::Result::ok();
        }
    }
    return juce::Result::fail ("unknown preset '" + nameOrIndex + "'; choose one of: " + presetList (processor));
}

juce::Result ProcessorSetup::setValue (const juce::String& id, const juce::String& text, GlutwerkProcessor& processor,
                                       juce::StringArray& warnings)
{
    // The id has to name an existing parameter, as the pointer is used below without a test.
    auto* parameter = processor.apvts.getParameter (id);
    auto value = RenderOptions::parseNumber (text);
    // A number wins over a name: for a choice, "1" means the entry with index 1, and only text
    // that does not parse as a number is looked up among the names.
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (parameter); choice != nullptr && ! value)
    {
        const auto index = choiceIndex (*choice, text);
        if (! index)
            return juce::Result::fail ("unknown choice '" + text + "' for '" + id + "'; choose one of: " + describeRange (*choice));
        value = *index;
    }
    if (! value)
        return juce::Result::fail ("value for '" + id + "' is not a number: '" + text + "'");

    const auto& range = parameter->getNormalisableRange();
    // For a choice the range covers its indices, so an index past the last entry is clamped to it
    // with a warning rather than refused.
    const auto clamped = juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), *value);
    if (clamped != *value)
        warnings.add (id + "=" + formatValue (*value) + " is outside " + formatValue (range.start) + " to "
                      + formatValue (range.end) + "; using " + formatValue (clamped));

    parameter->beginChangeGesture();
    // The host-facing setter takes a value from 0 to 1, so the plain value is converted first. The
    // gesture calls around it mark the change as one complete edit.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (clamped)));
    parameter->endChangeGesture();
    return juce::Result::ok();
}

juce::String ProcessorSetup::describe (GlutwerkProcessor& processor)
{
    juce::String text = "Parameters (--set ID=VALUE):\n";
    for (auto* id : GlutwerkProcessor::parameterIds)
    {
        const auto& parameter = *processor.apvts.getParameter (id);
        // Defaults are stored normalised, so they are converted back to the units that --set
        // takes.
        const auto defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());
        text << "  " << juce::String (id).paddedRight (' ', 10) << parameter.getName (100).paddedRight (' ', 13)
             << describeRange (parameter) << "; default " << formatValue (defaultValue) << "\n";
    }

    text << "\nPresets (--preset INDEX or NAME):\n";
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        text << "  " << juce::String (i).paddedLeft (' ', 2) << " " << processor.getProgramName (i) << "\n";
    return text;
}
