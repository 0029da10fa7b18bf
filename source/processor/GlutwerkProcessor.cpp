#include "GlutwerkProcessor.h"

#include "GlutwerkEditor.h"
#include "ParameterTable.h"
#include "Presets.h"
#include "StateReader.h"
#include "ValueTexts.h"

#include <algorithm>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>

namespace
{
const int dryIndex = static_cast<int> (parameters::indexOf ("dry"));
const int outputIndex = static_cast<int> (parameters::indexOf ("output"));

using TextFunction = juce::String (*) (float, int);
using ValueFunction = float (*) (const juce::String&);

// Skew that puts `centre` at the middle of the normalised range.
juce::NormalisableRange<float> skewedRange (float min, float max, float centre)
{
    const auto skew = static_cast<float> (std::log (0.5) / std::log ((centre - min) / (max - min)));
    return { min, max, 1.0f, skew };
}

// A host may send anything for a parameter, and the framework's parameters keep a
// value that is not a number as it came. Wherever such a value is shown or used, it
// counts as the parameter's default.
void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name,
               juce::NormalisableRange<float> range, float defaultValue, TextFunction text, ValueFunction value)
{
    auto finiteText = [text, defaultValue] (float v, int length) { return text (std::isfinite (v) ? v : defaultValue, length); };
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, juce::String::fromUTF8 (name), range, defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (finiteText).withValueFromStringFunction (value)));
}

// A value that is not a number arrives here as an index outside the choices.
void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const char* id, const char* name,
                const juce::StringArray& choices, int defaultIndex)
{
    auto choiceText = [choices, defaultIndex] (int index, int) {
        return choices[juce::isPositiveAndBelow (index, choices.size()) ? index : defaultIndex];
    };
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, juce::String::fromUTF8 (name),
                                                              choices, defaultIndex,
                                                              juce::AudioParameterChoiceAttributes().withStringFromValueFunction (choiceText)));
}

// An on/off parameter whose text shows the default for a value that is not a number,
// where the framework's would show "Off".
class SwitchParameter final : public juce::AudioParameterBool
{
public:
    SwitchParameter (const char* id, const char* name, bool defaultOn)
        : juce::AudioParameterBool (juce::ParameterID { id, 1 }, name, defaultOn), isOnByDefault (defaultOn)
    {
    }

private:
    juce::String getText (float v, int) const override
    {
        return (std::isnan (v) ? isOnByDefault : v >= 0.5f) ? TRANS ("On") : TRANS ("Off");
    }

    const bool isOnByDefault;
};

// Saved states are about a kilobyte; a block beyond this is no state of the plug-in's
// and is refused before anything reads it.
constexpr int maxStateBytes = 16 << 20;

// The root element of a state block, or an invalid tree. The block is the framework's
// binary wrapper for XML: "VC2!", a little-endian length, the text and a zero byte. The
// text runs to the stored length or the end of the data, and to the first zero byte.
juce::ValueTree readStateBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (sizeInBytes < 9 || sizeInBytes > maxStateBytes || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};
    const auto storedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (storedLength <= 0)
        return {};
    const auto* text = static_cast<const char*> (data) + 8;
    const auto available = static_cast<size_t> (std::min (storedLength, sizeInBytes - 8));
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    return StateReader::read (text, zero != nullptr ? static_cast<size_t> (zero - text) : available);
}

// A number as a state writes it: digits with an optional sign, point and exponent, and
// white space around. Anything else ("", "e5", "0x1p6", "inf", "nan", full-width
// digits) is no number.
bool isPlainNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    const auto skipSpaces = [&p] { while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p; };
    const auto digits = [&p] { int n = 0; for (; *p >= '0' && *p <= '9'; ++p) ++n; return n; };

    skipSpaces();
    if (*p == '+' || *p == '-')
        ++p;
    auto mantissa = digits();
    if (*p == '.')
    {
        ++p;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (digits() == 0)
            return false;
    }
    skipSpaces();
    return p.isEmpty();
}

// The value of a plain number, read with a point as the decimal mark whatever locale
// the host has set; beyond what a double holds it is infinite. (The framework's reader
// overflows an int on an exponent of ten digits or more.)
double plainNumberValue (const juce::String& text)
{
    static const auto classic = newlocale (LC_ALL_MASK, "C", nullptr);
    return strtod_l (text.toRawUTF8(), nullptr, classic);
}

const juce::Identifier parameterTag ("PARAM"), idKey ("id"), valueKey ("value");

