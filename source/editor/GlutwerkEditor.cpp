/*
 * Builds the plugin's editor window, binds its controls to the processor's parameters and drives
 * its moving parts. The constructor sets up the controls on one content component that keeps a
 * fixed design size; resizing the window changes nothing but that component's scale. Attachments
 * carry values both ways between controls and parameters, while a paced callback on the vertical
 * blank advances the display and the meter and polls parameters for the status line. What stands
 * still is painted by a cached backdrop beneath the controls, from areas that resized() stores in
 * the content, so the layout has to run before the first paint.
 */
#include "GlutwerkEditor.h"

#include "BinaryData.h"
#include "GlutwerkProcessor.h"
#include "Presets.h"
#include "Tavrin.h"

#include <algorithm>

namespace
{
const char* const websiteAddress = "https://tavrin-soft.example.org";

// The literals here hold umlauts and dashes, which the plain juce::String constructor does not
// accept from a char pointer: it expects ASCII.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Points at UTF-8 literals; captions and tooltips must pass through utf8() before they reach a
// component.
struct KnobText
{
    const char* parameterId;
    const char* caption;
    const char* tooltip;
};

// The row of knobs, left to right: timing, the feedback itself, the string.
const KnobText knobTexts[] = {
    { "onset", "Einsatz", "Wie lange nach dem Anschlag das Feedback einsetzt." },
    { "swell", "Anschwellen", "Wie lange das Feedback braucht, bis es voll da ist." },
    { "release", "Ausklang", "Wie schnell das Feedback verklingt, wenn es endet." },
    { "strength", "Stärke", "Lautstärke des Feedbacks im Verhältnis zum Anschlag. 100 % = so laut wie der Anschlag." },
    { "sweet", "Lage",
      "Nur bei Oberton \"Automatisch\": um welche Frequenz das Feedback am liebsten schwingt. Wie Abstand und "
      "Winkel zum Lautsprecher – tiefer = Grundton, höher = Obertöne." },
    { "tone", "Klangfarbe", "Dunkel: fast reiner Sinus. Hell: mehr Obertöne und Rauheit in der schwingenden Saite." },
    { "wobble", "Schwanken", "Langsames Schwanken von Lautstärke und Tonhöhe, wie wenn man sich vor der Box bewegt." },
    { "flip", "Kippen", "Neigung, nach einer Weile in den nächsten Oberton zu springen. 0 % = bleibt stehen." },
    { "gate", "Schwelle",
      "Darunter gilt die Saite als verklungen (Dauer \"Solange die Saite klingt\"). Auch ein neuer Anschlag wird "
      "erst oberhalb erkannt." },
    { "dry", "Trocken", "Anteil der gespielten Gitarre. 0 % = nur das Feedback, z. B. für eine eigene Spur." },
};

// Both constants are positions in knobTexts and so in `knobs`, counted from 0. Inserting or moving
// a row means adjusting them, and also the group starts 0, 3 and 8 in resized().
constexpr int sweetKnob = 4; // "Lage" only matters when the harmonic is chosen automatically
constexpr int gateKnob = 8;  // "Schwelle" matters most when the feedback lasts only while the string sounds

// Returns references to function-local statics, which are built at the first call and live until
// the program ends, so the regular status check creates no strings.
const juce::String& statusTextFor (bool active, bool hold, int sustain)
{
    static const juce::String off = utf8 ("Feedback ist aus – die Gitarre läuft unverändert durch");
    static const juce::String held = utf8 ("Halten: das laufende Feedback bleibt stehen, bis Halten wieder aus ist");
    static const juce::String followsString = utf8 ("Das Feedback endet, wenn die Saite unter die Schwelle fällt");
    static const juce::String untilMuted =
        utf8 ("Tipp: Saite abdämpfen beendet das Feedback, ein neuer Anschlag startet es neu");

    // The order is the priority: a feedback that is switched off hides the hold text, and hold
    // hides the hint about how the feedback ends.
    if (! active)
        return off;
    if (hold)
        return held;
    return sustain == 0 ? followsString : untilMuted;
}
} // namespace

