#include "X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

X11Windows::X11Windows (const std::string& displayName) : display (XOpenDisplay (displayName.c_str())) {}

X11Windows::~X11Windows()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

unsigned long X11Windows::findViewableWindow (const std::string& title) const
{
    if (display == nullptr)
        return 0;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;

    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes {};
        XTextProperty name {};
        if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable
            || XGetWMName (display, children[i], &name) == 0)
            continue;
        if (std::string (reinterpret_cast<const char*> (name.value), name.nitems) == title)
            found = children[i];
        XFree (name.value);
    }
    XFree (children);
    return found;
}

void X11Windows::createWindowManagerAtoms() const
{
    for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE" })
        XInternAtom (display, name, False);
    XSync (display, False);
}

void X11Windows::requestClose (unsigned long window) const
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
}