// What a restored state asks of each parameter, in host index order: nothing for a
// parameter it does not name, else the value of its last element, clamped to the
// range. An element without a usable value stands for the default: a missing "value",
// one that is not a plain number, or one beyond what a number can hold ("1e999").
std::array<std::optional<float>, GlutwerkProcessor::numParameters> requestedValues (const juce::ValueTree& state,
                                                                                       juce::AudioProcessorValueTreeState& apvts)
{
    std::array<std::optional<float>, GlutwerkProcessor::numParameters> requested;
    for (auto c = state.getNumChildren(); --c >= 0;)
    {
        const auto element = state.getChild (c);
        if (! element.hasType (parameterTag))
            continue;
        const auto id = element[idKey].toString();
        for (size_t i = 0; i < requested.size(); ++i)
        {
            if (requested[i] || id != GlutwerkProcessor::parameterIds[i])
                continue;
            const auto& parameter = *apvts.getParameter (id);
            const auto& range = parameter.getNormalisableRange();
            const auto text = element[valueKey].toString();
            const auto value = element.hasProperty (valueKey) && isPlainNumber (text) ? plainNumberValue (text) : HUGE_VAL;
            requested[i] = std::isfinite (value) ? static_cast<float> (juce::jlimit<double> (range.start, range.end, value))
                                                 : parameter.convertFrom0to1 (parameter.getDefaultValue());
        }
    }
    return requested;
}

// The next save writes the restored tree again, with the parameters' present values:
// elements in the restored order, content that is not a parameter kept, and the
// parameters that it lacked appended in the order of the current tree.
juce::ValueTree withCurrentValues (const juce::ValueTree& layout, const juce::ValueTree& current)
{
    auto merged = layout.createCopy();
    for (const auto& element : current)
    {
        bool named = false;
        for (auto child : merged)
        {
            if (child.hasType (parameterTag) && child[idKey].isString() && child[idKey].toString() == element[idKey].toString())
            {
                child.setProperty (valueKey, element[valueKey], nullptr);
                named = true;
            }
        }
        if (! named)
            merged.appendChild (element.createCopy(), nullptr);
    }
    return merged;
}
} // namespace

const std::array<const char*, GlutwerkProcessor::numParameters> GlutwerkProcessor::parameterIds = [] {
    std::array<const char*, numParameters> ids {};
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = parameters::table[i].id;
    return ids;
}();

GlutwerkProcessor::GlutwerkProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "GLUTWERK", createLayout())
{
    for (size_t i = 0; i < rawValues.size(); ++i)
    {
        rawValues[i] = apvts.getRawParameterValue (parameterIds[i]);
        const auto& parameter = *apvts.getParameter (parameterIds[i]);
        const auto& range = parameter.getNormalisableRange();
        bounds[i] = { range.start, range.end, parameter.convertFrom0to1 (parameter.getDefaultValue()) };
    }
}

GlutwerkProcessor::~GlutwerkProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout GlutwerkProcessor::createLayout()
{
    using namespace ValueTexts;
    using parameters::Kind;
    using parameters::Unit;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& p : parameters::table)
    {
        if (p.kind == Kind::Switch)
        {
            layout.add (std::make_unique<SwitchParameter> (p.id, p.name, p.defaultValue > 0.5f));
        }
        else if (p.kind == Kind::Choice)
        {
            juce::StringArray choices;
            for (int c = 0; c < p.numChoices(); ++c)
                choices.add (juce::String::fromUTF8 (p.choices[static_cast<size_t> (c)]));
            addChoice (layout, p.id, p.name, choices, static_cast<int> (p.defaultValue));
        }
        else
        {
            const auto range = p.centre > 0.0f ? skewedRange (p.min, p.max, p.centre)
                                               : juce::NormalisableRange<float> { p.min, p.max, p.step };
            const TextFunction text = p.unit == Unit::Hz ? hzText : p.unit == Unit::Ms ? msText : p.unit == Unit::Db ? dbText : percentText;
            addFloat (layout, p.id, p.name, range, p.defaultValue, text, p.unit == Unit::Ms ? msValue : plainValue);
        }
    }
    return layout;
}

const juce::String GlutwerkProcessor::getName() const { return "Glutwerk"; }

void GlutwerkProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate);

    maxBlockSize = std::max (samplesPerBlock, 64);
    monoInput.allocate (static_cast<size_t> (maxBlockSize), true);
    feedbackBuffer.allocate (static_cast<size_t> (maxBlockSize), true);

    outputGain.reset (sampleRate, 0.02);
    dryGain.reset (sampleRate, 0.02);
    outputGain.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (rawValue (outputIndex)));
    dryGain.setCurrentAndTargetValue (rawValue (dryIndex) / 100.0f);

    historyPeriod = std::max (1, static_cast<int> (sampleRate / 50.0));
    historyCountdown = 0;
    inputPeak = feedbackPeak = 0.0f;
}

void GlutwerkProcessor::releaseResources() {}

void GlutwerkProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < numChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    // Before the first prepareToPlay there is nowhere to put a chunk: leave the audio as it is.
    if (numChannels == 0 || numSamples == 0 || maxBlockSize == 0)
        return;

    const auto settings = snapshotSettings();
    outputGain.setTargetValue (juce::Decibels::decibelsToGain (rawValue (outputIndex)));
    dryGain.setTargetValue (rawValue (dryIndex) / 100.0f);

    const auto firstInputOnly = guitarOnFirstInput.load (std::memory_order_relaxed);
    const auto heard = firstInputOnly ? HeardInputs::first : heardInputs (buffer);
    float blockPeak = 0.0f;
    for (int start = 0; start < numSamples; start += maxBlockSize)
    {
        const auto length = std::min (numSamples - start, maxBlockSize);
        processChunk (buffer, start, length, settings, heard, firstInputOnly, blockPeak);
        historyStep (length);
    }

    publishScalars (blockPeak);
}

fb::Settings GlutwerkProcessor::snapshotSettings() const
{
    std::array<float, numParameters> values;
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = rawValue (static_cast<int> (i));
    return parameters::settingsFrom (values);
}

// A host that has one channel for a stereo plug-in may feed silence to the other input:
// Ardour does so on a mono track with strict I/O, and an LV2 host with one input port
// connected. Averaged with that silence, the string would reach the engine 6 dB low and
// its feedback follow 6 dB low, so an input that is silent for the whole block while the
// other is not is left out of what the engine hears. The standalone application keeps
// the average: there the player chooses "Guitar on input 1" instead.
GlutwerkProcessor::HeardInputs GlutwerkProcessor::heardInputs (const juce::AudioBuffer<float>& buffer) const
{
    if (getTotalNumInputChannels() < 2 || buffer.getNumChannels() < 2)
        return HeardInputs::first;
    if (wrapperType == wrapperType_Standalone)
        return HeardInputs::both;

    const auto firstSilent = buffer.getMagnitude (0, 0, buffer.getNumSamples()) == 0.0f;
    const auto secondSilent = buffer.getMagnitude (1, 0, buffer.getNumSamples()) == 0.0f;
    if (firstSilent != secondSilent)
        return firstSilent ? HeardInputs::second : HeardInputs::first;
    return HeardInputs::both;
}

void GlutwerkProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int length,
                                      const fb::Settings& settings, HeardInputs heard, bool firstInputOnly,
                                      float& blockPeak)
{
    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1, start) : nullptr;

    for (int j = 0; j < length; ++j)
        monoInput[j] = heard == HeardInputs::both ? (left[j] + right[j]) * 0.5f
                                                  : (heard == HeardInputs::first ? left[j] : right[j]);

    engine.process (monoInput, feedbackBuffer, length, settings);

    // The peaks live in locals for the chunk: the stores into the channels could otherwise
    // alias them, and every sample would wait for the one before.
    auto inPeak = inputPeak, feedPeak = feedbackPeak, outPeak = blockPeak;
    for (int j = 0; j < length; ++j)
    {
        const auto gain = outputGain.getNextValue();
        const auto dry = dryGain.getNextValue();
        const auto feedback = feedbackBuffer[j];
        inPeak = std::max (inPeak, std::abs (monoInput[j]));
        feedPeak = std::max (feedPeak, std::abs (feedback));

        left[j] = (left[j] * dry + feedback) * gain;
        outPeak = std::max (outPeak, std::abs (left[j]));
        if (right != nullptr)
        {
            const auto rightInput = firstInputOnly ? monoInput[j] : right[j];
            right[j] = (rightInput * dry + feedback) * gain;
            outPeak = std::max (outPeak, std::abs (right[j]));
        }
    }
    inputPeak = inPeak;
    feedbackPeak = feedPeak;
    blockPeak = outPeak;
}

void GlutwerkProcessor::setGuitarOnFirstInput (bool firstInputOnly) noexcept
{
    guitarOnFirstInput.store (firstInputOnly, std::memory_order_relaxed);
}

void GlutwerkProcessor::historyStep (int chunkLength)
{
    historyCountdown -= chunkLength;
    if (historyCountdown > 0)
        return;

    // A chunk longer than the period yields one record; it must not leave a debt that
    // grows with every such chunk, or the countdown would overflow in a long session.
    historyCountdown = std::max (historyCountdown + historyPeriod, 0);
    publishRecord();
}

void GlutwerkProcessor::publishRecord()
{
    const fb::EngineReport report = engine.report();
    const HistoryPoint record { juce::Decibels::gainToDecibels (inputPeak, -100.0f),
                                juce::Decibels::gainToDecibels (feedbackPeak, -100.0f),
                                static_cast<int> (report.status),
                                report.currentHarmonic() };

    const auto scope = historyFifo.write (1);
    if (scope.blockSize1 > 0)
        historyPoints[static_cast<size_t> (scope.startIndex1)] = record;

    inputPeak = feedbackPeak = 0.0f;
}

