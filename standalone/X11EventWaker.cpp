// The framework's X11 declarations (its display connection and its Xlib entry points),
// which its header includes only when asked to.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "X11EventWaker.h"

X11EventWaker::X11EventWaker (juce::Component& windowToWake) : window (windowToWake)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    // With no display the blank attachment stays empty, so wakeIfEventsWait is never called.
    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    wakeMessage = juce::X11Symbols::getInstance()->xInternAtom (display, "GLUTWERK_WAKE", False);
    vBlank = juce::VBlankAttachment (&window, [this] { wakeIfEventsWait(); });
}

void X11EventWaker::wakeIfEventsWait()
{
    auto* peer = window.getPeer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (peer == nullptr || display == nullptr)
        return;

    auto& x11 = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready counts only the events Xlib has already read in, without reading from the
    // connection, so a blank with nothing waiting sends nothing.
    if (x11.xEventsQueued (display, QueuedAlready) == 0)
        return;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = reinterpret_cast<::Window> (peer->getNativeHandle());
    event.xclient.message_type = wakeMessage;
    event.xclient.format = 32;
    x11.xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    // xSendEvent only puts the request in Xlib's output buffer; until it is flushed, the server
    // has nothing to send back and the connection stays unreadable.
    x11.xFlush (display);
}
