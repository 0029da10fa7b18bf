#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Records the areas of the component it is attached to that are asked to repaint, in
// that component's coordinates. The component must be visible: an invisible one asks for
// nothing. Detaches itself when it goes out of scope.
class RepaintRecorder
{
public:
    explicit RepaintRecorder (juce::Component& componentToWatch) : component (componentToWatch)
    {
        component.setCachedComponentImage (new Hook (areas));
        areas.clear(); // attaching repaints once
    }

    ~RepaintRecorder() { component.setCachedComponentImage (nullptr); }

    std::vector<juce::Rectangle<int>> areas;

private:
    struct Hook : juce::CachedComponentImage
    {
        explicit Hook (std::vector<juce::Rectangle<int>>& areasToFill) : recorded (areasToFill) {}

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return recorded.push_back ({ 0, 0, 1 << 16, 1 << 16 }), false; }
        bool invalidate (const juce::Rectangle<int>& area) override { return recorded.push_back (area), false; }
        void releaseResources() override {}

        std::vector<juce::Rectangle<int>>& recorded;
    };

    juce::Component& component;
};
