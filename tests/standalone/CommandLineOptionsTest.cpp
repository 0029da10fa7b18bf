/*
 * Checks the command line at two levels. The table test calls the parser directly and compares
 * every field of the result, while the other tests run the built application to its end and look
 * at its exit code, its output and whether it left a settings folder behind.
 */
#include "CommandLineOptions.h"
#include "LaunchedApp.h"
#include "TemporaryFolder.h"
#include "TestDisplay.h"

#include <gtest/gtest.h>

namespace
{
struct CommandLineCase
{
    juce::StringArray arguments;
    bool jack, guitarOnInput1, allMidiInputs, help, version;
    const char* error; // the start of the error message, or nullptr
};

// Runs the built application with a command line and an empty temporary home.
struct CommandLineRun
{
    // Does all the work at construction and returns when the application has ended or 20 seconds
    // are over. The home folder comes from a member initializer, so it exists before this body
    // uses it. The display is one that nothing serves, so no window can open.
    explicit CommandLineRun (const std::vector<std::string>& arguments)
    {
        const auto folder = home.getFullPathName().toStdString();
        LaunchedApp app (GLUTWERK_STANDALONE_APP, { { "HOME", folder }, { "DISPLAY", TestDisplay::unservedName (folder) } },
                         home.getChildFile ("app.log").getFullPathName().toStdString(), arguments);
        // The wait comes first, because the log and the settings folder are final only after the
        // exit.
        exitCode = app.waitForExit (20.0);
        output = app.log();
        storedSettings = home.getChildFile (".Glutwerk").exists();
    }

    ~CommandLineRun() { home.deleteRecursively(); }

    juce::File home = test::makeTemporaryFolder ("glutwerk-cli");
    // Differs from the codes the tests expect, 0 and 2.
    int exitCode = -1;
    std::string output;
    bool storedSettings = false;
};
} // namespace

TEST (CommandLineOptions, ReadsEachOptionAndRefusesAnythingElse)
{
    // Both spellings of the MIDI option, with a space and with an equals sign, must give the same
    // result. An option read before a wrong one stays set: "--jack --bogus" reports the error and
    // still has JACK on.
    const CommandLineCase cases[] = {
        { {}, false, false, false, false, false, nullptr },
        { { "--jack" }, true, false, false, false, false, nullptr },
        { { "--mono-input" }, false, true, false, false, false, nullptr },
        { { "--midi-input", "all" }, false, false, true, false, false, nullptr },
        { { "--midi-input=all" }, false, false, true, false, false, nullptr },
        { { "--jack", "--mono-input", "--midi-input", "all" }, true, true, true, false, false, nullptr },
        { { "--help" }, false, false, false, true, false, nullptr },
        { { "-h" }, false, false, false, true, false, nullptr },
        { { "--version" }, false, false, false, false, true, nullptr },
        { { "--midi-input" }, false, false, false, false, false, "--midi-input takes \"all\"" },
        { { "--midi-input", "Pedal" }, false, false, false, false, false, "--midi-input takes \"all\", not \"Pedal\"" },
        { { "--jack", "--bogus" }, true, false, false, false, false, "unknown option \"--bogus\"" },
        { { "jack" }, false, false, false, false, false, "unknown option \"jack\"" },
    };

    for (const auto& c : cases)
    {
        const auto options = CommandLineOptions::parse (c.arguments);
        const auto line = c.arguments.joinIntoString (" ").toStdString();
        EXPECT_EQ (options.useJack, c.jack) << line;
        EXPECT_EQ (options.guitarOnInput1, c.guitarOnInput1) << line;
        EXPECT_EQ (options.allMidiInputs, c.allMidiInputs) << line;
        EXPECT_EQ (options.showHelp, c.help) << line;
        EXPECT_EQ (options.showVersion, c.version) << line;
        // A nullptr in the table means no error, which the parser reports as an empty string.
        EXPECT_EQ (options.error.toStdString(), c.error != nullptr ? c.error : "") << line;
    }
}

TEST (CommandLineOptions, HelpAndVersionAnswerAndStoreNothing)
{
    const CommandLineRun version ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // The line break is part of the search, so nothing may follow the number on its line.
    EXPECT_NE (version.output.find ("Glutwerk 0.1.0\n"), std::string::npos) << version.output;
    EXPECT_FALSE (version.storedSettings);

    const CommandLineRun help ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    for (const auto* option : { "--jack", "--mono-input", "--midi-input all", "--help", "--version" })
        EXPECT_NE (help.output.find (option), std::string::npos) << option << " missing in\n" << help.output;
    EXPECT_FALSE (help.storedSettings);
}

TEST (CommandLineOptions, AWrongOptionIsNamedAndEndsTheRunWithCode2)
{
    // The first option is valid, so the message has to name the second one and not simply the
    // first argument.
    const CommandLineRun run ({ "--mono-input", "--loud" });
    EXPECT_EQ (run.exitCode, 2);
    EXPECT_NE (run.output.find ("Glutwerk: unknown option \"--loud\" (see Glutwerk --help)"), std::string::npos) << run.output;
    EXPECT_FALSE (run.storedSettings);
}
