/*
 * Starts the built application as a separate process and judges it from outside, by its window,
 * exit code, log and settings file. The home folder is the link between the two processes: a test
 * stores settings there before the launch and reads them again after the exit. The display name
 * passed at launch decides whether the application can open a window or has to run without one.
 */
#include "GlutwerkProcessor.h"
#include "LaunchedApp.h"
#include "StandaloneShell.h"
#include "TemporaryFolder.h"
#include "TestDisplay.h"
#include "X11Windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

// The built application, started as a user would start it, with a temporary home
// folder so that the real settings stay untouched.
namespace
{
class ApplicationRunTest : public ::testing::Test
{
protected:
    // A fatal failure here skips the test body, so no application is launched with a home that
    // does not exist; TearDown runs all the same.
    void SetUp() override
    {
        home = test::makeTemporaryFolder ("glutwerk-home");
        ASSERT_TRUE (home.isDirectory());
    }

    void TearDown() override { home.deleteRecursively(); }

    // The settings file in the temporary home, where the application looks for it.
    std::unique_ptr<juce::PropertiesFile> settingsFile() const
    {
        // Each call reads the file anew, so a call made after the application has ended sees what
        // it stored. The object writes unsaved changes when it is destroyed.
        return std::make_unique<juce::PropertiesFile> (home.getChildFile (".Glutwerk/Glutwerk.settings"),
                                                       StandaloneShell::settingsOptions());
    }

    std::unique_ptr<LaunchedApp> launch (const std::string& display, const std::vector<std::string>& arguments = {}) const
    {
        return std::make_unique<LaunchedApp> (GLUTWERK_STANDALONE_APP,
                                              std::map<std::string, std::string> { { "HOME", home.getFullPathName().toStdString() },
                                                                                   { "DISPLAY", display } },
                                              home.getChildFile ("app.log").getFullPathName().toStdString(), arguments);
    }

