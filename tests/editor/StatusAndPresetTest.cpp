/*
 * Checks the editor's status line and preset box against the processor's parameters and programs.
 * The tests set parameters, run the status update by hand and read back the text, the state of the
 * dependent knobs and the repaints requested. Some set the processor up before opening the editor,
 * to check what it shows without any update; a notice from the application overrides the line but
 * not the knobs.
 */
#include "EditorFixture.h"
#include "RepaintRecorder.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace
{
// These are compared through fromUTF8, because they hold umlauts and dashes that a plain
// conversion from char would not read correctly.
const char* const offText = "Feedback ist aus – die Gitarre läuft unverändert durch";
const char* const holdText = "Halten: das laufende Feedback bleibt stehen, bis Halten wieder aus ist";
const char* const gateText = "Das Feedback endet, wenn die Saite unter die Schwelle fällt";
const char* const tipText = "Tipp: Saite abdämpfen beendet das Feedback, ein neuer Anschlag startet es neu";

using StatusAndPresets = EditorFixture;
} // namespace

TEST_F (StatusAndPresets, StatusLineDescribesTheSwitchesAndChoices)
{
    openEditor();
    // The text follows a fixed precedence: off wins over hold, hold over sustain at 0 (the gate
    // text), and the tip is left for the rest. The knob columns ignore that order: knob 4 is
    // enabled only at harmonic 0, and knob 8 is dimmed whenever sustain is 1, even while off.
    const struct { float active, hold, harmonic, sustain; const char* text; bool sweetEnabled; float gateAlpha; } cases[] = {
        { 0, 0, 0, 0, offText, true, 1.0f },
        { 0, 1, 1, 1, offText, false, 0.75f }, // "hold" is not read while off
        { 1, 1, 0, 0, holdText, true, 1.0f },
        { 1, 1, 4, 1, holdText, false, 0.75f },
        { 1, 0, 2, 0, gateText, false, 1.0f },
        { 1, 0, 0, 1, tipText, true, 0.75f },
        { 1, 0, 3, 1, tipText, false, 0.75f },
    };

    for (const auto& c : cases)
    {
        setParameter ("active", c.active);
        setParameter ("hold", c.hold);
        setParameter ("harmonic", c.harmonic);
        setParameter ("sustain", c.sustain);
        Access::tickStatus (*editor);

        const auto where = juce::String ("active ") + juce::String (c.active) + ", hold " + juce::String (c.hold)
                           + ", harmonic " + juce::String (c.harmonic) + ", sustain " + juce::String (c.sustain);
        EXPECT_EQ (Access::content (*editor).getStatusText(), juce::String::fromUTF8 (c.text)) << where;
        EXPECT_EQ (Access::knob (*editor, 4).slider.isEnabled(), c.sweetEnabled) << where;
        // A component keeps its opacity in eight bits, so 0.75 x 255 = 191.25 is read back as 191
        // / 255.
        EXPECT_FLOAT_EQ (Access::knob (*editor, 8).slider.getAlpha(), c.gateAlpha == 1.0f ? 1.0f : 191.0f / 255.0f)
            << where;
        EXPECT_EQ (Access::knob (*editor, 8).label.getAlpha(), 1.0f) << where;
    }
}

TEST_F (StatusAndPresets, StatusLineIsRightBeforeTheFirstTick)
{
    // Set before the editor exists and with no status tick afterwards, so opening must work out
    // text and knob state itself. The expected text also relies on the defaults of "active" and
    // "hold".
    setParameter ("sustain", 0);
    setParameter ("harmonic", 1);
    openEditor();
    EXPECT_EQ (Access::content (*editor).getStatusText(), juce::String::fromUTF8 (gateText));
    EXPECT_FALSE (Access::knob (*editor, 4).slider.isEnabled());
}

