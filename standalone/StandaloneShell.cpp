#include "StandaloneShell.h"

namespace
{
// No preferred device, setup or channel configuration: the device opens with the
// processor's main-bus channel counts. MIDI inputs are opened by the user only.
constexpr bool settingsOwnedByHolder = false;
constexpr bool openMidiInputsAutomatically = false;
} // namespace

juce::String StandaloneShell::applicationName() { return JucePlugin_Name; }

juce::String StandaloneShell::applicationVersion() { return JucePlugin_VersionString; }

juce::PropertiesFile::Options StandaloneShell::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    // Empty, so that the file lands in the platform's usual per-user place
    // (~/.Glutwerk/Glutwerk.settings on Linux).
    options.folderName = {};
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    return options;
}

std::unique_ptr<juce::StandalonePluginHolder> StandaloneShell::createHolder (juce::PropertySet& settings)
{
    return std::make_unique<juce::StandalonePluginHolder> (&settings, settingsOwnedByHolder, juce::String(), nullptr,
                                                           juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                           openMidiInputsAutomatically);
}

std::unique_ptr<juce::StandaloneFilterWindow> StandaloneShell::createWindow (juce::PropertySet& settings)
{
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    return std::make_unique<juce::StandaloneFilterWindow> (applicationName(), background, &settings, settingsOwnedByHolder,
                                                           juce::String(), nullptr,
                                                           juce::Array<juce::StandaloneFilterWindow::PluginInOuts>(),
                                                           openMidiInputsAutomatically);
}