    juce::File home;
};

// Looks for the window every 50 ms and returns 0 once the time is up. The search comes before the
// deadline check, so there is at least one look even with a wait of zero. Matching the process id
// as well as the title keeps a window of another running instance from being taken for this one.
unsigned long waitForWindow (const X11Windows& x11, const LaunchedApp& app, const std::string& title, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    for (;;)
    {
        if (const auto window = x11.findViewableWindow (title, app.processId()))
            return window;
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}
} // namespace

TEST_F (ApplicationRunTest, ShowsItsWindowAndStoresTheStateWhenClosed)
{
    const auto display = TestDisplay::name();
    ASSERT_FALSE (display.empty()) << "needs the Xvfb fixture: run through ctest";

    // A previous run left values that are not the defaults; the application must start
    // with them and store them again when it is closed.
    GlutwerkProcessor previousRun;
    for (const auto& [id, value] : { std::pair { "onset", 250.0f }, { "sweet", 300.0f }, { "dry", 50.0f } })
        previousRun.apvts.getParameterAsValue (id) = value;
    juce::MemoryBlock state;
    previousRun.getStateInformation (state);
    // The temporary object is destroyed at the end of this statement, which puts the state on disk
    // before the application starts and reads it.
    settingsFile()->setValue ("filterState", state.toBase64Encoding());

    const auto app = launch (display);
    ASSERT_TRUE (app->started());
    X11Windows x11 (display);
    ASSERT_TRUE (x11.isConnected());
    const auto window = waitForWindow (x11, *app, "Glutwerk", 20.0);
    ASSERT_NE (window, 0u) << "no window appeared\n" << app->log();

    x11.requestClose (window);
    // Waiting for the exit also makes sure that the application has finished writing before its
    // settings are read below.
    EXPECT_EQ (app->waitForExit (20.0), 0) << app->log();

    const auto settings = settingsFile();
    juce::MemoryBlock stored;
    ASSERT_TRUE (stored.fromBase64Encoding (settings->getValue ("filterState"))) << "no filterState stored";
    // A new processor starts at its defaults, which differ from the three values, so a match can
    // only come from the stored state.
    GlutwerkProcessor nextRun;
    nextRun.setStateInformation (stored.getData(), static_cast<int> (stored.getSize()));
    for (const auto& [id, value] : { std::pair { "onset", 250.0f }, { "sweet", 300.0f }, { "dry", 50.0f } })
        EXPECT_FLOAT_EQ (nextRun.apvts.getRawParameterValue (id)->load(), value) << id;

    // The fallback is false, so a missing key fails here just as a stored false does.
    EXPECT_TRUE (settings->getBoolValue ("shouldMuteInput", false)) << "input muted after the first start";
    EXPECT_TRUE (settings->containsKey ("windowX") && settings->containsKey ("windowY"));
}

TEST_F (ApplicationRunTest, RunsWithoutADisplayAndQuitsOnInterrupt)
{
    // A display that nothing serves: the application must run its audio alone.
    const auto app = launch (TestDisplay::unservedName (home.getFullPathName().toStdString()));
    ASSERT_TRUE (app->started());

    // Leaves time for a failed start to show; checking at once could find a process that is just
    // about to end.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    ASSERT_TRUE (app->isRunning()) << "ended without a display\n" << app->log();

    // Unhandled, SIGINT would end the process on the spot, so exit code 0 and the stored settings
    // together show an orderly quit.
    app->sendSignal (SIGINT);
    EXPECT_EQ (app->waitForExit (20.0), 0) << app->log();
    EXPECT_TRUE (settingsFile()->containsKey ("shouldMuteInput")) << "settings not written on quit";
}

// Without a window nothing shows why the guitar is not heard or the foot switches do
// nothing; standard error must.
TEST_F (ApplicationRunTest, WithoutADisplaySaysWhatKeepsTheGuitarOrTheFootSwitchesSilent)
{
    const auto settingsPath = home.getChildFile (".Glutwerk/Glutwerk.settings").getFullPathName().toStdString();
    const auto muted = "Glutwerk: the audio input is muted, so the guitar is not heard";
    const auto unmute = "set \"shouldMuteInput\" to 0 in " + settingsPath;
    const auto noMidi = "Glutwerk: --midi-input all: no MIDI input found";
    // The test sees the same MIDI inputs as the application it starts.
    const auto midiInputsHere = ! juce::MidiInput::getAvailableDevices().isEmpty();

    // The order matters, because both cases share one home: the first needs it without settings,
    // and the second changes the file that the first run left. Where no MIDI input exists, the
    // second case expects the MIDI message; where one does, it expects silence about it.
    const struct { const char* name; std::vector<std::string> arguments; bool storedUnmuted, saysMuted, saysNoMidi; } cases[] = {
        { "first start", {}, false, true, false },
        { "unmuted, MIDI inputs", { "--midi-input", "all" }, true, false, ! midiInputsHere },
    };

    for (const auto& c : cases)
    {
        if (c.storedUnmuted)
            settingsFile()->setValue ("shouldMuteInput", false);

        const auto app = launch (TestDisplay::unservedName (home.getFullPathName().toStdString()), c.arguments);
        ASSERT_TRUE (app->started());
        // The application needs time to start and print its messages before it is told to quit.
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        app->sendSignal (SIGINT);
        ASSERT_EQ (app->waitForExit (20.0), 0) << app->log();

        const auto log = app->log();
        const auto has = [&] (const std::string& text) { return log.find (text) != std::string::npos; };
        // Comparing with the flag checks both ways: the message must appear when it is due and
        // must be absent otherwise.
        EXPECT_EQ (has (muted), c.saysMuted) << c.name << "\n" << log;
        EXPECT_EQ (has (unmute), c.saysMuted) << c.name << "\n" << log;
        EXPECT_EQ (has (noMidi), c.saysNoMidi) << c.name << "\n" << log;
    }
}
