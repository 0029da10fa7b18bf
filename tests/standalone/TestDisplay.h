#pragma once

#include <string>

// The virtual display that CTest starts for these tests (see xvfb-fixture); its number
// is in the file named by GLUTWERK_TEST_DISPLAY_FILE.
struct TestDisplay
{
    // ":N", or empty when the fixture is not running.
    static std::string name();

    // A display name that no X server answers, for a program that must run without a
    // window: a socket path in the test's own folder, where nothing listens. A display
    // number nobody serves now may be served by another test's Xvfb a moment later, and
    // an empty name makes the framework try ":0".
    static std::string unservedName (const std::string& testFolder);
};
