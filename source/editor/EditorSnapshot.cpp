/*
 * Ticks and paints an editor on demand.
 */
#include "EditorSnapshot.h"

EditorSnapshot::EditorSnapshot (GlutwerkProcessor& processor) : editor (processor) {}

void EditorSnapshot::pollTelemetry()
{
    editor.display.tick();
    editor.meter.tick();
}

juce::Image EditorSnapshot::render (int width, int height)
{
    // Resizing comes first because the snapshot covers the editor's current bounds.
    editor.setSize (width, height);
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}
