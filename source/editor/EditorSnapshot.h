#pragma once

#include "GlutwerkEditor.h"

class GlutwerkProcessor;

// The editor of a processor, built offscreen (never added to the desktop) so that a
// tool can take pictures of it. The editor's timers run only if a message loop does,
// so the caller feeds the display and the meter explicitly.
class EditorSnapshot
{
public:
    explicit EditorSnapshot (GlutwerkProcessor&);

    // One tick of the display's and the meter's timers: the display takes in the
    // history records waiting in the processor, the meter follows the output peak.
    void pollTelemetry();

    // The whole window at this size, painted into a new image.
    juce::Image render (int width, int height);

    // For painting it some other way, such as only where it asks to be repainted.
    GlutwerkEditor& getEditor() noexcept { return editor; }

private:
    GlutwerkEditor editor;
};
