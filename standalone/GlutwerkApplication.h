#pragma once

#include "StandaloneShell.h"

// The desktop application: one Glutwerk processor on the computer's audio device, its
// editor in the framework's standalone window, and a settings file that remembers the
// device, the window position and the processor's state between runs.
//
// Without a display (a server, a container) only the plug-in holder runs: the
// framework's window would need a screen to place itself on.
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
    juce::StandalonePluginHolder* pluginHolder() const;

    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> headlessHolder;
};
