#include "GlutwerkProcessor.h"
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
#include <cmath>
#include <csignal>
#include <functional>
#include <thread>

// The built application in a JACK graph, as on a headless guitar rig: a private JACK
// server with the dummy driver, the application started without a display with --jack,
// and a test client that plays a low E into the application's first input and records
// both of its outputs.
namespace
{
constexpr double lowEHz = 82.41;
constexpr float toneAmplitude = 0.25f;

// A device setup from an earlier run with ALSA; a run with --jack must leave it alone.
constexpr const char* storedAlsaSetup = "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\" audioInputDeviceName=\"default\"/>";

const char* const appPorts[] = { "Glutwerk:in_1", "Glutwerk:in_2", "Glutwerk:out_1", "Glutwerk:out_2" };

// Amplitude of the component at `hz` in x[from, to) (seconds), through a Hann window so
// that the other components (the dry string, the feedback) leak in below -80 dB.
double componentAmplitude (const std::vector<float>& x, double sampleRate, double hz, double from, double to)
{
    const auto begin = static_cast<size_t> (from * sampleRate);
    const auto end = std::min (x.size(), static_cast<size_t> (to * sampleRate));
    double re = 0.0, im = 0.0, weights = 0.0;
    for (auto n = begin; n < end; ++n)
    {
        const auto w = 0.5 - 0.5 * std::cos (2.0 * test::pi * static_cast<double> (n - begin) / static_cast<double> (end - begin));
        const auto phase = 2.0 * test::pi * hz * static_cast<double> (n) / sampleRate;
        re += w * x[n] * std::cos (phase);
        im += w * x[n] * std::sin (phase);
        weights += w;
    }
    return weights > 0.0 ? 2.0 * std::hypot (re, im) / weights : 0.0;
}

double db (double amplitude) { return 20.0 * std::log10 (std::max (amplitude, 1.0e-9)); }

struct RigCase
{
    const char* name;
    std::vector<std::string> arguments;
    bool storedGuitarOnInput1; // the input choice stored by an earlier run
    bool guitarOnInput1;       // what this run should do
};

void PrintTo (const RigCase& rig, std::ostream* out) { *out << rig.name; }

class GuitarRigTest : public ::testing::TestWithParam<RigCase>
{
protected:
    void SetUp() override
    {
        home = test::makeTemporaryFolder ("glutwerk-jack");
        ASSERT_TRUE (home.isDirectory());
        server = std::make_unique<JackServer> (logPath ("jackd.log"));
        ASSERT_TRUE (server->isReady()) << "the JACK server did not start\n" << server->log();
    }

    void TearDown() override
    {
        app = nullptr;
        client = nullptr;
        server = nullptr;
        home.deleteRecursively();
    }

    std::string logPath (const char* name) const { return home.getChildFile (name).getFullPathName().toStdString(); }

    std::unique_ptr<juce::PropertiesFile> settingsFile() const
    {
        return std::make_unique<juce::PropertiesFile> (home.getChildFile (".Glutwerk/Glutwerk.settings"),
                                                       StandaloneShell::settingsOptions());
    }

    // An earlier run left the input unmuted, an ALSA device and quick feedback without
    // wavering (a steady level to measure).
    void storeEarlierRun (bool guitarOnInput1) const
    {
        GlutwerkProcessor earlierRun;
        for (const auto& [id, value] : { std::pair { "onset", 250.0f }, { "swell", 300.0f }, { "wobble", 0.0f } })
            earlierRun.apvts.getParameterAsValue (id) = value;
        juce::MemoryBlock state;
        earlierRun.getStateInformation (state);

        const auto settings = settingsFile();
        settings->setValue ("filterState", state.toBase64Encoding());
        settings->setValue ("shouldMuteInput", false);
        settings->setValue ("audioSetup", storedAlsaSetup);
        if (guitarOnInput1)
            settings->setValue (StandaloneShell::guitarOnInput1Key, true);
    }

    void launch (const std::vector<std::string>& arguments)
    {
        auto environment = server->clientEnvironment();
        environment["HOME"] = home.getFullPathName().toStdString();
        environment["DISPLAY"] = TestDisplay::unservedName (home.getFullPathName().toStdString()); // no window, as on a headless rig
        app = std::make_unique<LaunchedApp> (GLUTWERK_STANDALONE_APP, environment, logPath ("app.log"), arguments);
    }

    juce::File home;
    std::unique_ptr<JackServer> server;
    std::unique_ptr<LaunchedApp> app;
    std::unique_ptr<JackTestClient> client;
};
} // namespace

