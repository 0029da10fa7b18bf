/*
 * Checks the fixed facts a host reads from a processor, such as its name, tail length, MIDI
 * answers and stereo buses, and the static noteName helper, which needs no processor.
 */
#include "GlutwerkProcessor.h"

#include <gtest/gtest.h>

TEST (Identity, NoteNames)
{
    // The octave is note / 12 - 1 in whole numbers, and the last note of an octave is H: 71 / 12 -
    // 1 = 4 gives H4. Negative notes get a placeholder text.
    const std::pair<int, const char*> cases[] = {
        { 69, "A4" }, { 60, "C4" }, { 61, "C#4" }, { 71, "H4" }, { 40, "E2" },
        { 0, "C-1" }, { 11, "H-1" }, { 127, "G9" }, { -1, "\xe2\x80\x93" }, { -13, "\xe2\x80\x93" },
    };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (GlutwerkProcessor::noteName (note), juce::String::fromUTF8 (name)) << note;
}

TEST (Identity, NameTailMidiAndBuses)
{
    GlutwerkProcessor processor;
    EXPECT_EQ (processor.getName(), "Glutwerk");
    EXPECT_EQ (processor.getTailLengthSeconds(), 4.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    // Asserted, because a missing bus would make getBus return null, which is dereferenced below.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}
