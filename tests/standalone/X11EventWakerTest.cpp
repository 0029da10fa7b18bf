// GoogleTest before Xlib, whose macros (None) clash with its names.
#include <gtest/gtest.h>

// The framework's X11 declarations, for its display connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "X11EventWaker.h"

#include "TestDisplay.h"
#include "X11Windows.h"

#include <unistd.h>

namespace
{
class ClosableWindow : public juce::DocumentWindow
{
public:
    ClosableWindow() : juce::DocumentWindow ("X11EventWakerTest", juce::Colours::black, closeButton) {}

    void closeButtonPressed() override { ++closeRequests; }

    int closeRequests = 0;
};

bool runUntil (const std::function<bool()>& done, int milliseconds)
{
    for (int waited = 0; waited < milliseconds && ! done(); waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}
} // namespace

// A window manager sends a close request once. When a round trip of the framework's
// connection takes it in before the framework reads it (here a sync, in the application
// a paint's completion check or a pointer query), nothing more arrives on an idle display
// to make the connection readable, yet the window must hear the request.
TEST (X11EventWakerTest, AWindowHearsACloseRequestThatARoundTripTookIn)
{
    const X11Windows x11 (TestDisplay::name());
    ASSERT_TRUE (x11.isConnected()) << "needs the Xvfb fixture: run through ctest";

    ClosableWindow window;
    const X11EventWaker waker (window);
    window.setSize (200, 100);
    window.setVisible (true);
    ASSERT_TRUE (runUntil ([&] { return x11.findViewableWindow ("X11EventWakerTest", getpid()) != 0; }, 10000));
    // The first paint's traffic ends before the request is sent.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    x11.requestClose (reinterpret_cast<unsigned long> (window.getPeer()->getNativeHandle()));
    XSync (display, False);
    ASSERT_GT (XEventsQueued (display, QueuedAlready), 0) << "the sync took in no event";

    EXPECT_TRUE (runUntil ([&] { return window.closeRequests > 0; }, 5000)) << "the close request was not handled";
    EXPECT_EQ (window.closeRequests, 1);
}
