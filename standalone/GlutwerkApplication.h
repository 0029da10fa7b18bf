#pragma once

#include "CommandLineOptions.h"
#include "FootSwitches.h"
#include "GlutwerkWindow.h"
#include "JackSession.h"
#include "SessionSettings.h"
#include "StandaloneShell.h"

// The desktop application: one Glutwerk processor on the computer's audio device, its
// editor in the framework's standalone window, and a settings file that remembers the
// device, the window position, the input choice and the processor's state between runs.
//
// Without a display (a server, a board in a guitar rig) only the plug-in holder runs:
// the framework's window would need a screen to place itself on. The command line
// (--jack, --mono-input, --midi-input all) then does what the window's dialogs would.
class GlutwerkApplication : public juce::JUCEApplication
{
public:
    GlutwerkApplication();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted (const juce::String&) override;

    void initialise (const juce::String&) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    juce::PropertySet& settingsForThisRun (const CommandLineOptions& options);
    void startAudio (juce::PropertySet& settings);
    bool applyDeviceOptions (const CommandLineOptions& options);
    void failToStart (const juce::String& message);
    void tellIfInputIsMuted();
    juce::StandalonePluginHolder* pluginHolder() const;

    juce::ApplicationProperties properties;
    std::unique_ptr<SessionSettings> sessionSettings;
    std::unique_ptr<GlutwerkWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
    std::unique_ptr<FootSwitches> headlessFootSwitches;
    std::unique_ptr<JackSession> jackSession;
};
