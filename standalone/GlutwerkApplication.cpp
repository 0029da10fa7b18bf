#include "GlutwerkApplication.h"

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
    auto& settings = *properties.getUserSettings();

    if (juce::Desktop::getInstance().isHeadless())
    {
        headlessHolder = StandaloneShell::createHolder (settings);
        return;
    }

    mainWindow = StandaloneShell::createWindow (settings);
    mainWindow->setVisible (true);
}

void GlutwerkApplication::shutdown()
{
    // The window's destructor stores its position and, through the holder, the device
    // setup; both must be gone before the settings are written.
    mainWindow = nullptr;
    headlessHolder = nullptr;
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

juce::StandalonePluginHolder* GlutwerkApplication::pluginHolder() const
{
    return mainWindow != nullptr ? mainWindow->pluginHolder.get() : headlessHolder.get();
}

JUCE_CREATE_APPLICATION_DEFINE (GlutwerkApplication)
