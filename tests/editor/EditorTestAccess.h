/*
 * Hands tests references to the editor's private controls and forwards calls to its private status
 * and blank handlers. It keeps no state: each reference points into the editor passed in and must
 * not outlive it.
 */
#pragma once

#include "GlutwerkEditor.h"

// The editor keeps its controls private; the tests reach them through this friend.
struct EditorTestAccess
{
    using Knob = GlutwerkEditor::Knob;

    static GlutwerkEditor::Content& content (GlutwerkEditor& e) { return e.content; }
    static juce::HyperlinkButton& websiteLink (GlutwerkEditor& e) { return e.websiteLink; }
    static juce::Label& presetLabel (GlutwerkEditor& e) { return e.presetLabel; }
    static juce::ComboBox& presetBox (GlutwerkEditor& e) { return e.presetBox; }
    static juce::TextButton& activeButton (GlutwerkEditor& e) { return e.activeButton; }
    static juce::TextButton& holdButton (GlutwerkEditor& e) { return e.holdButton; }
    static FeedbackDisplay& display (GlutwerkEditor& e) { return e.display; }
    static juce::ComboBox& harmonicBox (GlutwerkEditor& e) { return e.harmonicBox; }
    static juce::ComboBox& sustainBox (GlutwerkEditor& e) { return e.sustainBox; }
    static juce::Label& harmonicLabel (GlutwerkEditor& e) { return e.harmonicLabel; }
    static juce::Label& sustainLabel (GlutwerkEditor& e) { return e.sustainLabel; }
    // The index is not checked; valid ones run from 0 to the last knob.
    static Knob& knob (GlutwerkEditor& e, int index) { return e.knobs[static_cast<size_t> (index)]; }
    static Knob& outputKnob (GlutwerkEditor& e) { return e.outputKnob; }
    static OutputMeter& meter (GlutwerkEditor& e) { return e.meter; }
    static void tickStatus (GlutwerkEditor& e) { e.updateStatus(); }
    // The caller supplies the time, so a test can play seconds of blanks at any refresh rate
    // without waiting.
    static void vBlank (GlutwerkEditor& e, double nowMs) { e.onVBlank (nowMs); }
};