// The display and the meter keep reading from the processor, so it has to outlive the editor, as
// the framework guarantees.
GlutwerkEditor::GlutwerkEditor (GlutwerkProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), display (p), meter (&p.outputPeak)
{
    setLookAndFeel (&lnf);
    addAndMakeVisible (content);

    // The link has no text of its own: it is a clickable area over the badge and name that the
    // backdrop paints. Its title therefore serves as the name that screen readers announce.
    const juce::URL website (websiteAddress);
    websiteLink.setURL (website);
    websiteLink.setTooltip (website.getDomain());
    websiteLink.setTitle ("Tavrin Soft Website");
    websiteLink.setButtonText ({});
    content.addAndMakeVisible (websiteLink);

    presetLabel.setText ("PRESET", juce::dontSendNotification);
    presetLabel.setJustificationType (juce::Justification::centredRight);
    content.addAndMakeVisible (presetLabel);
    setupPresetBox();

    setupSwitch (activeButton, "active", "FEEDBACK",
                 utf8 ("Fußschalter: Feedback an oder aus. Lässt sich in der DAW automatisieren oder per "
                       "MIDI-Learn schalten."),
                 activeAttachment);
    setupSwitch (holdButton, "hold", "HALTEN",
                 utf8 ("Hält das laufende Feedback fest, auch wenn die Saite abgedämpft oder ein neuer Ton gespielt "
                       "wird. Wie wenn man vor dem Verstärker stehen bleibt."),
                 holdAttachment);

    // Lets the backdrop paint the display's unchanging card; while this pointer is null,
    // paintBackdrop() leaves the card out.
    content.display = &display;
    content.addAndMakeVisible (display);

    setupChoice (harmonicBox, harmonicLabel, "harmonic", "Oberton",
                 utf8 ("Auf welchem Ton das Feedback schwingt. Automatisch wählt den Oberton, der am nächsten an "
                       "der Lage liegt – tiefe Saiten kippen so in die Oktave oder Duodezime, wie bei einem echten "
                       "Verstärker."),
                 harmonicAttachment);
    setupChoice (sustainBox, sustainLabel, "sustain", "Dauer",
                 utf8 ("Bis zum Abdämpfen: das Feedback steht, bis die Saite abgedämpft oder neu angeschlagen wird. "
                       "Solange die Saite klingt: es endet, wenn die Saite unter die Schwelle fällt."),
                 sustainAttachment);

    // Ties the table to the knob array at compile time, since the loop uses one index for both.
    static_assert (std::size (knobTexts) == std::tuple_size_v<decltype (knobs)>);
    for (size_t i = 0; i < knobs.size(); ++i)
        setupKnob (knobs[i], knobTexts[i].parameterId, utf8 (knobTexts[i].caption), utf8 (knobTexts[i].tooltip));
    setupKnob (outputKnob, "output", "Pegel", "Ausgangspegel");

    content.addAndMakeVisible (meter);

    // Rebuilds the framework's inner parts (value boxes, combo box labels) with lnf.
    content.sendLookAndFeelChange();

    setResizable (true, true);
    // Both limits have the same proportions (825 / 510 = 2200 / 1360, about 1.618). The fixed
    // ratio matters because resized() derives the scale from the width alone; with another height
    // the content would be cut off or leave a gap.
    setResizeLimits (825, 510, 2200, 1360);
    getConstrainer()->setFixedAspectRatio (static_cast<double> (designWidth) / designHeight);
    setSize (designWidth, designHeight);

    // Comes after setSize(), whose call to resized() fills in the areas: a new status text
    // repaints a rectangle computed from knobArea.
    updateStatus();
}

GlutwerkEditor::~GlutwerkEditor()
{
    // lnf is a member and is destroyed before the component base class, so the base must let go of
    // it first.
    setLookAndFeel (nullptr);
}

// Nothing to draw: at the fixed aspect ratio the content covers the whole editor, and its backdrop
// is opaque.
void GlutwerkEditor::paint (juce::Graphics&) {}

