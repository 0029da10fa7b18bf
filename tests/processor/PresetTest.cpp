/*
 * Checks that selecting a program writes one row of the presets table into ten parameters and
 * leaves the other five alone. The rows are compared through rowValues and presetIds, two lists
 * that have to keep the same order. HostListener records the notifications a host would get, so
 * the tests can compare whole event sequences. The selected index is treated as separate from the
 * values: edits, restores and out-of-range requests leave it as it was.
 */
#include "Presets.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <limits>

using testutils::allValues;
using testutils::realValue;
using testutils::setParameter;

namespace
{
// Position i here names the parameter that position i of rowValues holds, so a change to one list
// needs the same change in the other.
const char* const presetIds[] = { "harmonic", "sustain", "sweet", "onset", "swell",
                                  "release", "strength", "tone", "wobble", "flip" };

// The two integral-looking fields are cast so that a row can be compared with real parameter
// values as floats.
std::array<float, 10> rowValues (const Preset& row)
{
    return { static_cast<float> (row.harmonic), static_cast<float> (row.sustain), row.sweet, row.onset, row.swell,
             row.release, row.strength, row.tone, row.wobble, row.flip };
}

// Records what a host learns from the processor, in order.
struct HostListener : juce::AudioProcessorListener
{
    // Holds the kind of event and the parameter index: b for gesture begin, v for value, e for
    // gesture end, and c with index -1 for a general change that belongs to no single parameter.
    std::vector<std::pair<char, int>> events;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ({ 'v', index }); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { events.push_back ({ 'c', -1 }); }
};
} // namespace

TEST (Presets, TenNamedProgramsAndNothingOutside)
{
    GlutwerkProcessor processor;
    const char* names[] = { "Standard", "Sanftes Aufblühen", "Sofort da", "Grundton", "Oktave",
                            "Duodezime (Quinte darüber)", "Kippt in den Oberton", "Wilde Bühne",
                            "Folgt dem Ton", "Hauch im Hintergrund" };
    ASSERT_EQ (processor.getNumPrograms(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (processor.getProgramName (i), juce::String::fromUTF8 (names[i]));
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getProgramName (10), "");

    // Renaming is expected to have no effect, so the fixed name must still come back.
    processor.changeProgramName (0, "Anders");
    EXPECT_EQ (processor.getProgramName (0), "Standard");
}

TEST (Presets, RowZeroIsTheDefaultState)
{
    GlutwerkProcessor fresh, selected;
    // Moves one value off its default first, otherwise selecting row 0 could do nothing and still
    // pass.
    setParameter (selected, "tone", 90.0f);
    selected.setCurrentProgram (0);
    EXPECT_EQ (allValues (selected), allValues (fresh));
}

TEST (Presets, EachProgramSetsItsTenParametersAndLeavesTheOtherFive)
{
    // These values differ from the defaults, so a program that reset one of the five parameters
    // would be noticed.
    const std::pair<const char*, float> untouched[] = {
        { "active", 0.0f }, { "hold", 1.0f }, { "gate", -60.0f }, { "dry", 0.0f }, { "output", -6.0f }
    };
    for (int index = 0; index < 10; ++index)
    {
        // A new processor for each index keeps the values of one program from hiding a parameter
        // that the next one fails to set.
        GlutwerkProcessor processor;
        for (const auto& [id, value] : untouched)
            setParameter (processor, id, value);
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), index);

        const auto expected = rowValues (presets[static_cast<size_t> (index)]);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_FLOAT_EQ (realValue (processor, presetIds[i]), expected[i]) << index << " " << presetIds[i];
        for (const auto& [id, value] : untouched)
            EXPECT_NEAR (realValue (processor, id), value, 1e-5f) << index << " " << id;
    }
}

TEST (Presets, WildStageThenStandardRestoresTheDefaults)
{
    GlutwerkProcessor processor, fresh;
    // Row 7 moves strength, flip and sweet away from 80, 0 and 250, which gives row 0 something to
    // undo.
    processor.setCurrentProgram (7);
    EXPECT_EQ (realValue (processor, "strength"), 110.0f);
    EXPECT_EQ (realValue (processor, "flip"), 60.0f);
    EXPECT_EQ (realValue (processor, "sweet"), 300.0f);
    processor.setCurrentProgram (0);
    EXPECT_EQ (allValues (processor), allValues (fresh));
}

// The host hears one begin / value / end gesture per parameter, in field order, also
// when the value does not change, and nothing else.
TEST (Presets, SelectionIsOneGesturePerParameterInFieldOrder)
{
    GlutwerkProcessor processor;
    HostListener host;
    processor.addListener (&host);

    std::vector<std::pair<char, int>> expected;
    // These are the positions of the ten preset parameters in parameterIds. The switches at 0 and
    // 1 and the three values from 12 to 14 must not appear.
    for (int index : { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 })
        expected.insert (expected.end(), { { 'b', index }, { 'v', index }, { 'e', index } });

    // The processor is new, so row 0 equals the current values and even this first selection
    // changes nothing, yet the full sequence of 30 events is expected.
    processor.setCurrentProgram (0);
    EXPECT_EQ (host.events, expected);
    host.events.clear();
    processor.setCurrentProgram (0);
    EXPECT_EQ (host.events, expected);
    // The listener is a local that is destroyed before the processor, so it has to be removed
    // while it still exists.
    processor.removeListener (&host);
}

TEST (Presets, OutOfRangeIndexChangesNothing)
{
    GlutwerkProcessor processor;
    processor.setCurrentProgram (4);
    setParameter (processor, "tone", 77.0f);
    const auto before = allValues (processor);
    // Attached after the setup, so the events of choosing program 4 and moving "tone" are not
    // recorded.
    HostListener host;
    processor.addListener (&host);
    // Covers the first index past either end, a distant one, and the lowest int.
    for (int index : { -1, 10, 1000, std::numeric_limits<int>::min() })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 4);
        EXPECT_EQ (allValues (processor), before);
    }
    EXPECT_TRUE (host.events.empty());
    processor.removeListener (&host);
}

TEST (Presets, CurrentProgramSurvivesEditsAndRestores)
{
    GlutwerkProcessor processor;
    juce::MemoryBlock state;
    // Saved before program 7 is chosen. Restoring it later brings back older values, while the
    // index is still expected to be 7.
    processor.getStateInformation (state);

    processor.setCurrentProgram (7);
    setParameter (processor, "tone", 12.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 7);
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (processor.getCurrentProgram(), 7);

    // A new processor starts at program 0, and the restore is expected to leave it there.
    GlutwerkProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_EQ (restored.getCurrentProgram(), 0);
}
