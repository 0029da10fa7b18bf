/*
 * Builds the holder or window on the caller's settings and sets up its input choice, JACK device
 * and MIDI inputs. Both ways of building end in applyInputChoice, which hands the stored choice to
 * the processor. Joining JACK takes two steps: the holder starts with the text from
 * jackStartSetup, which selects the device type, and joinJack then picks clients and has openJack
 * open the device. A later rejoin calls openJack directly with the clients picked before.
 */
#include "StandaloneShell.h"

#include "GlutwerkProcessor.h"
#include "GlutwerkWindow.h"

namespace
{
// No preferred device, setup or channel configuration: the device opens with the
// processor's main-bus channel counts. MIDI inputs are opened by the user only.
constexpr bool settingsOwnedByHolder = false;
constexpr bool openMidiInputsAutomatically = false;

// The framework's JACK device registers one port for each port of the client that is
// named as the device, and connects each enabled channel to the same-numbered port of
// that client. Enabling only a channel beyond any client's ports opens the device with
// nothing connected; a port takes part in the processing once it is connected.
constexpr int unconnectedJackChannel = 4095;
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
    // A change made shortly before quitting may still be waiting for this delay, which is why the
    // application's shutdown calls saveIfNeeded.
    options.millisecondsBeforeSaving = 3000;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    return options;
}

std::unique_ptr<juce::StandalonePluginHolder> StandaloneShell::createHolder (juce::PropertySet& settings)
{
    auto holder = std::make_unique<juce::StandalonePluginHolder> (&settings, settingsOwnedByHolder, juce::String(), nullptr,
                                                                  juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                                  openMidiInputsAutomatically);
    // Needed after construction, since a new processor averages both inputs whatever the settings
    // say.
    applyInputChoice (*holder);
    return holder;
}

std::unique_ptr<GlutwerkWindow> StandaloneShell::createWindow (juce::PropertySet& settings)
{
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    auto window = std::make_unique<GlutwerkWindow> (applicationName(), background, &settings, settingsOwnedByHolder,
                                                    juce::String(), nullptr,
                                                    juce::Array<juce::StandaloneFilterWindow::PluginInOuts>(),
                                                    openMidiInputsAutomatically);
    applyInputChoice (*window->pluginHolder);
    return window;
}

bool StandaloneShell::isGuitarOnInput1 (juce::StandalonePluginHolder& holder)
{
    return holder.settings != nullptr && holder.settings->getBoolValue (guitarOnInput1Key, false);
}

void StandaloneShell::storeInputChoice (juce::StandalonePluginHolder& holder, bool guitarOnInput1)
{
    // Stored first, because applyInputChoice reads the choice back from the settings. For a holder
    // without settings it therefore applies the stereo default.
    if (holder.settings != nullptr)
        holder.settings->setValue (guitarOnInput1Key, guitarOnInput1);
    applyInputChoice (holder);
}

void StandaloneShell::applyInputChoice (juce::StandalonePluginHolder& holder)
{
    if (auto* processor = dynamic_cast<GlutwerkProcessor*> (holder.processor.get()))
        processor->setGuitarOnFirstInput (isGuitarOnInput1 (holder));
}

juce::String StandaloneShell::jackStartSetup()
{
    // Names only the device type. The application lays this text over the "audioSetup" key for the
    // run, so it does not replace the setup in the file.
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    return setup.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

juce::String StandaloneShell::joinJack (juce::StandalonePluginHolder& holder)
{
    // Relies on the holder having been started with jackStartSetup; otherwise the current type may
    // be another one even where JACK is available.
    auto* jack = holder.deviceManager.getCurrentDeviceTypeObject();
    if (jack == nullptr || jack->getTypeName() != "JACK")
        return "this build cannot use JACK";

    const auto sources = jack->getDeviceNames (true);
    const auto destinations = jack->getDeviceNames (false);
    if (sources.isEmpty() && destinations.isEmpty())
        return "no JACK server is running; start JACK (or PipeWire's JACK layer) first";

    // One of the lists may be empty here. StringArray then returns an empty string for index 0,
    // which openJack takes as no client on that side.
    return openJack (holder, sources[0], destinations[0]);
}

juce::String StandaloneShell::openJack (juce::StandalonePluginHolder& holder, const juce::String& inputClient,
                                        const juce::String& outputClient)
{
    auto& devices = holder.deviceManager;
    auto* jack = devices.getCurrentDeviceTypeObject();
    if (jack == nullptr || jack->getTypeName() != "JACK")
        return "this build cannot use JACK";

    // The device names come from the latest scan, so a rejoin would otherwise look for the clients
    // in an outdated list.
    jack->scanForDevices();
    // Both names are checked before anything is closed, so a missing client leaves the current
    // device as it is. An empty name is skipped.
    for (const auto& [client, isInput] : { std::pair (inputClient, true), std::pair (outputClient, false) })
        if (client.isNotEmpty() && ! jack->getDeviceNames (isInput).contains (client))
            return "the JACK server has no client \"" + client + "\"";

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = inputClient;
    setup.outputDeviceName = outputClient;
    // With the defaults on, the device manager would choose the channels itself, and the device
    // would connect them to the client's ports.
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.inputChannels.setBit (unconnectedJackChannel);
    setup.outputChannels.setBit (unconnectedJackChannel);
    // While a device is open, setAudioDeviceSetup does nothing for a setup equal to the current
    // one; closing it first forces a real opening.
    devices.closeAudioDevice();
    // The false keeps the manager from treating this setup as one the user chose explicitly.
    return devices.setAudioDeviceSetup (setup, false);
}

int StandaloneShell::enableAllMidiInputs (juce::StandalonePluginHolder& holder)
{
    // Takes in the inputs present at this moment; one plugged in later is not enabled by this
    // call. A result of 0 makes the application print its hint.
    const auto inputs = juce::MidiInput::getAvailableDevices();
    for (const auto& input : inputs)
        holder.deviceManager.setMidiInputDeviceEnabled (input.identifier, true);
    return inputs.size();
}
