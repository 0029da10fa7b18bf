#pragma once

#include "FeedbackDisplay.h"
#include "OutputMeter.h"
#include "TavrinLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class GlutwerkProcessor;

// The plug-in window. Every position is fixed in a design space of 1100 x 680: all
// controls live in `content`, which always has that size, and the window only scales
// `content` uniformly by its width, so resizing never moves anything relative to
// anything else.
//
// The editor reaches the processor only through the parameter tree (attachments, and
// raw values for the status line), the preset table with setCurrentProgram, and the
// telemetry that the display and the meter read.
//
// The display, the meter and the status line are brought up to date in frames on the
// window's vertical blank (see onVBlank).
//
// Declaration order matters: the look and feel outlives every component, and every
// attachment is declared after, so destroyed before, the control it drives.
class GlutwerkEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 1100;
    static constexpr int designHeight = 680;

    explicit GlutwerkEditor (GlutwerkProcessor&);
    ~GlutwerkEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // A notice from the application around the editor (the standalone's, about its
    // audio connection): shown in the status line instead of the usual sentence until
    // an empty notice takes it away.
    void showNotice (const juce::String&);

    // The inner component in design coordinates. Beneath the controls lies its backdrop:
    // the background, header, panels, captions, status line, usage hint and the card of
    // the display. The backdrop changes only with the status line, so it is painted once
    // into an image at the window's scale and copied from there whenever a control above
    // it repaints.
    class Content : public juce::Component
    {
    public:
        Content();
        void resized() override;

        const juce::String& getStatusText() const noexcept { return statusText; }

        // Repaints the status line alone, and only if the text changes.
        void setStatusText (const juce::String&);

        std::unique_ptr<juce::Drawable> badge; // null if the embedded artwork does not parse
        juce::Rectangle<int> barArea, knobArea, outputArea;
        std::array<int, 3> groupX {}; // x of the three knob-group captions
        const FeedbackDisplay* display = nullptr;

    private:
        struct Backdrop : juce::Component
        {
            explicit Backdrop (Content&);
            void paint (juce::Graphics&) override;
            Content& content;
        };

        juce::Rectangle<int> statusLineArea() const;
        void paintBackdrop (juce::Graphics&);
        void paintHeader (juce::Graphics&);
        void paintPanels (juce::Graphics&);

        juce::String statusText;
        Backdrop backdrop { *this };
    };

    // One rotary control with its caption. The members are destroyed attachment
    // first, so the attachment never outlives its slider.
    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

private:
    friend class EditorSnapshot;
    friend struct EditorTestAccess;

    static constexpr int framesPerStatusCheck = 3; // 10 checks a second

    // The status line, and the two knobs whose relevance depends on the choices.
    void updateStatus();
    void onVBlank (double nowMs);

    void setupKnob (Knob&, const char* parameterId, const juce::String& caption, const juce::String& tooltip);
    void setupChoice (juce::ComboBox&, juce::Label&, const char* parameterId, const juce::String& caption,
                      const juce::String& tooltip,
                      std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>& attachment);
    void setupPresetBox();
    void setupSwitch (juce::TextButton&, const char* parameterId, const juce::String& text,
                      const juce::String& tooltip,
                      std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachment);

    GlutwerkProcessor& processor;
    juce::String notice;
    TavrinLookAndFeel lnf;
    Content content;
    juce::TooltipWindow tooltipWindow { this, 600 };
    juce::HyperlinkButton websiteLink;
    juce::Label presetLabel;
    juce::ComboBox presetBox;
    juce::TextButton activeButton;
    juce::TextButton holdButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> activeAttachment, holdAttachment;
    FeedbackDisplay display;
    juce::ComboBox harmonicBox, sustainBox;
    juce::Label harmonicLabel, sustainLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> harmonicAttachment, sustainAttachment;
    std::array<Knob, 10> knobs;
    Knob outputKnob;
    OutputMeter meter;
    double nextFrameMs = 0.0;
    int framesSinceStatusCheck = 0;
    juce::VBlankAttachment vBlank { this, [this] { onVBlank (juce::Time::getMillisecondCounterHiRes()); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlutwerkEditor)
};
