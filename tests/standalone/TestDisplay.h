#pragma once

#include <string>

// The virtual display that CTest starts for these tests (see xvfb-fixture); its number
// is in the file named by GLUTWERK_TEST_DISPLAY_FILE.
struct TestDisplay
{
    // ":N", or empty when the fixture is not running.
    static std::string name();
};
