/*
 * Switches between two states on a 250 ms timer. While joined, a tick records the connections, or
 * leaves once the device is no longer open; after that, each tick tries to join until the device
 * opens and the recorded connections are made again. The device names taken at construction serve
 * all these attempts.
 */
#include "JackSession.h"

#include "StandaloneShell.h"

#include <iostream>

const char* const JackSession::lostNotice = "Keine Verbindung zu JACK – Glutwerk verbindet sich wieder, sobald der Server zurück ist";

JackSession::JackSession (juce::StandalonePluginHolder& holderThatJoined,
                          std::function<void (const juce::String&)> showNoticeInWindow)
    : holder (holderThatJoined), showNotice (std::move (showNoticeInWindow))
{
    const auto setup = holder.deviceManager.getAudioDeviceSetup();
    inputDevice = setup.inputDeviceName;
    outputDevice = setup.outputDeviceName;
    startTimer (250);
}

JackSession::~JackSession()
{
    stopTimer();
}

void JackSession::timerCallback()
{
    if (! joined)
        tryToJoinAgain();
    else if (deviceIsOpen())
        rememberConnections();
    else
        leave();
}

bool JackSession::deviceIsOpen() const
{
    auto* device = holder.deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen();
}

void JackSession::rememberConnections()
{
    if (graph == nullptr)
        graph = std::make_unique<JackGraph>();

    // The older list trails by one tick. If ticks 1 and 2 read A, tick 3 reads nothing because the
    // server is stopping, and tick 4 finds the device closed, connections still holds A.
    connections = std::move (latestConnections);
    latestConnections = graph->connectionsOfOwnPorts();
}

void JackSession::leave()
{
    std::cerr << JucePlugin_Name ": the JACK server has gone away; joining it again when it is back" << std::endl;
    joined = false;
    graph = nullptr;
    holder.deviceManager.closeAudioDevice();
    showNotice (juce::String::fromUTF8 (lostNotice));
}

void JackSession::tryToJoinAgain()
{
    // A graph opens its client only in its constructor, so each attempt needs a new one. It is
    // checked first, which spares openJack a try without a server.
    graph = std::make_unique<JackGraph>();
    if (! graph->isOpen() || StandaloneShell::openJack (holder, inputDevice, outputDevice).isNotEmpty())
    {
        showNotice (juce::String::fromUTF8 (lostNotice)); // also on an editor made anew meanwhile
        return; // no server yet, or not yet with its clients
    }

    joined = true;
    juce::StringArray notMade;
    for (const auto& connection : connections)
        if (! graph->connect (connection))
            notMade.add (connection.source + " -> " + connection.destination);

    const auto made = static_cast<int> (connections.size()) - notMade.size();
    std::cerr << JucePlugin_Name ": joined the JACK server again; connections made again: " << made << " of "
              << connections.size();
    if (! notMade.isEmpty())
        std::cerr << " (not " << notMade.joinIntoString (", ") << ": a port is missing)";
    std::cerr << std::endl;

    latestConnections = connections; // if the server goes away again at once, the same hold
    showNotice ({});
}
