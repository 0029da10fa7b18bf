#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

// How Glutwerk configures the framework's standalone plug-in host: the application's
// identity, where its settings file lives, and the arguments with which the plug-in
// holder opens the devices. The application builds its holder and window only here,
// so the tests check exactly what the application runs.
class StandaloneShell
{
public:
    static juce::String applicationName();
    static juce::String applicationVersion();

    static juce::PropertiesFile::Options settingsOptions();

    // The holder alone, for a machine without a display. The settings stay owned by
    // the caller (the application's properties), so they outlive the holder.
    static std::unique_ptr<juce::StandalonePluginHolder> createHolder (juce::PropertySet& settings);

    // The main window, which creates its own holder with the same arguments.
    static std::unique_ptr<juce::StandaloneFilterWindow> createWindow (juce::PropertySet& settings);
};