void GlutwerkEditor::setupPresetBox()
{
    // Item ids are the preset index plus one, because a combo box uses id 0 for "nothing
    // selected". Program 0 is thus item 1, and the handler below subtracts the one again.
    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem (utf8 (presets[i].name), static_cast<int> (i) + 1);

    // Only the user's pick changes the box afterwards: it does not follow later
    // program changes by the host, nor edits of the parameters.
    presetBox.setSelectedId (processor.getCurrentProgram() + 1, juce::dontSendNotification);
    presetBox.setTooltip ("Werkseinstellungen");
    // Set after the initial selection, which is also made without notification, so opening the
    // editor does not load the preset again over the user's edits. The test skips id 0, which
    // would otherwise ask for program -1.
    presetBox.onChange = [this] {
        if (const auto id = presetBox.getSelectedId(); id > 0)
            processor.setCurrentProgram (id - 1);
    };
    content.addAndMakeVisible (presetBox);
}

// Creating the attachment also puts the button into the parameter's current state. The attachment
// refers to the button and must be destroyed before it; the same goes for the choices and knobs
// below.
void GlutwerkEditor::setupSwitch (juce::TextButton& button, const char* parameterId, const juce::String& text,
                                  const juce::String& tooltip,
                                  std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment)
{
    button.setButtonText (text);
    button.setClickingTogglesState (true);
    button.setTooltip (tooltip);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts,
                                                                                          parameterId, button);
    content.addAndMakeVisible (button);
}

// parameterId must name an existing parameter, as its value strings become the items of the box.
void GlutwerkEditor::setupChoice (juce::ComboBox& box, juce::Label& label, const char* parameterId,
                                  const juce::String& caption, const juce::String& tooltip,
                                  std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>& attachment)
{
    auto* parameter = processor.apvts.getParameter (parameterId);
    jassert (parameter != nullptr);
    box.addItemList (parameter->getAllValueStrings(), 1);
    box.setTooltip (tooltip);
    content.addAndMakeVisible (box);

    label.setText (caption, juce::dontSendNotification);
    content.addAndMakeVisible (label);

    // Must follow addItemList(): on creation the attachment selects the item for the current
    // value, and it works out the item's index from the number of items in the box.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (processor.apvts,
                                                                                            parameterId, box);
}

void GlutwerkEditor::setupKnob (Knob& knob, const char* parameterId, const juce::String& caption,
                                const juce::String& tooltip)
{
    constexpr auto pi = juce::MathConstants<float>::pi;

    knob.slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 92, 18);
    knob.slider.setTooltip (tooltip);
    // Angles are radians clockwise from the top: 225 to 495 degrees, a sweep of 270. The end lies
    // beyond a full turn so that the knob turns through the top rather than backwards through the
    // bottom.
    knob.slider.setRotaryParameters (1.25f * pi, 2.75f * pi, true); // 7:30 clockwise to 4:30
    content.addAndMakeVisible (knob.slider);

    knob.label.setText (caption, juce::dontSendNotification);
    knob.label.setJustificationType (juce::Justification::centred);
    content.addAndMakeVisible (knob.label);

    // Also takes the range, the value texts and the double-click default from the parameter.
    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts,
                                                                                               parameterId, knob.slider);
}

// Positions below are design pixels, whatever the window's size. They come out the same at each
// call, so a resize changes the transform but leaves the areas behind the backdrop's picture as
// they were.
void GlutwerkEditor::resized()
{
    content.setBounds (0, 0, designWidth, designHeight);
    content.setTransform (juce::AffineTransform::scale (static_cast<float> (getWidth()) / designWidth));

    websiteLink.setBounds (18, 8, 330, 92);
    presetLabel.setBounds (690, 14, 86, 30);
    presetBox.setBounds (782, 14, 300, 30);
    activeButton.setBounds (782, 54, 180, 38);
    holdButton.setBounds (972, 54, 110, 38);
    display.setBounds (16, 112, 1068, 262);
    content.barArea = { 16, 384, 1068, 62 };
    harmonicLabel.setBounds (30, 400, 64, 30);
    harmonicBox.setBounds (94, 400, 230, 30);
    sustainLabel.setBounds (344, 400, 54, 30);
    sustainBox.setBounds (398, 400, 230, 30);
    content.outputArea = { 976, 456, 108, 208 };
    content.knobArea = { 16, 456, 952, 208 };

    // Columns are 93 px wide, with the 81 px slider centred under its label by an inset of 6. The
    // tenth label runs from 863 to 956, inside the knob panel, which ends at 968.
    for (int i = 0; i < static_cast<int> (knobs.size()); ++i)
    {
        auto& knob = knobs[static_cast<size_t> (i)];
        knob.label.setBounds (26 + 93 * i, 486, 93, 18);
        knob.slider.setBounds (32 + 93 * i, 508, 81, 116);
    }
    // Read from the labels, so this has to follow the loop. The captions start at x = 30, 309 and
    // 774, above the knobs for onset, strength and gate.
    content.groupX = { knobs[0].label.getX() + 4, knobs[3].label.getX() + 4, knobs[8].label.getX() + 4 };

    const auto& output = content.outputArea;
    outputKnob.label.setBounds (output.getX() + 4, 486, 76, 18);
    outputKnob.slider.setBounds (output.getX() + 8, 508, 68, 116);
    meter.setBounds (output.getRight() - 26, 490, 12, 158);
}