TEST_F (StatusAndPresets, StatusLineRepaintsOnlyItselfAndOnlyWhenItsTextChanges)
{
    openEditor();
    RepaintRecorder recorder (Access::content (*editor));
    auto& repainted = recorder.areas;

    Access::tickStatus (*editor);
    Access::tickStatus (*editor);
    EXPECT_TRUE (repainted.empty());

    setParameter ("harmonic", 2); // changes a knob, not the text
    Access::tickStatus (*editor);
    repainted.clear();

    // The switch repaints itself; of the rest only the status line repaints, once.
    setParameter ("active", 0);
    Access::tickStatus (*editor);
    // The second tick finds the text unchanged and must not add another repaint.
    Access::tickStatus (*editor);
    const juce::Rectangle<int> statusLine (16, 634, 952, 22);
    std::vector<juce::Rectangle<int>> statusRepaints;
    std::copy_if (repainted.begin(), repainted.end(), std::back_inserter (statusRepaints),
                  [&] (auto area) { return area.intersects (statusLine); });
    ASSERT_EQ (statusRepaints.size(), 1u);
    EXPECT_TRUE (statusRepaints[0].contains (statusLine)) << statusRepaints[0].toString();
    // The upper bound matters as much as the lower one: a repaint of the whole content would
    // contain the line too, but reaches far beyond the 8 px margin.
    EXPECT_TRUE (statusLine.expanded (8).contains (statusRepaints[0])) << statusRepaints[0].toString();
}

TEST_F (StatusAndPresets, ANoticeFromTheApplicationTakesTheStatusLineUntilItIsTakenAway)
{
    openEditor();
    const auto notice = juce::String::fromUTF8 ("Keine Verbindung zu JACK – Glutwerk verbindet sich wieder, sobald der Server zurück ist");

    editor->showNotice (notice);
    EXPECT_EQ (Access::content (*editor).getStatusText(), notice);

    setParameter ("active", 0); // the switches still act on the knobs, not on the line
    setParameter ("harmonic", 1);
    Access::tickStatus (*editor);
    EXPECT_EQ (Access::content (*editor).getStatusText(), notice);
    EXPECT_FALSE (Access::knob (*editor, 4).slider.isEnabled());

    // No status tick follows, so taking the notice away must itself bring back the text for the
    // current switches, including the change to "active" made meanwhile.
    editor->showNotice ({});
    EXPECT_EQ (Access::content (*editor).getStatusText(), juce::String::fromUTF8 (offText));
}

TEST_F (StatusAndPresets, PresetBoxShowsTheCurrentProgramOnOpenWithoutApplyingIt)
{
    processor.setCurrentProgram (7);
    // Moves one parameter away from what the program set; reapplying the program on opening would
    // overwrite this value.
    setParameter ("tone", 12.0f);
    openEditor();

    EXPECT_EQ (Access::presetBox (*editor).getText(), juce::String::fromUTF8 ("Wilde Bühne"));
    EXPECT_EQ (parameter ("tone"), 12.0f);
}

TEST_F (StatusAndPresets, PresetBoxAppliesAPickOnceAndDoesNotFollowTheHost)
{
    openEditor();
    auto& box = Access::presetBox (*editor);

    // Item ids start at 1, since a combo box uses 0 for no selection, so id 9 is program 8. The
    // synchronous notification applies the program before the call returns, so the checks can
    // follow directly.
    box.setSelectedId (9, juce::sendNotificationSync); // "Folgt dem Ton"
    EXPECT_EQ (processor.getCurrentProgram(), 8);
    EXPECT_EQ (parameter ("sustain"), 0.0f);
    EXPECT_EQ (parameter ("onset"), 300.0f);
    EXPECT_EQ (Access::knob (*editor, 0).slider.getValue(), 300.0);

    // Picking the item already shown changes nothing.
    setParameter ("onset", 900.0f);
    // The id is already selected, so no change is reported and the edited onset of 900 survives
    // instead of returning to 300.
    box.setSelectedId (9, juce::sendNotificationSync);
    EXPECT_EQ (parameter ("onset"), 900.0f);

    // A program change by the host leaves the box as it was.
    processor.setCurrentProgram (2);
    EXPECT_EQ (box.getSelectedId(), 9);
    EXPECT_EQ (box.getText(), juce::String::fromUTF8 ("Folgt dem Ton"));
}
