/*
 * Drives the real application as a separate process against a private JACK server, which is
 * stopped and then started again under the same name. What the application does is judged from
 * outside: by lines in its log, by the ports and connections a test client sees on the server, and
 * by a tone sent through it. The fixture prepares a temporary home folder and the first server;
 * the test then calls launch() before playThroughTheApplication(), which it runs once on each
 * server.
 */
#include "JackServer.h"
#include "JackTestClient.h"
#include "LaunchedApp.h"
#include "StandaloneShell.h"
#include "TemporaryFolder.h"
#include "TestDisplay.h"
#include "TestSignals.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

// The application on a guitar rig whose JACK server stops and comes back: it must say
// so at once and join the new server by itself, with its ports and their connections.
namespace
{
constexpr float toneAmplitude = 0.25f;

const char* const lostLine = "Glutwerk: the JACK server has gone away";
const char* const backLine = "Glutwerk: joined the JACK server again";

bool logHas (const LaunchedApp& app, const char* text) { return app.log().find (text) != std::string::npos; }

class JackServerLoss : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = test::makeTemporaryFolder ("glutwerk-jack");
        ASSERT_TRUE (home.isDirectory());
        // Saved before launch(), which points HOME at this folder, so that the application finds
        // the input unmuted when it starts; the tone has to get through it.
        juce::PropertiesFile settings (home.getChildFile (".Glutwerk/Glutwerk.settings"), StandaloneShell::settingsOptions());
        settings.setValue ("shouldMuteInput", false);
        ASSERT_TRUE (settings.save());

        server = std::make_unique<JackServer> (logPath ("jackd.log"));
        ASSERT_TRUE (server->isReady()) << "the JACK server did not start\n" << server->log();
    }

    void TearDown() override
    {
        // The application and the client go before the server they are joined to, and the folder
        // goes last because the logs are in it.
        app = nullptr;
        client = nullptr;
        server = nullptr;
        home.deleteRecursively();
    }

    std::string logPath (const char* name) const { return home.getChildFile (name).getFullPathName().toStdString(); }

    void launch()
    {
        auto environment = server->clientEnvironment();
        environment["HOME"] = home.getFullPathName().toStdString();
        environment["DISPLAY"] = TestDisplay::unservedName (home.getFullPathName().toStdString());
        app = std::make_unique<LaunchedApp> (GLUTWERK_STANDALONE_APP, environment, logPath ("app.log"),
                                             std::vector<std::string> { "--jack" });
    }

    // A test client on the current server that plays the tone into the application's
    // first input and records its first output, once the application's ports are there.
    ::testing::AssertionResult playThroughTheApplication()
    {
        client = std::make_unique<JackTestClient> (server->name(), 82.41, toneAmplitude, 30.0);
        if (! client->isOpen())
            return ::testing::AssertionFailure() << "the test client did not join";
        if (! waitFor ([&] { return client->hasPort ("Glutwerk:in_1") && client->hasPort ("Glutwerk:out_1"); }, 20.0))
            return ::testing::AssertionFailure() << "the application's ports are missing\n" << app->log();

        client->startRecording();
        // A port can be visible before its client is active, and JACK refuses to connect it until
        // then, so the first connection is retried. Once it stands, the application is active and
        // a single try is enough for the tone.
        if (! waitFor ([&] { return client->connect ("Glutwerk:out_1", JackTestClient::port ("record_1")); }, 20.0)
            || ! client->connect (JackTestClient::port ("tone_1"), "Glutwerk:in_1"))
            return ::testing::AssertionFailure() << "could not connect to the application\n" << app->log();

        // Half the tone's amplitude, 0.125, counts as the tone having arrived. The recording began
        // before the connections were made, so its start holds no tone.
        if (! waitFor ([&] { return test::firstTimeAbove (client->recorded (0), client->sampleRate(), 0.5f * toneAmplitude) >= 0.0; }, 20.0))
            return ::testing::AssertionFailure() << "the tone did not come through\n" << app->log();
        return ::testing::AssertionSuccess();
    }

    juce::File home;
    std::unique_ptr<JackServer> server;
    std::unique_ptr<LaunchedApp> app;
    std::unique_ptr<JackTestClient> client;
};
} // namespace

TEST_F (JackServerLoss, SaysSoWithinASecondAndJoinsTheReturningServerWithItsPortsAndConnections)
{
    launch();
    ASSERT_TRUE (app->started());
    ASSERT_TRUE (playThroughTheApplication());

    // Connections to the server's own ports, which come back with it, and to the test
    // client's, which do not.
    ASSERT_TRUE (client->connect ("system:capture_1", "Glutwerk:in_2"));
    ASSERT_TRUE (client->connect ("Glutwerk:out_2", "system:playback_2"));
    std::this_thread::sleep_for (std::chrono::seconds (1)); // as the connections stand for a while

    // A copy, since name() returns a reference into the server that is destroyed below.
    const auto name = server->name();
    client = nullptr;
    // Taken before the server is destroyed, so the second allowed below includes the time jackd
    // takes to shut down. The wait is longer than that limit, so a late message is reported as
    // late and not as missing.
    const auto stopped = std::chrono::steady_clock::now();
    server = nullptr;
    ASSERT_TRUE (waitFor ([&] { return logHas (*app, lostLine); }, 5.0)) << app->log();
    const std::chrono::duration<double> toldAfter = std::chrono::steady_clock::now() - stopped;
    EXPECT_LT (toldAfter.count(), 1.0);
    EXPECT_TRUE (app->isRunning()) << app->log();

    std::this_thread::sleep_for (std::chrono::seconds (1));
    EXPECT_FALSE (logHas (*app, backLine)) << "joined a server that is not there\n" << app->log();

    // The running application keeps the environment it was launched with, so it can find the new
    // server only under the old name.
    server = std::make_unique<JackServer> (logPath ("jackd-again.log"), name);
    ASSERT_TRUE (server->isReady()) << server->log();
    ASSERT_TRUE (waitFor ([&] { return logHas (*app, backLine); }, 10.0)) << app->log();
    // The four are tone_1 to in_1, out_1 to record_1, capture_1 to in_2 and out_2 to playback_2.
    // The test client is closed at this point, which leaves the two system connections.
    EXPECT_TRUE (logHas (*app, "connections made again: 2 of 4")) << app->log();

    ASSERT_TRUE (playThroughTheApplication()) << "after joining again";
    // Comparing the whole list also catches an additional connection, not just a missing one.
    EXPECT_EQ (client->connectionsOf ("Glutwerk:in_2"), std::vector<std::string> { "system:capture_1" });
    EXPECT_EQ (client->connectionsOf ("Glutwerk:out_2"), std::vector<std::string> { "system:playback_2" });
    // JACK would add a suffix such as "-01" if the application joined while its earlier name was
    // still taken.
    EXPECT_TRUE (client->hasPort ("Glutwerk:out_2") && ! client->hasPort ("Glutwerk-01:in_1")) << "same client name";

    app->sendSignal (SIGINT);
    EXPECT_EQ (app->waitForExit (20.0), 0) << app->log();
}
