/*
 * Pins down how the parameters look to a host: their order, names, default texts, skew and step
 * snapping, and the conversion between values and texts in both directions. Apart from the direct
 * calls to the ValueTexts formatters, the tests build a new processor, fetch parameters from it
 * and move between real values, the host's 0 to 1 scale and text. Formatting rounds, so a text
 * that is read back has to reproduce the text shown, which is not necessarily the exact value
 * behind it.
 */
#include "ProcessorTestUtils.h"
#include "ValueTexts.h"

#include <gtest/gtest.h>

using testutils::parameter;
using testutils::realValue;
using testutils::setParameter;

namespace
{
// Expected texts hold characters such as ä, which juce::String's plain const char* constructor
// does not decode as UTF-8.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace

TEST (Parameters, HostSeesFifteenInTableOrderWithVersionHintOne)
{
    GlutwerkProcessor processor;
    const char* names[] = { "Feedback", "Halten", "Oberton", "Dauer", "Lage", "Einsatz", "Anschwellen", "Ausklang",
                            "Stärke", "Klangfarbe", "Schwanken", "Kippen", "Schwelle", "Trocken", "Ausgang" };
    const auto& parameters = processor.getParameters();
    // Must stop the test on a mismatch: names and parameterIds are indexed with i below, and a
    // sixteenth parameter would read past the end of names.
    ASSERT_EQ (parameters.size(), 15);
    for (int i = 0; i < parameters.size(); ++i)
    {
        // The ID and the version hint are not reachable through the base pointer that
        // getParameters returns, hence the cast.
        auto* hosted = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), GlutwerkProcessor::parameterIds[static_cast<size_t> (i)]);
        EXPECT_EQ (hosted->getVersionHint(), 1);
        EXPECT_EQ (parameters[i]->getParameterIndex(), i);
        EXPECT_EQ (parameters[i]->getName (100), utf8 (names[i]));
        EXPECT_TRUE (parameters[i]->isAutomatable());
        EXPECT_TRUE (parameters[i]->getLabel().isEmpty());
    }
}

TEST (Parameters, NewProcessorShowsDefaultTexts)
{
    GlutwerkProcessor processor;
    const std::pair<const char*, const char*> expected[] = {
        { "active", "On" }, { "hold", "Off" }, { "harmonic", "Automatisch" }, { "sustain", "Bis zum Abdämpfen" },
        { "sweet", "250 Hz" }, { "onset", "400 ms" }, { "swell", "1.20 s" }, { "release", "500 ms" },
        { "strength", "80 %" }, { "tone", "40 %" }, { "wobble", "30 %" }, { "flip", "0 %" },
        { "gate", "-50.0 dB" }, { "dry", "100 %" }, { "output", "0.0 dB" },
    };
    for (const auto& [id, text] : expected)
        EXPECT_EQ (parameter (processor, id).getCurrentValueAsText(), utf8 (text)) << id;
}

TEST (Parameters, ValueTexts)
{
    using namespace ValueTexts;
    // Rounding comes before the choice of unit: 999.4 rounds to 999 and stays in ms, while 999.5
    // rounds to 1000 and becomes "1.00 s". Ties go to the even neighbour, so 2.5 gives 2 but 3.5
    // gives 4, and 280.5 Hz gives 280. The dB sign follows the rounded value as well: 0.049 and
    // -0.049 both show "0.0 dB" with no sign.
    const struct { juce::String (*format) (float, int); float value; const char* text; } cases[] = {
        { msText, 999.0f, "999 ms" },   { msText, 1000.0f, "1.00 s" }, { msText, 3000.0f, "3.00 s" },
        { msText, 6000.0f, "6.00 s" },  { msText, 0.0f, "0 ms" },      { msText, 20.0f, "20 ms" },
        { msText, 1200.0f, "1.20 s" },  { msText, 999.4f, "999 ms" },  { msText, 999.5f, "1.00 s" },
        { msText, 1234.0f, "1.23 s" },  { msText, 2.5f, "2 ms" },      { msText, 3.5f, "4 ms" },
        { dbText, 0.0f, "0.0 dB" },     { dbText, 12.0f, "+12.0 dB" }, { dbText, -24.0f, "-24.0 dB" },
        { dbText, -20.0f, "-20.0 dB" }, { dbText, -80.0f, "-80.0 dB" }, { dbText, 0.1f, "+0.1 dB" },
        { dbText, -0.1f, "-0.1 dB" },   { dbText, 0.049f, "0.0 dB" },  { dbText, -0.049f, "0.0 dB" },
        { dbText, 3.5f, "+3.5 dB" },    { dbText, -50.0f, "-50.0 dB" },
        { hzText, 250.0f, "250 Hz" },   { hzText, 280.5f, "280 Hz" },  { percentText, 80.0f, "80 %" },
        { percentText, 0.5f, "0 %" },   { percentText, 1.5f, "2 %" },  { percentText, 200.0f, "200 %" },
    };
    // The second argument of a formatter is passed as 0 here, and the full text is still expected.
    for (const auto& c : cases)
        EXPECT_EQ (c.format (c.value, 0), c.text) << c.value;
}