TEST_P (GuitarRigTest, PlaysTheGuitarOnInput1ThroughJackAsChosen)
{
    const auto& rig = GetParam();
    storeEarlierRun (rig.storedGuitarOnInput1);
    launch (rig.arguments);
    ASSERT_TRUE (app->started());

    client = std::make_unique<JackTestClient> (server->name(), lowEHz, toneAmplitude, 30.0);
    ASSERT_TRUE (client->isOpen());
    const auto rate = client->sampleRate();

    ASSERT_TRUE (waitFor ([&] {
        return ! app->isRunning() || std::all_of (std::begin (appPorts), std::end (appPorts), [&] (auto* p) { return client->hasPort (p); });
    }, 20.0)) << "the application's ports did not appear\n" << app->log();
    ASSERT_TRUE (app->isRunning()) << app->log();

    // The application connected nothing. Its second input gets silence, and the guitar
    // comes last: once its tone comes out, the application has taken in every connection.
    // The ports exist a moment before the application starts its client, and until then
    // JACK refuses to connect them.
    client->startRecording();
    ASSERT_TRUE (waitFor ([&] { return client->connect ("Glutwerk:out_1", JackTestClient::port ("record_1")); }, 20.0))
        << app->log();
    ASSERT_TRUE (client->connect ("Glutwerk:out_2", JackTestClient::port ("record_2")));
    ASSERT_TRUE (client->connect (JackTestClient::port ("tone_2"), "Glutwerk:in_2"));
    ASSERT_TRUE (client->connect (JackTestClient::port ("tone_1"), "Glutwerk:in_1"));

    double toneArrives = -1.0;
    ASSERT_TRUE (waitFor ([&] {
        toneArrives = test::firstTimeAbove (client->recorded (0), rate, 0.5f * toneAmplitude);
        return toneArrives >= 0.0;
    }, 20.0)) << "the tone did not come out of output 1\n" << app->log();

    // The feedback sets in 250 ms after the attack and swells for 300 ms; from 0.9 s on
    // it stands at its level.
    const auto from = toneArrives + 0.9, to = toneArrives + 1.4;
    ASSERT_TRUE (waitFor ([&] { return client->recordedSeconds() > to; }, 20.0));

    for (const auto* appPort : appPorts)
        EXPECT_EQ (client->connectionsOf (appPort).size(), 1u) << appPort << " has connections it was not given";

    const std::vector<float> outputs[] = { client->recorded (0), client->recorded (1) };
    double feedbackDb[2] {};
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& output = outputs[channel];
        SCOPED_TRACE ("output " + std::to_string (channel + 1));

        // Feedback on the partial nearest 250 Hz, the third (247.2 Hz), on both outputs.
        const auto feedbackHz = test::strongestFrequencyHz (output, rate, from, to, 150.0, 400.0);
        EXPECT_NEAR (test::centsBetween (feedbackHz, 3.0 * lowEHz), 0.0, 20.0) << feedbackHz << " Hz";
        feedbackDb[channel] = db (componentAmplitude (output, rate, feedbackHz, from, to));
        EXPECT_GT (feedbackDb[channel], db (toneAmplitude) - 20.0);

        // The dry guitar: with "Guitar on input 1" on both outputs at the level of the
        // input; with a stereo input only on the output of its own channel.
        const auto dryDb = db (componentAmplitude (output, rate, lowEHz, from, to));
        if (rig.guitarOnInput1 || channel == 0)
            EXPECT_NEAR (dryDb, db (toneAmplitude), 0.5);
        else
            EXPECT_LT (dryDb, db (toneAmplitude) - 60.0);
    }
    EXPECT_NEAR (feedbackDb[0], feedbackDb[1], 0.5) << "the same feedback goes to both outputs";

    app->sendSignal (SIGINT);
    ASSERT_EQ (app->waitForExit (20.0), 0) << app->log();

    // What the command line chose is not stored; the rest of the run is.
    const auto settings = settingsFile();
    EXPECT_EQ (settings->getValue ("audioSetup"), storedAlsaSetup);
    EXPECT_EQ (settings->getBoolValue (StandaloneShell::guitarOnInput1Key, false), rig.storedGuitarOnInput1);
    juce::MemoryBlock stored;
    ASSERT_TRUE (stored.fromBase64Encoding (settings->getValue ("filterState")));
    GlutwerkProcessor nextRun;
    nextRun.setStateInformation (stored.getData(), static_cast<int> (stored.getSize()));
    EXPECT_FLOAT_EQ (nextRun.apvts.getRawParameterValue ("onset")->load(), 250.0f);
}

INSTANTIATE_TEST_SUITE_P (InputChoices, GuitarRigTest,
                          ::testing::Values (RigCase { "StereoInput", { "--jack" }, false, false },
                                             RigCase { "MonoInputOption", { "--jack", "--mono-input" }, false, true },
                                             RigCase { "StoredGuitarOnInput1", { "--jack" }, true, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (JackCommandLine, WithoutAServerSaysSoAndExitsWithCode2)
{
    const auto home = test::makeTemporaryFolder ("glutwerk-jack");
    ASSERT_TRUE (home.isDirectory());
    const auto folder = home.getFullPathName().toStdString();
    const auto log = home.getChildFile ("app.log").getFullPathName().toStdString();

    {
        // A server name taken from the test's folder, so that no other test's server has it.
        LaunchedApp app (GLUTWERK_STANDALONE_APP,
                         { { "HOME", folder },
                           { "DISPLAY", TestDisplay::unservedName (folder) },
                           { "JACK_DEFAULT_SERVER", home.getFileName().toStdString() + "-no-server" } },
                         log, { "--jack" });
        ASSERT_TRUE (app.started());
        EXPECT_EQ (app.waitForExit (20.0), 2) << app.log();
        EXPECT_NE (app.log().find ("Glutwerk: --jack: no JACK server is running"), std::string::npos) << app.log();
    }
    EXPECT_FALSE (home.getChildFile (".Glutwerk/Glutwerk.settings").existsAsFile()) << "a run that did not start stored settings";
    home.deleteRecursively();
}
