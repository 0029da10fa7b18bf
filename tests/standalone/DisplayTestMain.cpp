#include "TestDisplay.h"
#include "X11Windows.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// GoogleTest entry for the tests that need a display: the display is chosen before the
// framework connects to one, then the main thread becomes the message thread.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // With a display the framework asks /usr/bin/gsettings for the scale factor and stops
    // waiting after 200 ms. Under load the orphaned command writes ~/.cache/dconf later,
    // into the user's home or into a test's temporary home after the test removed it.
    // The memory backend answers the same and writes nothing; launched programs inherit it.
    setenv ("GSETTINGS_BACKEND", "memory", 1);

    // The application's device manager looks for a JACK server, "default" unless told
    // otherwise, and on a machine without a sound card it would join one that someone
    // else runs. A name of this process's own leaves every test, and every program it
    // starts, with no server, as on a clean machine.
    setenv ("JACK_DEFAULT_SERVER", ("glutwerk-no-server-" + std::to_string (getpid())).c_str(), 1);

    if (const auto display = TestDisplay::name(); ! display.empty())
    {
        setenv ("DISPLAY", display.c_str(), 1);
        if (const X11Windows x11 (display); x11.isConnected())
            x11.createWindowManagerAtoms();
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
