#include "GlutwerkApplication.h"

#include <iostream>

namespace
{
// The framework's key for the device setup, which its holder writes when it closes.
constexpr const char* audioSetupKey = "audioSetup";

// For a command line that cannot be carried out: bad options, no JACK server.
constexpr int failedStartExitCode = 2;

juce::String programName()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
}
} // namespace

GlutwerkApplication::GlutwerkApplication()
{
    properties.setStorageParameters (StandaloneShell::settingsOptions());
}

const juce::String GlutwerkApplication::getApplicationName() { return StandaloneShell::applicationName(); }

const juce::String GlutwerkApplication::getApplicationVersion() { return StandaloneShell::applicationVersion(); }

bool GlutwerkApplication::moreThanOneInstanceAllowed() { return true; }

void GlutwerkApplication::anotherInstanceStarted (const juce::String&) {}

void GlutwerkApplication::initialise (const juce::String&)
{
    const auto options = CommandLineOptions::parse (getCommandLineParameterArray());

    if (options.error.isNotEmpty())
        return failToStart (options.error + " (see " + programName() + " --help)");

    if (options.showHelp || options.showVersion)
    {
        if (options.showHelp)
            std::cout << CommandLineOptions::helpText (programName());
        else
            std::cout << getApplicationName() << " " << getApplicationVersion() << std::endl;
        quit();
        return;
    }

    startAudio (settingsForThisRun (options));

    if (options.useJack)
    {
        if (const auto error = StandaloneShell::joinJack (*pluginHolder()); error.isNotEmpty())
            return failToStart ("--jack: " + error);
        jackSession = std::make_unique<JackSession> (*pluginHolder(), [this] (const juce::String& notice) {
            if (mainWindow != nullptr)
                mainWindow->showNotice (notice);
        });
    }

    if (options.allMidiInputs && StandaloneShell::enableAllMidiInputs (*pluginHolder()) == 0)
        std::cerr << getApplicationName() << ": --midi-input all: no MIDI input found; connect the foot controller and "
                  << "start " << getApplicationName() << " again" << std::endl;

    tellIfInputIsMuted();

    if (mainWindow != nullptr)
        mainWindow->setVisible (true);
}

void GlutwerkApplication::shutdown()
{
    jackSession = nullptr;

    // The window's destructor stores its position and, through the holder, the device
    // setup; both must be gone before the settings are written, and the session's
    // settings must outlive them.
    mainWindow = nullptr;

    // Ctrl-C ends a run without a window without a quit request; the foot switches may
    // have changed the parameters since the start.
    if (headlessHolder != nullptr)
        headlessHolder->savePluginState();
    headlessFootSwitches = nullptr;
    headlessHolder = nullptr;
    sessionSettings = nullptr;
    properties.saveIfNeeded();
}

void GlutwerkApplication::systemRequestedQuit()
{
    if (auto* holder = pluginHolder())
        holder->savePluginState();

    // An open dialog or menu must close first; try again once it has.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

juce::PropertySet& GlutwerkApplication::settingsForThisRun (const CommandLineOptions& options)
{
    auto& file = *properties.getUserSettings();
    if (! options.useJack && ! options.guitarOnInput1 && ! options.allMidiInputs)
        return file;

    sessionSettings = std::make_unique<SessionSettings> (file);

    // Enabled MIDI inputs are part of the device setup, so --midi-input covers it too.
    if (options.useJack)
        sessionSettings->cover (audioSetupKey, StandaloneShell::jackStartSetup());
    else if (options.allMidiInputs)
        sessionSettings->cover (audioSetupKey, file.getValue (audioSetupKey));

    if (options.guitarOnInput1)
        sessionSettings->cover (StandaloneShell::guitarOnInput1Key, juce::var (true).toString());

    return *sessionSettings;
}

void GlutwerkApplication::startAudio (juce::PropertySet& settings)
{
    if (juce::Desktop::getInstance().isHeadless())
    {
        headlessHolder = StandaloneShell::createHolder (settings);
        headlessFootSwitches = std::make_unique<FootSwitches> (*headlessHolder);
        return;
    }

    mainWindow = StandaloneShell::createWindow (settings);
}

void GlutwerkApplication::failToStart (const juce::String& message)
{
    std::cerr << getApplicationName() << ": " << message << std::endl;

    // Nothing of a run that did not start is stored, not even the position of a window
    // that was never shown.
    if (sessionSettings != nullptr)
        sessionSettings->stopWritingThrough();

    setApplicationReturnValue (failedStartExitCode);
    quit();
}

// Without a window there is no notice over the editor and no dialog to unmute it in,
// and a first start mutes the input.
void GlutwerkApplication::tellIfInputIsMuted()
{
    if (headlessHolder == nullptr || ! static_cast<bool> (headlessHolder->getMuteInputValue().getValue()))
        return;

    std::cerr << getApplicationName() << ": the audio input is muted, so the guitar is not heard (a first start "
              << "mutes it, against a loop from the speakers into a microphone). To unmute it, quit and set "
              << "\"shouldMuteInput\" to 0 in " << properties.getUserSettings()->getFile().getFullPathName()
              << ", or untick \"Mute audio input\" in the window's Options, \"Audio/MIDI Settings...\""
              << std::endl;
}

juce::StandalonePluginHolder* GlutwerkApplication::pluginHolder() const
{
    return mainWindow != nullptr ? mainWindow->pluginHolder.get() : headlessHolder.get();
}

JUCE_CREATE_APPLICATION_DEFINE (GlutwerkApplication)
