#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The framework reads X events only when its connection to the display turns readable.
// An Xlib call on the message thread that waits for the server (a paint's completion
// check, a focus or pointer query) takes in every event that arrived meanwhile, and those
// events then wait in Xlib's queue for the next byte from the server. In a window that
// is not repainting, a close request from the window manager or a foot switch's key could
// wait there until the mouse moves over the window.
//
// While events wait, this sends the window an event that the framework ignores: the
// connection turns readable, and the framework handles every event in the queue. It
// looks at every vertical blank of the window, on which the framework's window wakes up
// anyway (100 times a second where the display gives no refresh rate), rather than on a
// timer of its own that would wake the application up again.
class X11EventWaker
{
public:
    explicit X11EventWaker (juce::Component& windowToWake);

private:
    void wakeIfEventsWait();

    juce::Component& window;
    unsigned long wakeMessage = 0;
    juce::VBlankAttachment vBlank;
};