TEST (Parameters, SkewPutsTheCentreAtTheMiddle)
{
    GlutwerkProcessor processor;
    // The skew follows from the centre as log (0.5) / log ((centre - start) / (end - start)). For
    // "sweet", which runs from 100 to 900 with its centre at 280, that is log (0.5) / log (0.225)
    // = 0.4647. A skew of 1 is linear, so the middle is the plain mean, as with 100 for "strength"
    // between 0 and 200.
    const struct { const char* id; float skew; float middle; } cases[] = {
        { "sweet", 0.46468335f, 280.0f }, { "onset", 0.3868528f, 500.0f }, { "swell", 0.37780184f, 1000.0f },
        { "release", 0.32769027f, 500.0f }, { "strength", 1.0f, 100.0f }, { "gate", 1.0f, -50.0f },
        { "output", 1.0f, -6.0f },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        EXPECT_NEAR (p.getNormalisableRange().skew, c.skew, 1e-6f) << c.id;
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (0.5f), c.middle) << c.id;
    }
    // getText takes the normalised position, so 0.5 stands for the centre of 1000 ms, not for half
    // a millisecond.
    EXPECT_EQ (parameter (processor, "swell").getText (0.5f, 100), "1.00 s");
}

TEST (Parameters, ValuesSnapToTheStep)
{
    GlutwerkProcessor processor;
    // Steps are counted from the start of the range. "gate" starts at -80 with a step of 0.5:
    // -50.3 lies 59.4 steps up, which rounds to 59 and gives -50.5, while -50.2 lies 59.6 steps up
    // and gives -50.0.
    const struct { const char* id; float requested; float snapped; } cases[] = {
        { "gate", -50.3f, -50.5f }, { "gate", -50.2f, -50.0f }, { "output", 1.23f, 1.2f },
        { "output", -0.06f, -0.1f }, { "sweet", 250.6f, 251.0f }, { "onset", 399.4f, 399.0f },
        { "strength", 250.0f, 200.0f }, { "gate", -100.0f, -80.0f }, { "harmonic", 2.6f, 3.0f },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        // convertTo0to1 expects a value inside the range, so the request is limited first: 250 for
        // "strength" goes in as 200.
        p.setValueNotifyingHost (p.getNormalisableRange().convertTo0to1 (
            juce::jlimit (p.getNormalisableRange().start, p.getNormalisableRange().end, c.requested)));
        EXPECT_NEAR (realValue (processor, c.id), c.snapped, 1e-5f) << c.id << " " << c.requested;
    }
}

// A value box shows a text; typing that text back must give the value it shows.
TEST (Parameters, EveryFloatValueTextReadsBackAsItsValue)
{
    GlutwerkProcessor processor;
    for (auto* p : processor.getParameters())
    {
        auto* floatParameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        // Switches and choices are left out, as their texts are words and not numbers with a unit.
        if (dynamic_cast<juce::AudioParameterFloat*> (p) == nullptr)
            continue;
        const auto& range = floatParameter->getNormalisableRange();
        // Rounded, because the float quotient can land just under a whole number and a plain cast
        // would then drop the last step.
        const auto steps = static_cast<int> (std::round ((range.end - range.start) / range.interval));
        for (int step = 0; step <= steps; ++step)
        {
            // Snapping removes the float error of step * interval, so the loop tests values the
            // parameter can really take.
            const auto value = range.snapToLegalValue (range.start + static_cast<float> (step) * range.interval);
            const auto text = floatParameter->getText (range.convertTo0to1 (value), 100);
            const auto readBack = floatParameter->convertFrom0to1 (floatParameter->getValueForText (text));
            // Texts are compared because seconds lose digits: 1234 ms shows as "1.23 s", reads
            // back as 1230 ms and shows as "1.23 s" again.
            ASSERT_EQ (floatParameter->getText (range.convertTo0to1 (readBack), 100), text)
                << floatParameter->getParameterID() << " " << value;
            if (! text.endsWith (" s")) // seconds show 10 ms steps: the shown value is what comes back
            {
                ASSERT_NEAR (readBack, value, 1e-4f) << floatParameter->getParameterID() << " " << text;
            }
        }
    }
}

TEST (Parameters, TypedTextsAreReadInTheirUnits)
{
    GlutwerkProcessor processor;
    // A bare number counts in the parameter's own unit, so "1300" for "swell" is 1300 ms, and only
    // a trailing s, in either case, multiplies by 1000. The result is then snapped and limited:
    // "-62.3" gives -62.5 and "10 s" gives 6000. A typed nan ends at 0 or the nearest value in
    // range, which is 50 for "swell". That differs from a restored state, where nan gives the
    // default.
    const struct { const char* id; const char* text; float value; } cases[] = {
        { "swell", "1.30 s", 1300.0f }, { "swell", "1300 ms", 1300.0f }, { "swell", "1300", 1300.0f },
        { "swell", "1.5s", 1500.0f },   { "swell", " 2 S ", 2000.0f },   { "onset", "250", 250.0f },
        { "release", "0.02 s", 20.0f }, { "sweet", "300 Hz", 300.0f },   { "strength", "80 %", 80.0f },
        { "gate", "-50.0 dB", -50.0f }, { "gate", "-62.3", -62.5f },     { "output", "+3.5 dB", 3.5f },
        { "output", "3.54", 3.5f },     { "swell", "10 s", 6000.0f },    { "sweet", "50 Hz", 100.0f },
        { "dry", "nan", 0.0f },         { "output", "-NaN dB", 0.0f },   { "swell", "nan s", 50.0f },
        { "strength", "inf %", 200.0f },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.value, 1e-4f) << c.id << " " << c.text;
    }
}
