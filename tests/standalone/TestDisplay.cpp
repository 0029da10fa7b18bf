/*
 * Turns the fixture's display number into a name: "99" becomes ":99". An unset variable, an
 * unreadable file or an empty first line gives an empty string.
 */
#include "TestDisplay.h"

#include <cstdlib>
#include <fstream>

std::string TestDisplay::name()
{
    const auto* file = std::getenv ("GLUTWERK_TEST_DISPLAY_FILE");
    std::ifstream stream (file != nullptr ? file : "");
    std::string number;
    return std::getline (stream, number) && ! number.empty() ? ":" + number : std::string();
}

std::string TestDisplay::unservedName (const std::string& testFolder)
{
    return testFolder + "/no-display:0";
}
