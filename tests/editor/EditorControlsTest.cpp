/*
 * Checks the editor's controls against the processor behind them: their places at several window
 * sizes, values travelling both ways between control and parameter, typed text, double clicks, the
 * link and the look. The fixture's constructor opens the editor, so each test starts with a new
 * processor and editor. Host changes go in through setParameter and user changes through the
 * control itself, and the result is read back straight away, without running the message loop.
 */
#include "EditorFixture.h"

#include <functional>

namespace
{
class EditorControls : public EditorFixture
{
protected:
    EditorControls() { openEditor(); }

    GlutwerkEditor& e() { return *editor; }
};

// Finds the text box by its type among the slider's direct children. The result is null if no
// child is a label, so callers check it before use.
juce::Label* valueBox (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

TEST_F (EditorControls, EveryControlSitsAtItsDesignPosition)
{
    using R = juce::Rectangle<int>;
    const std::pair<juce::Component*, R> expected[] = {
        { &Access::websiteLink (e()), { 18, 8, 330, 92 } },
        { &Access::presetLabel (e()), { 690, 14, 86, 30 } },
        { &Access::presetBox (e()), { 782, 14, 300, 30 } },
        { &Access::activeButton (e()), { 782, 54, 180, 38 } },
        { &Access::holdButton (e()), { 972, 54, 110, 38 } },
        { &Access::display (e()), { 16, 112, 1068, 262 } },
        { &Access::harmonicLabel (e()), { 30, 400, 64, 30 } },
        { &Access::harmonicBox (e()), { 94, 400, 230, 30 } },
        { &Access::sustainLabel (e()), { 344, 400, 54, 30 } },
        { &Access::sustainBox (e()), { 398, 400, 230, 30 } },
        { &Access::outputKnob (e()).label, { 980, 486, 76, 18 } },
        { &Access::outputKnob (e()).slider, { 984, 508, 68, 116 } },
        { &Access::meter (e()), { 1058, 490, 12, 158 } },
    };

    // The same design bounds at every window size; only the scale changes, with the width.
    for (const auto& [width, height] : { std::pair (1100, 680), std::pair (825, 510), std::pair (2200, 1360) })
    {
        e().setSize (width, height);
        const auto scale = width / 1100.0f;

        for (const auto& [component, bounds] : expected)
        {
            EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " at " << width;
            // getBounds stays in design units at every window size, so this check maps the
            // rectangle up to the editor to see the scale: at a width of 825 the meter's x of 1058
            // becomes 793.5. The scales 1, 0.75 and 2 are exact in binary, which lets the floats
            // be compared without a tolerance.
            EXPECT_EQ (e().getLocalArea (component->getParentComponent(), bounds.toFloat()),
                       bounds.toFloat() * scale)
                << "scaled at " << width;
        }

        for (int i = 0; i < 10; ++i)
        {
            // Knobs repeat every 93 px, and the slider is inset by 6 px on both sides of its
            // label. The label of knob 9 runs from 863 to 956, inside the knob area, which ends at
            // 968.
            EXPECT_EQ (Access::knob (e(), i).label.getBounds(), R (26 + 93 * i, 486, 93, 18)) << "knob " << i;
            EXPECT_EQ (Access::knob (e(), i).slider.getBounds(), R (32 + 93 * i, 508, 81, 116)) << "knob " << i;
        }

        const auto& content = Access::content (e());
        EXPECT_EQ (content.getBounds(), R (0, 0, 1100, 680));
        EXPECT_EQ (content.barArea, R (16, 384, 1068, 62));
        EXPECT_EQ (content.knobArea, R (16, 456, 952, 208));
        EXPECT_EQ (content.outputArea, R (976, 456, 108, 208));
        // The groups start at knobs 0, 3 and 8, 4 px to the right of the knob's label: 26 + 93 * 3
        // + 4 = 309.
        EXPECT_EQ (content.groupX, (std::array<int, 3> { 30, 309, 774 }));
    }
}

TEST_F (EditorControls, EveryControlFollowsItsParameterAndTheReverse)
{
    struct SliderCase
    {
        juce::Slider& slider;
        const char* id;
        // The two values differ in each row, so the second check cannot pass on what the host set
        // before.
        float fromHost, fromControl;
    };
    const SliderCase sliders[] = {
        { Access::knob (e(), 0).slider, "onset", 1234.0f, 250.0f },
        { Access::knob (e(), 1).slider, "swell", 3000.0f, 77.0f },
        { Access::knob (e(), 2).slider, "release", 1000.0f, 30.0f },
        { Access::knob (e(), 3).slider, "strength", 150.0f, 10.0f },
        { Access::knob (e(), 4).slider, "sweet", 600.0f, 120.0f },
        { Access::knob (e(), 5).slider, "tone", 90.0f, 5.0f },
        { Access::knob (e(), 6).slider, "wobble", 60.0f, 10.0f },
        { Access::knob (e(), 7).slider, "flip", 50.0f, 25.0f },
        { Access::knob (e(), 8).slider, "gate", -30.0f, -70.5f },
        { Access::knob (e(), 9).slider, "dry", 40.0f, 0.0f },
        { Access::outputKnob (e()).slider, "output", 6.5f, -12.0f },
    };
    for (const auto& c : sliders)
    {
        setParameter (c.id, c.fromHost);
        // The value passes through the parameter's 0 to 1 range as a float, so it may come back
        // with a small rounding error.
        EXPECT_NEAR (c.slider.getValue(), c.fromHost, 1e-3) << c.id;
        // A synchronous notification reaches the slider's listeners before setValue returns; an
        // asynchronous one would still be pending when the parameter is read.
        c.slider.setValue (c.fromControl, juce::sendNotificationSync);
        EXPECT_NEAR (parameter (c.id), c.fromControl, 1e-3) << c.id;
    }

    const std::tuple<juce::ComboBox&, const char*, int, int> boxes[] = {
        { Access::harmonicBox (e()), "harmonic", 3, 1 },
        { Access::sustainBox (e()), "sustain", 0, 1 },
    };
    for (const auto& [box, id, fromHost, fromControl] : boxes)
    {
        // One item for each parameter step lets the item index and the parameter value be compared
        // directly below.
        EXPECT_EQ (box.getNumItems(), processor.apvts.getParameter (id)->getNumSteps()) << id;
        setParameter (id, static_cast<float> (fromHost));
        EXPECT_EQ (box.getSelectedItemIndex(), fromHost) << id;
        box.setSelectedItemIndex (fromControl, juce::sendNotificationSync);
        EXPECT_EQ (parameter (id), static_cast<float> (fromControl)) << id;
    }

    const std::pair<juce::Button&, const char*> buttons[] = {
        { Access::activeButton (e()), "active" },
        { Access::holdButton (e()), "hold" },
    };
    for (const auto& [button, id] : buttons)
    {
        for (const auto on : { true, false })
        {
            setParameter (id, on ? 1.0f : 0.0f);
            EXPECT_EQ (button.getToggleState(), on) << id;
            // The button goes to the opposite of what the host set, so the parameter has to change
            // for the check to pass.
            button.setToggleState (! on, juce::sendNotificationSync);
            EXPECT_EQ (parameter (id), on ? 0.0f : 1.0f) << id;
        }
    }
}

TEST_F (EditorControls, TypedValuesAreReadInTheParameterUnitAndSnapped)
{
    // The rows cover text with and without a unit, rounding to the parameter's step and the end of
    // a range: -37.3 snaps to -37.5, 3.47 dB to 3.5, and 250 % is held at 200.
    const struct { juce::Slider& slider; const char* id; const char* typed; float expected; } cases[] = {
        { Access::knob (e(), 8).slider, "gate", "-37.3", -37.5f },
        { Access::outputKnob (e()).slider, "output", "3.47 dB", 3.5f },
        { Access::knob (e(), 4).slider, "sweet", "300 Hz", 300.0f },
        { Access::knob (e(), 0).slider, "onset", "250.4", 250.0f },
        { Access::knob (e(), 3).slider, "strength", "250 %", 200.0f },
    };
    for (const auto& c : cases)
    {
        auto* box = valueBox (c.slider);
        ASSERT_NE (box, nullptr) << c.id;
        // The notification makes the slider read the label as it does after a user's edit, so
        // parsing and snapping both run before the parameter is read.
        box->setText (c.typed, juce::sendNotificationSync);
        EXPECT_NEAR (parameter (c.id), c.expected, 1e-4) << c.id << " typed " << c.typed;
    }
}

TEST_F (EditorControls, DoubleClickReturnsAKnobToItsDefault)
{
    const struct { juce::Slider& slider; const char* id; float moved, defaultValue; } cases[] = {
        { Access::knob (e(), 5).slider, "tone", 90.0f, 40.0f },
        { Access::knob (e(), 1).slider, "swell", 4000.0f, 1200.0f },
        { Access::outputKnob (e()).slider, "output", -7.5f, 0.0f },
    };
    for (const auto& c : cases)
    {
        setParameter (c.id, c.moved);
        // Makes sure that the knob has left its default; otherwise a double click that does
        // nothing would pass.
        ASSERT_NEAR (parameter (c.id), c.moved, 1e-3);

        const juce::Point<float> where { 40.0f, 48.0f };
        const auto now = juce::Time::getCurrentTime();
        // The handler is called directly with a made-up event of two clicks, so no native input is
        // needed. The point (40, 48) lies inside even the narrowest slider here, the output's at
        // 68 x 116.
        c.slider.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, {},
                                                     juce::MouseInputSource::defaultPressure,
                                                     juce::MouseInputSource::defaultOrientation,
                                                     juce::MouseInputSource::defaultRotation,
                                                     juce::MouseInputSource::defaultTiltX,
                                                     juce::MouseInputSource::defaultTiltY, &c.slider, &c.slider, now,
                                                     where, now, 2, false));
        EXPECT_NEAR (parameter (c.id), c.defaultValue, 1e-3) << c.id;
    }
}

TEST_F (EditorControls, WebsiteLinkOpensTheMakersSiteAndNamesItsHost)
{
    auto& link = Access::websiteLink (e());
    EXPECT_EQ (link.getURL().toString (false), "https://tavrin-soft.example.org");
    EXPECT_EQ (link.getTooltip(), "tavrin-soft.example.org");
    EXPECT_TRUE (link.getButtonText().isEmpty());
}

TEST_F (EditorControls, LookAndFeelStaysWithTheEditor)
{
    EXPECT_NE (dynamic_cast<TavrinLookAndFeel*> (&Access::knob (e(), 0).slider.getLookAndFeel()), nullptr);
    // The default look is shared by the components of the whole process, so an editor that
    // replaced it would also restyle components outside itself.
    EXPECT_EQ (dynamic_cast<TavrinLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}
