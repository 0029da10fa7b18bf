#include "GlutwerkProcessor.h"

#include <gtest/gtest.h>

TEST (Identity, NoteNames)
{
    const std::pair<int, const char*> cases[] = {
        { 69, "A4" }, { 60, "C4" }, { 61, "C#4" }, { 71, "H4" }, { 40, "E2" },
        { 0, "C-1" }, { 11, "H-1" }, { 127, "G9" }, { -1, "\xe2\x80\x93" }, { -13, "\xe2\x80\x93" },
    };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (GlutwerkProcessor::noteName (note), juce::String::fromUTF8 (name)) << note;
}
