/*
 * Acts as a second X client beside the program under test, over a connection of its own. A test
 * finds a window by title and process id, then passes that id to the calls that send it events.
 * Those calls end with XSync, so the server has processed the request before the test goes on.
 */
#include "X11Windows.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace
{
// Windows of other programs on the display can close while they are being looked at;
// Xlib's default handler would end the test on the resulting error.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

X11Windows::X11Windows (const std::string& displayName) : display (XOpenDisplay (displayName.c_str()))
{
    // The handler applies to the whole process, so it also covers the framework's connection in a
    // test that shows windows itself.
    XSetErrorHandler (ignoreErrors);
}

X11Windows::~X11Windows()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

unsigned long X11Windows::findViewableWindow (const std::string& title, long pid) const
{
    if (display == nullptr)
        return 0;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Lists the direct children of the root window; a window placed inside a window manager's
    // frame would not be among them.
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return 0;

    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes {};
        XTextProperty name {};
        // A window that closed since the listing fails one of these calls and is skipped. The name
        // is fetched last, so nothing needs freeing on this path.
        if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable
            || XGetWMName (display, children[i], &name) == 0)
            continue;
        if (std::string (reinterpret_cast<const char*> (name.value), name.nitems) == title && processOf (children[i]) == pid)
            found = children[i];
        XFree (name.value);
    }
    XFree (children);
    return found;
}

long X11Windows::processOf (unsigned long window) const
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    // Reads a single item. Xlib hands over format 32 data as an array of long, even where long has
    // 64 bits, hence the cast below. Without the property the result stays -1.
    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                            &format, &count, &remaining, &data) == Success
        && data != nullptr && count == 1 && format == 32)
        pid = *reinterpret_cast<const long*> (data);
    if (data != nullptr)
        XFree (data);
    return pid;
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
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
}

void X11Windows::nudge (unsigned long window) const
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "GLUTWERK_TEST_NUDGE", False);
    event.xclient.format = 32;
    XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
}