// The framework's window wakes up at every vertical blank anyway (at the display's
// refresh rate; where the display gives none, as under Xvfb, 100 times a second), so
// frames on it cost no wake-ups of their own. A frame is due every 1/30 s and runs on
// the first blank that comes within a few milliseconds of it: every second blank at
// 60 Hz, three of every ten at 100 Hz. After a pause (a window that was hidden) the
// frames start again from now rather than catch up.
void GlutwerkEditor::onVBlank (double nowMs)
{
    constexpr double frameMs = 1000.0 / OutputMeter::ticksPerSecond;
    constexpr double earlyMs = 4.0; // less than half a blank's period at up to 120 Hz
    // Too early for the next frame. With a frame due at 100 ms, a blank at 90 is skipped and one
    // at 97 runs it.
    if (nowMs + earlyMs < nextFrameMs)
        return;
    // Normally the due time advances by one frame from the old due time, not from now, so early or
    // late blanks do not shift the average rate. Once more than a frame behind, it restarts from
    // now: due at 100 ms but called at 150, the next frame is due at about 183 rather than 133.
    nextFrameMs = nowMs - nextFrameMs > frameMs ? nowMs + frameMs : nextFrameMs + frameMs;

    display.tick();
    meter.tick();
    // The status depends on parameters that the host can change too, so it is polled, at a lower
    // rate than the frames.
    framesSinceStatusCheck = (framesSinceStatusCheck + 1) % framesPerStatusCheck;
    if (framesSinceStatusCheck == 0)
        updateStatus();
}

// The raw values are plain, not normalised: a choice arrives as its index in a float, a switch as
// 0 or 1. Reading them is an atomic load. Safe to call repeatedly, since setStatusText() ignores
// an unchanged text.
void GlutwerkEditor::updateStatus()
{
    auto& apvts = processor.apvts;
    const auto active = apvts.getRawParameterValue ("active")->load() > 0.5f;
    const auto harmonic = static_cast<int> (apvts.getRawParameterValue ("harmonic")->load());
    const auto sustain = static_cast<int> (apvts.getRawParameterValue ("sustain")->load());

    // Harmonic 0 is the automatic choice. The gate knob is merely dimmed below, not disabled,
    // because the threshold also decides when a new pick is recognised.
    knobs[sweetKnob].slider.setEnabled (harmonic == 0);
    knobs[gateKnob].slider.setAlpha (sustain == 0 ? 1.0f : 0.75f); // the framework repaints only on a change

    const auto hold = active && apvts.getRawParameterValue ("hold")->load() > 0.5f;
    content.setStatusText (notice.isNotEmpty() ? notice : statusTextFor (active, hold, sustain));
}

// The notice takes the place of the status text until this is called again; an empty text brings
// the normal status back.
void GlutwerkEditor::showNotice (const juce::String& text)
{
    notice = text;
    updateStatus();
}