void GlutwerkProcessor::publishScalars (float blockPeak)
{
    const fb::EngineReport report = engine.report();
    stringPitchHz.store (report.stringPitchHz, std::memory_order_relaxed);
    feedbackPitchHz.store (report.feedbackHz(), std::memory_order_relaxed);
    engineState.store (static_cast<int> (report.status), std::memory_order_relaxed);
    harmonicNumber.store (report.currentHarmonic(), std::memory_order_relaxed);
    outputPeak.store (std::max (0.9f * outputPeak.load (std::memory_order_relaxed), blockPeak),
                      std::memory_order_relaxed);
}

float GlutwerkProcessor::rawValue (int index) const
{
    const auto value = rawValues[static_cast<size_t> (index)]->load (std::memory_order_relaxed);
    const auto& b = bounds[static_cast<size_t> (index)];
    return std::isfinite (value) ? std::clamp (value, b.min, b.max) : b.fallback;
}

double GlutwerkProcessor::getTailLengthSeconds() const { return 4.0; }
bool GlutwerkProcessor::acceptsMidi() const { return false; }
bool GlutwerkProcessor::producesMidi() const { return false; }
bool GlutwerkProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* GlutwerkProcessor::createEditor()
{
    return new GlutwerkEditor (*this);
}

bool GlutwerkProcessor::hasEditor() const { return true; }

int GlutwerkProcessor::getNumPrograms() { return static_cast<int> (presets.size()); }

int GlutwerkProcessor::getCurrentProgram() { return currentProgram.load(); }

void GlutwerkProcessor::setCurrentProgram (int index)
{
    if (static_cast<unsigned> (index) >= presets.size())
        return;

    currentProgram.store (index);
    const auto& row = presets[static_cast<size_t> (index)];
    for (const auto& p : parameters::table)
    {
        if (p.presetField == nullptr)
            continue;
        auto* parameter = apvts.getParameter (p.id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (row.*p.presetField));
        parameter->endChangeGesture();
    }
}

const juce::String GlutwerkProcessor::getProgramName (int index)
{
    if (static_cast<unsigned> (index) >= presets.size())
        return {};
    return juce::String::fromUTF8 (presets[static_cast<size_t> (index)].name);
}

void GlutwerkProcessor::changeProgramName (int, const juce::String&) {}

void GlutwerkProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    const juce::ScopedLock lock (stateLock);
    auto state = apvts.copyState();
    for (size_t i = 0; i < rawValues.size(); ++i)
        state.getChildWithProperty (idKey, parameterIds[i]).setProperty (valueKey, rawValue (static_cast<int> (i)), nullptr);
    if (restoredLayout.isValid())
        state = withCurrentValues (restoredLayout, state);
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void GlutwerkProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

// Sets the parameters that the state names and no others. Replacing the whole tree
// would write every parameter, so a parameter the state does not name would get back
// the value read before the replacement, undoing a host's automation that landed in
// between; the tree's own lock does not help, as a host's parameter write never takes
// it.
bool GlutwerkProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto state = readStateBlock (data, sizeInBytes);
    if (! state.isValid() || ! state.getType().toString().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;

    const juce::ScopedLock lock (stateLock);
    const auto requested = requestedValues (state, apvts);
    for (size_t i = 0; i < requested.size(); ++i)
    {
        if (! requested[i])
            continue;
        auto* parameter = apvts.getParameter (parameterIds[i]);
        const auto normalised = parameter->convertTo0to1 (*requested[i]);
        if (normalised != parameter->getValue())
            parameter->setValueNotifyingHost (normalised);
    }

    // The outline of the next save carries the tree's own type, whatever the case of the
    // restored root's tag.
    if (state.hasType (apvts.state.getType()))
    {
        restoredLayout = state;
    }
    else
    {
        restoredLayout = juce::ValueTree (apvts.state.getType());
        restoredLayout.copyPropertiesAndChildrenFrom (state, nullptr);
    }
    return true;
}

bool GlutwerkProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::stereo() && (output != juce::AudioChannelSet::mono() || wrapperType == wrapperType_VST3))
        return false;
    return layouts.getMainInputChannelSet() == output;
}

juce::String GlutwerkProcessor::noteName (int midiNote)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "H" };
    if (midiNote < 0)
        return juce::String::fromUTF8 ("\xe2\x80\x93");
    return juce::String (names[midiNote % 12]) + juce::String (midiNote / 12 - 1);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GlutwerkProcessor();
}
