#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

// GoogleTest entry for tests that use the framework: the main thread becomes the
// message thread, as in a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