//==============================================================================
namespace
{
void drawSectionCaption (juce::Graphics& g, const juce::String& text, int x, int y)
{
    g.setColour (tavrin::sky);
    g.setFont (tavrin::font (11.5f, juce::Font::bold).withExtraKerningFactor (0.3f));
    g.drawText (text, juce::Rectangle<float> (static_cast<float> (x), static_cast<float> (y), 400.0f, 16.0f),
                juce::Justification::centredLeft, true);
}

// Returns null if the SVG does not parse; paintHeader() then leaves out the badge and draws the
// rest.
std::unique_ptr<juce::Drawable> loadBadge()
{
    const auto svg = juce::parseXML (juce::String::fromUTF8 (BinaryData::tavrinbadge_svg,
                                                             BinaryData::tavrinbadge_svgSize));
    return svg != nullptr ? juce::Drawable::createFromSVG (*svg) : nullptr;
}
} // namespace

GlutwerkEditor::Content::Content() : badge (loadBadge())
{
    // Opaque spares the framework from painting what lies behind, and obliges paintBackdrop() to
    // fill each pixel. The buffered image lets the moving display and meter repaint above it
    // without the gradients and texts being rendered again. The price is that a change to anything
    // drawn in it shows only after backdrop.repaint().
    backdrop.setOpaque (true);
    backdrop.setBufferedToImage (true);
    backdrop.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (backdrop); // first, so beneath every control
}

void GlutwerkEditor::Content::resized()
{
    backdrop.setBounds (getLocalBounds());
}

void GlutwerkEditor::Content::setStatusText (const juce::String& text)
{
    // updateStatus() passes the text at each check; without this test an unchanged one would still
    // invalidate part of the cached image.
    if (text == statusText)
        return;

    statusText = text;
    backdrop.repaint (statusLineArea().expanded (4)); // with room for italic overhang
}

juce::Rectangle<int> GlutwerkEditor::Content::statusLineArea() const
{
    // With the panel's bottom at 664 the line spans y = 634 to 656, just below the knobs, which
    // end at 624.
    return { knobArea.getX(), knobArea.getBottom() - 30, knobArea.getWidth(), 22 };
}

GlutwerkEditor::Content::Backdrop::Backdrop (Content& owner) : content (owner) {}

// The backdrop fills its owner from the origin, so the owner can paint in its own coordinates.
void GlutwerkEditor::Content::Backdrop::paint (juce::Graphics& g)
{
    content.paintBackdrop (g);
}

void GlutwerkEditor::Content::paintBackdrop (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());

    // A radial gradient centred on the middle of the top edge: it reaches navy at 0.44 of the
    // height (0.55 * 0.8) and stays at night beyond 0.8.
    juce::ColourGradient background (tavrin::deepBlue, width / 2.0f, 0.0f, tavrin::night, width / 2.0f,
                                     0.8f * height, true);
    background.addColour (0.55, tavrin::navy);
    g.setGradientFill (background);
    g.fillAll();

    juce::ColourGradient stripe (tavrin::sunYellow, 0.0f, 0.0f, tavrin::softBlue, width, 0.0f, false);
    stripe.addColour (0.5, tavrin::sunOrange);
    g.setGradientFill (stripe);
    g.fillRect (0.0f, 0.0f, width, 3.0f);

    paintHeader (g);
    paintPanels (g);

    if (display != nullptr)
    {
        // paintCard() draws in the display's own coordinates. The saved state undoes the shifted
        // origin and the clip afterwards.
        const juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (display->getPosition());
        g.reduceClipRegion (display->getLocalBounds()); // as when the display painted it
        display->paintCard (g);
    }
}

