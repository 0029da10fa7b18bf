#pragma once

#include <string>

// A plain X11 client on the test's display, for what a window manager or a user would
// do to another program's window: find it by its title and ask it to close.
class X11Windows
{
public:
    explicit X11Windows (const std::string& displayName);
    ~X11Windows();

    bool isConnected() const { return display != nullptr; }

    // Creates the protocol atoms that a window manager creates on a desktop. The
    // framework looks them up without creating them when it connects, and without them
    // (a bare Xvfb) its windows ignore close requests.
    void createWindowManagerAtoms() const;

    // A mapped top-level window of the process `pid` with this title, or 0. Other
    // tests may show windows of the same title on the display at the same time.
    unsigned long findViewableWindow (const std::string& title, long pid) const;

    // Sends WM_DELETE_WINDOW, as a window manager does when the close button is pressed,
    // and returns once the server has passed it on.
    void requestClose (unsigned long window) const;

    // Sends the program that made `window` an event it ignores, and returns once the
    // server has passed it on: the program's connection turns readable, so one that reads
    // X events only then handles every event it had already taken in.
    void nudge (unsigned long window) const;

private:
    long processOf (unsigned long window) const;

    struct _XDisplay* display = nullptr;
};
