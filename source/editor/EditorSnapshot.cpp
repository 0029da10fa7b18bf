#include "EditorSnapshot.h"

EditorSnapshot::EditorSnapshot (GlutwerkProcessor& processor) : editor (processor) {}

void EditorSnapshot::pollTelemetry()
{
    editor.display.timerCallback();
    editor.meter.timerCallback();
}

juce::Image EditorSnapshot::render (int width, int height)
{
    editor.setSize (width, height);
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}