void GlutwerkEditor::Content::paintHeader (juce::Graphics& g)
{
    if (badge != nullptr)
        badge->drawWithin (g, { 18.0f, 12.0f, 88.0f, 88.0f }, juce::RectanglePlacement::centred, 1.0f);

    const auto makerFont = tavrin::font (38.0f, juce::Font::bold).withExtraKerningFactor (-0.01f);
    juce::AttributedString maker;
    maker.append ("Tavrin ", makerFont, juce::Colours::white);
    maker.append ("Soft", makerFont, tavrin::softBlue);
    maker.setWordWrap (juce::AttributedString::none);
    maker.draw (g, { 122.0f, 12.0f, 260.0f, 48.0f });

    // The product name sits centred in a span of at least 208 px, between two rules
    // that stop 8 px short of it.
    const juce::String product ("GLUTWERK");
    const auto productFont = tavrin::font (13.5f, juce::Font::bold).withExtraKerningFactor (0.3f);
    const auto textWidth = productFont.getStringWidthFloat (product);
    // For a text 120 px wide the span is 208 and the text starts at x = 166, leaving 36 px rules
    // at 122 to 158 and 294 to 330. Above 144 px of text the span grows with it, and the rules
    // stay at 24 px.
    const auto span = std::max (textWidth + 64.0f, 208.0f);
    const auto textX = 122.0f + (span - textWidth) / 2.0f;
    g.setColour (tavrin::ruleBlue);
    g.fillRect (122.0f, 68.0f, std::max (textX - 122.0f - 8.0f, 6.0f), 1.0f);
    g.fillRect (textX + textWidth + 8.0f, 68.0f, std::max (122.0f + span - textX - textWidth - 8.0f, 6.0f), 1.0f);
    g.setColour (tavrin::sky);
    g.setFont (productFont);
    // The y here is the baseline, not the top, which puts the rules at 68 about halfway up the
    // capitals.
    g.drawSingleLineText (product, juce::roundToInt (textX), 73);

    g.setColour (tavrin::cardText);
    g.setFont (tavrin::font (12.0f, juce::Font::italic));
    g.drawText (utf8 ("Gitarren-Feedback – der Ton wird wirklich länger, nicht eingefroren"),
                juce::Rectangle<float> (122.0f, 78.0f, 460.0f, 18.0f), juce::Justification::centredLeft, true);

    g.setColour (tavrin::cardText.withAlpha (static_cast<juce::uint8> (0xcc)));
    g.setFont (tavrin::font (11.5f, juce::Font::bold));
    g.drawText ("Version " JucePlugin_VersionString, juce::Rectangle<float> (452.0f, 22.0f, 120.0f, 18.0f),
                juce::Justification::centredLeft, true);
}

void GlutwerkEditor::Content::paintPanels (juce::Graphics& g)
{
    for (const auto& panel : { barArea, knobArea, outputArea })
    {
        const auto r = panel.toFloat();
        g.setColour (tavrin::night.withAlpha (static_cast<juce::uint8> (0x8c)));
        g.fillRoundedRectangle (r, 12.0f);
        g.setColour (tavrin::cardLine);
        // A stroke is centred on its path, so the inset of half a pixel makes the 1 px outline
        // cover whole pixels inside the panel. The lower bound of 0 keeps the size valid for an
        // area that is still empty.
        g.drawRoundedRectangle ({ r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                                  std::max (r.getHeight() - 1.0f, 0.0f) },
                                12.0f, 1.0f);
    }

    drawSectionCaption (g, "ABLAUF", groupX[0], knobArea.getY() + 8);
    drawSectionCaption (g, "FEEDBACK", groupX[1], knobArea.getY() + 8);
    drawSectionCaption (g, "SAITE", groupX[2], knobArea.getY() + 8);
    drawSectionCaption (g, "AUSGANG", outputArea.getX() + 14, outputArea.getY() + 8);

    g.setColour (tavrin::cardLine);
    // The first group begins at the panel's edge and needs no divider. The others stand 12 px left
    // of their captions, from y = 470 to 628, and so end above the status line.
    for (const auto x : { groupX[1], groupX[2] })
        g.fillRect (x - 12, knobArea.getY() + 14, 1, knobArea.getHeight() - 50);

    g.setColour (tavrin::cardText);
    g.setFont (tavrin::font (12.0f, juce::Font::italic));
    g.drawText (statusText, statusLineArea().toFloat(), juce::Justification::centred, true);

    // The left 640 px of the bar belong to its choice boxes.
    g.drawFittedText (utf8 ("Vor den Verstärker setzen. Das Feedback entsteht aus der gespielten Saite selbst: es "
                            "folgt dem Ton beim Ziehen und Vibrato, ein neuer Anschlag oder Abdämpfen beendet es."),
                      { barArea.getX() + 652, barArea.getY() + 6, std::max (barArea.getWidth() - 664, 0),
                        std::max (barArea.getHeight() - 12, 0) },
                      juce::Justification::centredLeft, 2);
}
