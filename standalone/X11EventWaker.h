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
// connection turns readable, and the framework handles every event in the queue.
class X11EventWaker : private juce::Timer
{
public:
    explicit X11EventWaker (juce::Component& windowToWake);
    ~X11EventWaker() override;

private:
    void timerCallback() override;

    juce::Component& window;
    unsigned long wakeMessage = 0;
};
