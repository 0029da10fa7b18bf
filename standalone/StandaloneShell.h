#pragma once

#include "GlutwerkWindow.h"

#include <memory>

// How Glutwerk configures the framework's standalone plug-in host: the application's
// identity, where its settings file lives, the arguments with which the plug-in holder
// opens the devices, and what the application adds for a guitar rig (JACK from the
// command line, the input choice, MIDI inputs). The application builds its holder and
// window only here, so the tests check exactly what the application runs.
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
    static std::unique_ptr<GlutwerkWindow> createWindow (juce::PropertySet& settings);

    // The input choice, stored under "guitarOnInput1": a guitar on input 1 alone, or
    // (the default) a stereo input whose two channels the effect averages.
    static constexpr const char* guitarOnInput1Key = "guitarOnInput1";
    static bool isGuitarOnInput1 (juce::StandalonePluginHolder& holder);
    static void storeInputChoice (juce::StandalonePluginHolder& holder, bool guitarOnInput1);
    static void applyInputChoice (juce::StandalonePluginHolder& holder);

    // The device setup to start the holder with when it is to join JACK: the JACK device
    // type with no device yet, so that no other device is opened on the way.
    static juce::String jackStartSetup();

    // Opens the framework's JACK device under the client name "Glutwerk", with its ports
    // registered and none of them connected. Returns an error message, or an empty
    // string on success.
    static juce::String joinJack (juce::StandalonePluginHolder& holder);

    // The same, with ports for the given clients of the server (the first ones with
    // outputs and with inputs, when joinJack chose them), once the server has them:
    // closes the holder's device first. Returns an error message, or an empty string.
    static juce::String openJack (juce::StandalonePluginHolder& holder, const juce::String& inputClient,
                                  const juce::String& outputClient);

    // Enables every MIDI input that is present, as if each were ticked in the dialog.
    // Returns how many there are.
    static int enableAllMidiInputs (juce::StandalonePluginHolder& holder);
};
